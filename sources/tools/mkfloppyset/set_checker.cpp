/*
 * Checks a finished set part by part in index order: each header, then each group's CRCs, with the
 * data joined into one work file that is checked as a package stream at the end. checkFloppySet
 * finds the files by name and runs checkSet once for part files and once for images; checkSet
 * drives one SetChecker, whose first header sets the standard for later parts. Damage is printed
 * and counted by problem, and the check goes on; files that cannot be opened or written end it.
 */
#include "set_checker.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include <pkgformat/floppy_part.h>
#include <pkgstream/bytes.h>
#include <posixhandles/posix_handles.h>

#include "set_error.h"
#include "set_writer.h"
#include "staging_directory.h"
#include "tools.h"

namespace {

// The boot sector of a 1.44 MB FAT12 floppy: offset, size, value, name.
struct BootField {
    unsigned offset;
    unsigned size;
    unsigned value;
    const char* name;
};
// 2880 sectors of 512 bytes are the 1474560 bytes of a 1.44 MB floppy; checkImage compares each
// row and reports each difference.
const BootField bootFields[] = {
    {11, 2, 512, "bytes per sector"},     {13, 1, 1, "sectors per cluster"},
    {14, 2, 1, "reserved sectors"},       {16, 1, 2, "number of FATs"},
    {17, 2, 224, "root directory entries"}, {19, 2, 2880, "total sectors"},
    {21, 1, 0xF0, "media descriptor"},    {22, 2, 9, "sectors per FAT"},
    {24, 2, 18, "sectors per track"},     {26, 2, 2, "heads"},
    {510, 2, 0xAA55, "boot signature"},
};

// One set, part by part in order: reports on out and joins the data the
// installer would deliver into a file.
class SetChecker {
public:
    SetChecker(FILE* out, const std::string& joinedPath, const pkgsign::TrustedKeys* keys)
        : out_(out), joinedPath_(joinedPath), keys_(keys)
    {
    }

    // The part with index index, read from path, shown as shown.
    void checkPart(unsigned index, const std::string& shown, const std::string& path);
    // A part that is not there.
    void missingPart(const std::string& shown) { problem(true, "%s: missing", shown.c_str()); }
    // A problem of a medium rather than of its part file.
    void mediumProblem(bool fatal, const std::string& text) { problem(fatal, "%s", text.c_str()); }
    // After the last part: counts, sums, the joined stream, the verdict.
    bool finish(const std::string& setName, unsigned partsSeen);

    // Until a header has been taken this is 1, so checkSet goes by the files present alone.
    unsigned partCount() const { return haveReference_ ? reference_.partCount : 1; }

private:
    FILE* out_;
    std::string joinedPath_;
    const pkgsign::TrustedKeys* keys_;
    // Opened by checkGroups if nothing fatal came before, closed by finish before the file is read
    // back.
    StdioFile joined_;
    // The first header that passed the magic test, not necessarily that of part 0.
    PartHeader reference_;
    bool haveReference_ = false;
    uint64_t dataSum_ = 0;
    unsigned problems_ = 0;
    bool fatal_ = false;   // the installer could not read the set
    unsigned refused_ = 0; // packages that routers trusting only the keys refuse

    // The hidden this is argument 1 to the attribute, which makes format argument 3 and the first
    // value argument 4.
    void problem(bool fatal, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool checkHeader(unsigned index, const std::string& shown, const PartHeader& header, uint64_t size);
    void checkGroups(const std::string& shown, FILE* in, const PartHeader& header);
};

void SetChecker::problem(bool fatal, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(out_, format, args);
    va_end(args);
    fputc('\n', out_);
    problems_++;
    // Once set, fatal_ stays set, so one fatal problem decides the verdict in finish.
    fatal_ = fatal_ || fatal;
}

void SetChecker::checkPart(unsigned index, const std::string& shown, const std::string& path)
{
    StdioFile in(fopen(path.c_str(), "rb"));
    struct stat st;
    // A file that cannot be opened ends the whole check; bad contents, as below, are only
    // reported.
    if (!in || fstat(fileno(in.get()), &st) != 0)
        failSystemCall(path);
    unsigned char raw[partHeaderSize];
    if (fread(raw, 1, sizeof raw, in.get()) != sizeof raw)
        return problem(true, "%s: shorter than the %u-byte part header", shown.c_str(), partHeaderSize);
    PartHeader header = decodePartHeader(raw);
    if (header.magic != partMagic)
        return problem(true, "%s: no floppy part (magic 0x%08X, not 0x%08X)", shown.c_str(), header.magic,
                       partMagic);
    if (checkHeader(index, shown, header, uint64_t(st.st_size)))
        checkGroups(shown, in.get(), header);
    else
        fatal_ = true;
    // Adds what the header claims, not what was read; finish compares the sum with totalBytes.
    dataSum_ += header.dataBytes;
}

// Whether the header describes groups the installer reads.
bool SetChecker::checkHeader(unsigned index, const std::string& shown, const PartHeader& header, uint64_t size)
{
    // False is returned just for headers whose block numbers cannot be used to read groups; after
    // other problems checkGroups still runs and can report more.
    const char* name = shown.c_str();
    if (header.partNumber != index)
        problem(false, "%s: its header says part %u", name, header.partNumber);
    if (!haveReference_) {
        // Taken before its own values are tested, so a damaged first header shows up as
        // differences in the parts after it.
        reference_ = header;
        haveReference_ = true;
    } else {
        // The installer refuses a part of another set, as these tell it.
        struct { const char* field; unsigned here, first; bool fatal; } fields[] = {
            {"totalBytes", header.totalBytes, reference_.totalBytes, true},
            {"partCount", header.partCount, reference_.partCount, true},
            {"blockSize", header.blockSize, reference_.blockSize, true},
            {"groupBlocks", header.groupBlocks, reference_.groupBlocks, true},
            {"parityBlocks", header.parityBlocks, reference_.parityBlocks, false},
        };
        for (const auto& f : fields)
            if (f.here != f.first)
                problem(f.fatal, "%s: %s %u, the first part has %u", name, f.field, f.here, f.first);
    }
    if (header.partCount == 0 || header.partCount > maxParts)
        problem(true, "%s: partCount %u; the installer takes sets of 1 to %u parts", name, header.partCount,
                maxParts);
    if (!header.describesData()) {
        problem(true, "%s: describes no data (blockSize %u, groupBlocks %u, parityBlocks %u)", name,
                header.blockSize, header.groupBlocks, header.parityBlocks);
        return false;
    }
    // checkGroups allocates a buffer of this size, so the limit has to be tested before it runs.
    if (header.groupFileBytes() > maxGroupBytes) {
        problem(true, "%s: groups of %llu bytes, more than the installer reads (%u)", name,
                (unsigned long long)header.groupFileBytes(), maxGroupBytes);
        return false;
    }
    if (header.parityBlocks > 1)
        problem(false, "%s: %u parity blocks a group; only one can rebuild a block", name, header.parityBlocks);
    uint64_t needed = header.fileBytes();
    if (needed > floppyFileCapacity)
        problem(true, "%s: a part of %llu bytes does not fit on a 1.44 MB floppy (%u bytes)", name,
                (unsigned long long)needed, floppyFileCapacity);
    // Reported here once for the whole part; checkGroups then stops without a word at the group
    // that is cut off.
    if (size < needed)
        problem(true, "%s: cut short: %llu bytes, its header needs %llu", name, (unsigned long long)size,
                (unsigned long long)needed);
    else if (size > needed)
        problem(false, "%s: %llu bytes after its last group", name, (unsigned long long)(size - needed));
    return true;
}

void SetChecker::checkGroups(const std::string& shown, FILE* in, const PartHeader& header)
{
    const char* name = shown.c_str();
    const unsigned payload = header.payloadBytes();
    std::vector<unsigned char> group(header.groupFileBytes());
    std::vector<unsigned char*> blocks;
    for (unsigned b = 0; b < header.groupBlocks; b++)
        blocks.push_back(group.data() + size_t(b) * header.blockSize);
    // After a fatal problem a joined file is not begun; one already open goes on being filled, but
    // finish then leaves it unread.
    if (!joined_ && !fatal_) {
        joined_ = StdioFile(fopen(joinedPath_.c_str(), "wb"));
        if (!joined_)
            failSystemCall(joinedPath_);
    }

    uint64_t remaining = header.dataBytes;
    for (uint64_t g = 0; g < header.groupsFor(header.dataBytes); g++) {
        if (fread(group.data(), 1, group.size(), in) != group.size())
            return;   // reported as cut short
        // Collected before any is judged, since the verdict on a block depends on how many are bad
        // in its group.
        std::vector<unsigned> bad;
        for (unsigned b = 0; b < header.groupBlocks; b++)
            if (get32(blocks[b] + payload) != payloadCrc(blocks[b], payload))
                bad.push_back(b);
        for (unsigned b : bad) {
            // Parity is an XOR over the group, so it can restore one block and no more.
            const char* verdict = bad.size() > 1                    ? "two bad blocks in one group: unreadable"
                                  : b >= header.dataBlocks()        ? "a parity block: the data are intact"
                                  : header.parityBlocks == 1        ? "rebuilt from the group's parity"
                                                                    : "no parity to rebuild it: unreadable";
            // Group 2, block 3, with 16 blocks of 4096 bytes: (2 * 16 + 3) * 4096 = 143360 bytes
            // after the header, and the last byte shown is 4095 further on.
            uint64_t offset = partHeaderSize + (g * header.groupBlocks + b) * uint64_t(header.blockSize);
            problem(bad.size() > 1 || (b < header.dataBlocks() && header.parityBlocks != 1),
                    "%s: group %llu, block %u (bytes %llu to %llu): bad CRC; %s", name, (unsigned long long)g, b,
                    (unsigned long long)offset, (unsigned long long)(offset + header.blockSize - 1), verdict);
        }
        // Mends the copy in memory, so that the joined stream gets the right bytes and can still
        // be checked.
        if (bad.size() == 1 && bad[0] < header.dataBlocks() && header.parityBlocks == 1)
            rebuildBlock(blocks.data(), header.groupBlocks, bad[0], payload);
        // remaining cuts the zero filler off the last group. With 16 data blocks of 4092 bytes,
        // 100000 data bytes leave 34528 for the second group: eight whole blocks and 1792 bytes of
        // the ninth.
        for (unsigned b = 0; b < header.dataBlocks() && remaining > 0; b++) {
            unsigned n = unsigned(std::min<uint64_t>(payload, remaining));
            if (joined_ && fwrite(blocks[b], 1, n, joined_.get()) != n)
                failSystemCall(joinedPath_);
            remaining -= n;
        }
    }
}

bool SetChecker::finish(const std::string& setName, unsigned partsSeen)
{
    // After a fatal problem, such as a missing part, the sum could be wrong for that reason alone
    // and would only repeat it.
    if (haveReference_ && !fatal_ && dataSum_ != reference_.totalBytes)
        problem(true, "%s: the parts carry %llu stream bytes, their headers say %u", setName.c_str(),
                (unsigned long long)dataSum_, reference_.totalBytes);
    if (!fatal_ && joined_) {
        // Closing brings the buffered bytes into the file before checkPackageStream opens it by
        // name.
        if (!joined_.close())
            failSystemCall(joinedPath_);
        // A stream that fails its check is a finding about the set, so SetError becomes a problem
        // here and the verdict below is still printed.
        try {
            std::vector<PackageSignature> signatures;
            // Signatures are asked for only when there are keys; without them the list stays empty
            // and the loop prints nothing.
            checkPackageStream(joinedPath_, setName + ": the joined data", keys_ ? &signatures : nullptr, keys_);
            for (const PackageSignature& package : signatures) {
                std::string text = pkgsign::signatureText(package.verdict, package.id, true);
                if (package.verdict == pkgsign::Verdict::good)
                    fprintf(out_, "%s: package %s: %s\n", setName.c_str(), package.name.c_str(), text.c_str());
                else {
                    problem(false, "%s: package %s: %s", setName.c_str(), package.name.c_str(), text.c_str());
                    refused_++;
                }
            }
        } catch (const SetError& e) {
            // The message goes in as an argument, because a % in a file name would be taken for a
            // conversion in the format.
            problem(true, "%s", e.what());
        }
    }
    // A fatal problem outweighs the rest; the verdict on the keys is given only when each problem
    // counted was a refused package, so that refusals are not called damage.
    if (problems_ == 0)
        fprintf(out_, "%s: good: %u parts, %llu stream bytes%s\n", setName.c_str(), partsSeen,
                (unsigned long long)dataSum_, reference_.parityBlocks ? ", parity" : "");
    else
        fprintf(out_, "%s: %u problem%s; %s\n", setName.c_str(), problems_, problems_ == 1 ? "" : "s",
                fatal_                 ? "the installer cannot read this set"
                : refused_ == problems_ ? "routers that trust only these keys refuse it"
                                        : "the installer would still read this set, but it is damaged");
    return problems_ == 0;
}

// Part indexes of the names matching prefix, a number and suffix.
std::map<unsigned, std::string> numbered(const std::vector<std::string>& names, unsigned digits,
                                         const std::string& prefix, const std::string& suffix, unsigned first)
{
    std::map<unsigned, std::string> found;
    for (const std::string& name : names) {
        // The length test leaves at least one character for the number, which number[0] below
        // relies on, and keeps prefix and suffix from overlapping.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // With digits 2, t07 fits and t7 does not; with digits 0 a leading zero is refused, so
        // disk02.img cannot stand beside disk2.img for one index. Three digits at the most keep
        // atoi in range.
        if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 3 ||
            (digits ? number.size() != digits : number[0] == '0'))
            continue;
        unsigned n = unsigned(atoi(number.c_str()));
        // Indexes count from first: disk3.img with first 2 is index 1, and disk1.img is left out.
        if (n >= first)
            found[n - first] = name;
    }
    return found;
}

// Part index to file name; the checker takes each in order, up to the
// last one present or the count the headers give.
template <class CheckOne>
bool checkSet(const std::string& setName, const std::map<unsigned, std::string>& files, const std::string& joined,
              FILE* out, const pkgsign::TrustedKeys* keys, CheckOne checkOne, std::string (*nameOf)(unsigned))
{
    SetChecker checker(out, joined, keys);
    // files must not be empty, or there is no last entry to read.
    unsigned last = files.rbegin()->first;
    unsigned index = 0;
    // A damaged count is reported, not followed to 65535 missing parts.
    for (; index <= last || index < std::min(checker.partCount(), maxParts); index++) {
        // With parts 0 and 2 present and a count of 4, indexes 1 and 3 are reported missing. The
        // loop asks for the count each round, as it is known only once a header has been read.
        auto found = files.find(index);
        if (found == files.end())
            checker.missingPart(nameOf(index));
        else
            checkOne(checker, index, found->second);
    }
    // These were checked above like the others; here they are reported as surplus.
    for (index = checker.partCount(); index <= last; index++)
        if (files.count(index))
            checker.mediumProblem(false, files.at(index) + ": beyond the set's " +
                                             std::to_string(checker.partCount()) + " parts");
    return checker.finish(setName, std::min<unsigned>(unsigned(files.size()), checker.partCount()));
}

void checkImage(SetChecker& checker, const std::string& image, const std::string& shown, const std::string& partPath,
                unsigned index)
{
    StdioFile in(fopen(image.c_str(), "rb"));
    struct stat st;
    if (!in || fstat(fileno(in.get()), &st) != 0)
        failSystemCall(image);
    if (uint64_t(st.st_size) != floppyImageBytes)
        checker.mediumProblem(false, shown + ": " + std::to_string(st.st_size) + " bytes, not " +
                                         std::to_string(floppyImageBytes));
    unsigned char boot[512] = {};
    if (fread(boot, 1, sizeof boot, in.get()) == sizeof boot) {
        for (const BootField& field : bootFields) {
            unsigned value = field.size == 1 ? boot[field.offset] : get16(boot + field.offset);
            if (value != field.value)
                checker.mediumProblem(false, shown + ": boot sector: " + field.name + " " + std::to_string(value) +
                                                 ", a 1.44 MB floppy has " + std::to_string(field.value));
        }
    }
    // The index fixes the name looked for: disk3.img must hold the file of part 1.
    if (!copyFromFloppyImage(image, partFileName(index), partPath)) {
        checker.mediumProblem(true, shown + ": holds no " + partFileName(index));
        return;
    }
    checker.checkPart(index, shown + ": " + partFileName(index), partPath);
}

} // namespace

bool checkFloppySet(const std::string& directory, FILE* out, const std::string& keyDirectory)
{
    std::optional<pkgsign::TrustedKeys> keys;
    if (!keyDirectory.empty())
        keys = trustedKeys(keyDirectory);
    std::vector<std::string> names;
    {
        DirectoryStream dir(opendir(directory.c_str()));
        if (!dir)
            failSystemCall(directory);
        while (dirent* entry = readdir(dir.get()))
            names.push_back(entry->d_name);
    }
    auto parts = numbered(names, 2, "tarvolin.t", "", 0);
    auto images = numbered(names, 0, "disk", ".img", 2);
    if (parts.empty() && images.empty())
        throw SetError(directory + ": no part files (tarvolin.t00, ...) and no floppy images (disk2.img, ...)");

    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    StagingDirectory work(tmp && *tmp ? tmp : "/tmp");
    // Both sets use this path in turn; the first SetChecker is gone before the second starts, and
    // opening with "wb" empties the file.
    std::string joined = work.path("joined");
    bool good = true;
    if (!parts.empty())
        good = checkSet(directory + " (part files)", parts, joined, out, keys ? &*keys : nullptr,
                        [&](SetChecker& checker, unsigned index, const std::string& name) {
                            checker.checkPart(index, name, directory + "/" + name);
                        }, partFileName) && good;
    // Part files and images are judged as separate sets. checkSet stands left of &&, so the images
    // are checked even when the part files were bad.
    if (!images.empty())
        good = checkSet(directory + " (floppy images)", images, joined, out, keys ? &*keys : nullptr,
                        [&](SetChecker& checker, unsigned index, const std::string& name) {
                            checkImage(checker, directory + "/" + name, name, work.path("part"), index);
                        }, imageName) && good;
    return good;
}
