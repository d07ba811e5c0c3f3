/*
 * Writes a floppy set in stages. planSet settles the layout and the number of parts and refuses
 * bad input before the target directory is touched; makeSet then builds the part files and
 * optional images in a staging directory, and commit renames them into place. Only after that are
 * the collected report lines printed and the leftovers of an earlier set deleted. A failure on the
 * way unwinds through the staging directory's destructor, which clears the unfinished files.
 */
#include "set_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <pkgformat/floppy_part.h>
#include <pkgformat/package_records.h>
#include <pkgstream/pkgstream.h>
#include <posixhandles/posix_handles.h>
#include <streamcheck/whole_stream.h>

#include "boot_config.h"
#include "part_writer.h"
#include "set_error.h"
#include "staging_directory.h"
#include "tools.h"

namespace {

const char* const isoName = "tarvolin.iso";
// The stream's name inside the CD-ROM image; it is no file of the target directory, so
// isSetFileName does not match it.
const char* const cdromFileName = "tarvolin.tpk";

uint64_t fileSize(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        failSystemCall(path);
    // The size of a pipe or device would not tell how many bytes can be read from it. stat follows
    // symbolic links, so a link to a regular file passes.
    if (!S_ISREG(st.st_mode))
        throw SetError(path + ": not a regular file");
    return uint64_t(st.st_size);
}

bool allDigits(const std::string& text)
{
    // The search finds no wrong character in an empty string either, so emptiness needs its own
    // test.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether name is one this program writes into a set's directory:
// tarvolin.tNN, diskN.img for N >= 2 (disk1.img is the boot floppy),
// tarvolin.iso.
bool isSetFileName(const std::string& name)
{
    const std::string part = "tarvolin.t";
    // Exactly two characters must follow the prefix: tarvolin.t07 matches, tarvolin.t7 and
    // tarvolin.t100 do not.
    if (name.size() == part.size() + 2 && name.compare(0, part.size(), part) == 0)
        return allDigits(name.substr(part.size()));
    // "disk" and ".img" take 8 characters, so a longer name leaves at least one for the number:
    // disk12.img gives "12". The number is never padded by imageName, hence no leading zero.
    if (name.size() > 8 && name.compare(0, 4, "disk") == 0 && name.compare(name.size() - 4, 4, ".img") == 0) {
        std::string number = name.substr(4, name.size() - 8);
        return allDigits(number) && number[0] != '0' && number != "1";
    }
    return name == isoName;
}

// True when the directory was made now.
bool makeDirectory(const std::string& path)
{
    // Trying mkdir first leaves no gap between a test for existence and the creation. The caller
    // uses the result to decide whether it may remove the directory again.
    if (mkdir(path.c_str(), 0755) == 0)
        return true;
    if (errno != EEXIST)
        failSystemCall(path);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        failSystemCall(path);
    if (!S_ISDIR(st.st_mode))
        throw SetError(path + ": not a directory");
    return false;
}

} // namespace

std::string imageName(unsigned part)
{
    // Part 0 gives disk2.img and part 9 disk11.img.
    return "disk" + std::to_string(part + 2) + ".img";
}

pkgsign::TrustedKeys trustedKeys(const std::string& directory)
{
    try {
        pkgsign::initialise();
        return pkgsign::TrustedKeys::fromDirectory(directory, true);
    } catch (const pkgsign::SignError& e) {
        // Rethrown as SetError so that callers have one exception type to handle.
        throw SetError(e.what());
    }
}

void checkPackageStream(const std::string& path, const std::string& shownName,
                        std::vector<PackageSignature>* signatures, const pkgsign::TrustedKeys* keys)
{
    auto refuse = [&](const char* why) { throw SetError(shownName + ": no whole package stream: " + why); };
    StdioFile in(fopen(path.c_str(), "rb"));
    if (!in)
        refuse(strerror(errno));
    try {
        // Without signatures the stream is only walked through, and keys has no effect.
        if (signatures)
            walkWholeStream(in.get(), streamMagic, [&](GenericReader& reader) {
                *signatures = passOverSigned(reader, streamMagic, keys);
            });
        else
            walkWholeStream(in.get(), streamMagic, passOverStream);
    } catch (const BadFile& e) {
        refuse(e.what());
    } catch (const DecompressionError& e) {
        refuse(e.what());
    }
}

namespace {

// What a set will be, settled before anything is written.
struct SetPlan {
    // The template of every part's header; makeSet copies it and fills in sizes and numbers.
    PartHeader layout;
    // Stream bytes in each part; the last one may hold fewer.
    uint64_t partBytes = 0;
    uint64_t total = 0;
    unsigned parts = 0;
};

SetPlan planSet(const SetOptions& options, std::vector<PackageSignature>& signatures,
              const pkgsign::TrustedKeys* keys)
{
    SetPlan plan;
    plan.layout = shippedLayout(options.parity);
    // Zero picks the layout's default, which also keeps the division further down from dividing by
    // zero.
    plan.partBytes = options.partBytes ? options.partBytes
                     : options.parity  ? defaultParityPartBytes
                                       : defaultPartBytes;
    const PartHeader& layout = plan.layout;
    // The whole part file has to fit, with its header and what the groups add to the data, so
    // partBytes alone is not the measure.
    if (layout.fileBytesFor(plan.partBytes) > floppyFileCapacity) {
        // The integer division drops an incomplete group: the room left after the header is
        // counted in whole groups, then turned into the stream bytes they carry.
        uint64_t most = (floppyFileCapacity - partHeaderSize) / layout.groupFileBytes() * layout.groupDataBytes();
        throw SetError("--part-bytes " + std::to_string(plan.partBytes) + ": a part file of " +
                       std::to_string(layout.fileBytesFor(plan.partBytes)) +
                       " bytes does not fit on a 1.44 MB floppy (" + std::to_string(floppyFileCapacity) +
                       " bytes); at most " + std::to_string(most) + (options.parity ? " with" : " without") +
                       " parity");
    }
    plan.total = fileSize(options.stream);
    checkPackageStream(options.stream, options.stream, keys ? &signatures : nullptr, keys);
    // makeSet casts the sizes to the header's 32-bit fields; a larger total would be cut short
    // there.
    if (plan.total > UINT32_MAX)
        throw SetError(options.stream + ": " + std::to_string(plan.total) +
                       " bytes; a floppy set carries at most 4294967295");
    // Rounds up: 1309441 bytes in parts of 1309440 give (1309441 + 1309439) / 1309440 = 2 parts,
    // the second with a single byte.
    uint64_t parts = (plan.total + plan.partBytes - 1) / plan.partBytes;
    if (parts > maxParts)
        throw SetError(options.stream + ": " + std::to_string(parts) + " parts of " +
                       std::to_string(plan.partBytes) + " bytes; a floppy set has at most " +
                       std::to_string(maxParts) + " (tarvolin.t00 to tarvolin.t99)");
    plan.parts = unsigned(parts);
    return plan;
}

// Lines that tell what was made, printed once it is in place.
class Report {
public:
    // The text is formatted during the call, so pointers passed in, such as a temporary's c_str(),
    // need not live longer.
    template <class... Values>
    void tell(const char* format, Values... values)
    {
        // The first pass only measures. The second may write size() + 1 bytes, as its closing null
        // falls on the string's own terminator.
        std::string line(size_t(snprintf(nullptr, 0, format, values...)), '\0');
        snprintf(line.data(), line.size() + 1, format, values...);
        lines_.push_back(line);
    }
    void print(FILE* out) const
    {
        for (const std::string& line : lines_)
            fputs(line.c_str(), out);
    }

private:
    std::vector<std::string> lines_;
};

// A copy of the boot floppy image in staging whose BOOT.CFG boots the
// CD-ROM installation by default; the image itself is only read.
std::string cdromBootFloppy(const std::string& image, StagingDirectory& staging)
{
    // The CD-ROM's diskette emulation goes by the image's size, so any other size is refused.
    if (fileSize(image) != floppyImageBytes)
        throw SetError(image + ": not a 1.44 MB floppy image (" + std::to_string(floppyImageBytes) + " bytes)");
    std::string copy = staging.path("boot-floppy.img");
    {
        StdioFile in(fopen(image.c_str(), "rb"));
        if (!in)
            failSystemCall(image);
        StdioFile out(fopen(copy.c_str(), "wb"));
        if (!out)
            failSystemCall(copy);
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in.get())) > 0)
            if (fwrite(buffer, 1, n, out.get()) != n)
                failSystemCall(copy);
        // fread returns 0 at the end of the file and on an error alike; only ferror tells them
        // apart.
        if (ferror(in.get()))
            failSystemCall(image);
        // Buffered bytes may be written only on closing, so a full disk can first show here. mcopy
        // needs the finished file next.
        if (!out.close())
            failSystemCall(copy);
    }
    std::string config = staging.path("boot.cfg");
    if (!copyFromFloppyImage(copy, "BOOT.CFG", config))
        throw SetError(image + ": no BOOT.CFG: not a boot floppy");
    std::string text;
    {
        StdioFile in(fopen(config.c_str(), "rb"));
        if (!in)
            failSystemCall(config);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in.get())) > 0)
            text.append(buffer, n);
    }
    try {
        text = cdromBootConfig(text);
    } catch (const SetError& e) {
        // The image's path goes in front so that the message names its culprit.
        throw SetError(image + ": " + e.what());
    }
    {
        StdioFile out(fopen(config.c_str(), "wb"));
        // The order counts: nothing is written unless the file opened, and the close is reached
        // only after a full write.
        if (!out || fwrite(text.data(), 1, text.size(), out.get()) != text.size() || !out.close())
            failSystemCall(config);
    }
    // The copy and boot.cfg are not in makeSet's list of names, so commit leaves them in staging
    // to be removed with it.
    copyToFloppyImage(copy, config, "BOOT.CFG");
    return copy;
}

// Makes the set's files in staging; returns their names.
std::vector<std::string> makeSet(const SetOptions& options, const SetPlan& plan, StagingDirectory& staging,
                                 Report& report)
{
    const char* dir = options.directory.c_str();
    StdioFile stream(fopen(options.stream.c_str(), "rb"));
    if (!stream)
        failSystemCall(options.stream);
    PartWriter writer(plan.layout);
    std::vector<std::string> made;
    // The loop never seeks in the stream, so each part goes on from where the last read ended;
    // parts must be made in ascending order.
    for (unsigned part = 0; part < plan.parts; part++) {
        PartHeader header = plan.layout;
        header.totalBytes = uint32_t(plan.total);
        // With 3000000 bytes in parts of 1309440, part 2 gets 3000000 - 2618880 = 381120. Since
        // the part count was rounded up, the last part is never empty.
        header.dataBytes = uint32_t(std::min(plan.partBytes, plan.total - part * plan.partBytes));
        header.partNumber = uint16_t(part);
        header.partCount = uint16_t(plan.parts);
        std::string name = partFileName(part);
        std::string path = staging.path(name);
        StdioFile file(fopen(path.c_str(), "wb"));
        if (!file)
            failSystemCall(path);
        writer.write(header, stream.get(), options.stream.c_str(), file.get(), path.c_str());
        if (!file.close())
            failSystemCall(path);
        made.push_back(name);
        // Shows the file's final place, not its staging path, because the line is printed after
        // commit.
        report.tell("%s/%s: part %u of %u, %u stream bytes in %llu groups%s, %llu bytes\n", dir, name.c_str(),
                    part + 1, plan.parts, header.dataBytes, (unsigned long long)header.groupsFor(header.dataBytes),
                    options.parity ? " with parity" : "", (unsigned long long)header.fileBytes());
    }
    if (options.images)
        for (unsigned part = 0; part < plan.parts; part++) {
            std::string name = imageName(part);
            // Reads the part file from staging, so the loop above must have written and closed it.
            makeFloppyImage(staging.path(name), staging.path(partFileName(part)), partFileName(part));
            made.push_back(name);
            report.tell("%s/%s: floppy image of %s, 1474560 bytes\n", dir, name.c_str(),
                        partFileName(part).c_str());
        }
    if (options.iso) {
        std::string bootFloppy;
        if (!options.bootFloppy.empty())
            bootFloppy = cdromBootFloppy(options.bootFloppy, staging);
        // The disc holds the stream in one piece, not the parts. An empty bootFloppy gives an
        // image without boot entries.
        makeIsoImage(staging.path(isoName), options.stream, cdromFileName, bootFloppy);
        made.push_back(isoName);
        report.tell("%s/%s: CD-ROM image holding the stream as %s%s, %llu bytes\n", dir, isoName, cdromFileName,
                    bootFloppy.empty() ? "" : ", booting the boot floppy (floppy emulation, label cdrom)",
                    (unsigned long long)fileSize(staging.path(isoName)));
    }
    return made;
}

// Files of an earlier set would pass for part of this one.
void removeStaleFiles(const std::string& directory, const std::vector<std::string>& made, FILE* out)
{
    DirectoryStream dir(opendir(directory.c_str()));
    if (!dir)
        failSystemCall(directory);
    std::vector<std::string> stale;
    // An earlier set with more parts, or with images not asked for now, leaves such names: after a
    // set of 3 parts, an old tarvolin.t03 goes. Deleting waits until the directory has been read
    // to its end.
    while (dirent* entry = readdir(dir.get()))
        if (isSetFileName(entry->d_name) && std::find(made.begin(), made.end(), entry->d_name) == made.end())
            stale.push_back(entry->d_name);
    std::sort(stale.begin(), stale.end());
    for (const std::string& name : stale) {
        std::string path = directory + "/" + name;
        if (unlink(path.c_str()) != 0)
            failSystemCall(path);
        fprintf(out, "%s: removed, left from an earlier set\n", path.c_str());
    }
}

} // namespace

void writeFloppySet(const SetOptions& options, FILE* out)
{
    std::optional<pkgsign::TrustedKeys> keys;
    // Without --keys, keys stays empty, planSet gets null and signatures remains empty, so no
    // signature lines are printed.
    if (!options.keys.empty())
        keys = trustedKeys(options.keys);
    std::vector<PackageSignature> signatures;
    // Writes nothing, so a refused stream leaves no new directory behind.
    const SetPlan plan = planSet(options, signatures, keys ? &*keys : nullptr);
    bool created = makeDirectory(options.directory);
    Report report;
    std::vector<std::string> made;
    try {
        // Declared inside the try block so that its destructor has removed the hidden directory
        // before the handler runs; rmdir refuses a directory that still has entries.
        StagingDirectory staging(options.directory);
        made = makeSet(options, plan, staging, report);
        staging.commit(made);
    } catch (...) {
        // A directory made for a set that failed goes too.
        if (created)
            rmdir(options.directory.c_str());
        throw;
    }
    report.print(out);
    // The signatures pass through as they are; as the routers that trust
    // these keys will judge them.
    for (const PackageSignature& package : signatures)
        fprintf(out, "%s: package %s: %s\n", options.stream.c_str(), package.name.c_str(),
                pkgsign::signatureText(package.verdict, package.id, true).c_str());
    // Comes after commit, so a run that fails earlier deletes nothing of the old set.
    removeStaleFiles(options.directory, made, out);
    fprintf(out, "%u parts, %llu stream bytes%s%s%s\n", plan.parts, (unsigned long long)plan.total,
            options.parity ? ", parity" : "", options.images ? ", floppy images" : "",
            options.iso ? ", CD-ROM image" : "");
}
