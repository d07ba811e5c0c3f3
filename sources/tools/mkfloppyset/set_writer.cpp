#include "set_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <pkgformat/floppy_part.h>

#include "failure.h"
#include "list_command.h"
#include "part_writer.h"
#include "posix_handles.h"
#include "set_error.h"
#include "staging_directory.h"
#include "tools.h"

namespace {

const char* const isoName = "tarvolin.iso";
const char* const cdromFileName = "tarvolin.tpk";

uint64_t fileSize(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        failSystemCall(path);
    if (!S_ISREG(st.st_mode))
        throw SetError(path + ": not a regular file");
    return uint64_t(st.st_size);
}

bool allDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether name is one this program writes into a set's directory:
// tarvolin.tNN, diskN.img for N >= 2 (disk1.img is the boot floppy),
// tarvolin.iso.
bool isSetFileName(const std::string& name)
{
    const std::string part = "tarvolin.t";
    if (name.size() == part.size() + 2 && name.compare(0, part.size(), part) == 0)
        return allDigits(name.substr(part.size()));
    if (name.size() > 8 && name.compare(0, 4, "disk") == 0 && name.compare(name.size() - 4, 4, ".img") == 0) {
        std::string number = name.substr(4, name.size() - 8);
        return allDigits(number) && number[0] != '0' && number != "1";
    }
    return name == isoName;
}

void makeDirectory(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            failSystemCall(path);
        if (!S_ISDIR(st.st_mode))
            throw SetError(path + ": not a directory");
        return;
    }
    failSystemCall(path);
}

} // namespace

std::string imageName(unsigned part)
{
    return "disk" + std::to_string(part + 2) + ".img";
}

void checkPackageStream(const std::string& path, const std::string& shownName)
{
    StdioFile null(fopen("/dev/null", "w"));
    if (!null)
        failSystemCall("/dev/null");
    ListOptions list;
    list.stream = path;
    try {
        listStream(list, null.get());
    } catch (const PackError& e) {
        // "PATH: why" from the lister becomes "NAME: no whole package stream: why".
        std::string why = e.what();
        if (why.compare(0, path.size() + 2, path + ": ") == 0)
            why.erase(0, path.size() + 2);
        throw SetError(shownName + ": no whole package stream: " + why);
    }
}

void writeFloppySet(const SetOptions& options, FILE* out)
{
    const PartHeader layout = shippedLayout(options.parity);
    const uint64_t partBytes =
        options.partBytes ? options.partBytes : options.parity ? defaultParityPartBytes : defaultPartBytes;
    if (layout.fileBytesFor(partBytes) > floppyFileCapacity) {
        uint64_t most = (floppyFileCapacity - partHeaderSize) / layout.groupFileBytes() * layout.groupDataBytes();
        throw SetError("--part-bytes " + std::to_string(partBytes) + ": a part file of " +
                       std::to_string(layout.fileBytesFor(partBytes)) + " bytes does not fit on a 1.44 MB floppy (" +
                       std::to_string(floppyFileCapacity) + " bytes); at most " + std::to_string(most) +
                       (options.parity ? " with" : " without") + " parity");
    }

    const uint64_t total = fileSize(options.stream);
    checkPackageStream(options.stream, options.stream);
    if (total > UINT32_MAX)
        throw SetError(options.stream + ": " + std::to_string(total) +
                       " bytes; a floppy set carries at most 4294967295");
    const uint64_t parts = (total + partBytes - 1) / partBytes;
    if (parts > maxParts)
        throw SetError(options.stream + ": " + std::to_string(parts) + " parts of " + std::to_string(partBytes) +
                       " bytes; a floppy set has at most " + std::to_string(maxParts) +
                       " (tarvolin.t00 to tarvolin.t99)");

    makeDirectory(options.directory);
    StagingDirectory staging(options.directory);

    StdioFile stream(fopen(options.stream.c_str(), "rb"));
    if (!stream)
        failSystemCall(options.stream);
    PartWriter writer(layout);
    std::vector<std::string> written;
    // What was made is told once it is in place.
    std::vector<std::string> report;
    auto tell = [&](const char* format, auto... values) {
        std::string line(size_t(snprintf(nullptr, 0, format, values...)), '\0');
        snprintf(line.data(), line.size() + 1, format, values...);
        report.push_back(line);
    };
    for (unsigned part = 0; part < parts; part++) {
        PartHeader header = layout;
        header.totalBytes = uint32_t(total);
        header.dataBytes = uint32_t(std::min(partBytes, total - part * partBytes));
        header.partNumber = uint16_t(part);
        header.partCount = uint16_t(parts);
        std::string name = partFileName(part);
        std::string path = staging.path(name);
        StdioFile file(fopen(path.c_str(), "wb"));
        if (!file)
            failSystemCall(path);
        writer.write(header, stream.get(), options.stream.c_str(), file.get(), path.c_str());
        if (!file.close())
            failSystemCall(path);
        written.push_back(name);
        tell("%s/%s: part %u of %u, %u stream bytes in %llu groups%s, %llu bytes\n",
                options.directory.c_str(), name.c_str(), part + 1, unsigned(parts), header.dataBytes,
                (unsigned long long)header.groupsFor(header.dataBytes), options.parity ? " with parity" : "",
                (unsigned long long)header.fileBytes());
    }
    if (options.images)
        for (unsigned part = 0; part < parts; part++) {
            std::string name = imageName(part);
            makeFloppyImage(staging.path(name), staging.path(partFileName(part)), partFileName(part));
            written.push_back(name);
            tell("%s/%s: floppy image of %s, 1474560 bytes\n", options.directory.c_str(), name.c_str(),
                    partFileName(part).c_str());
        }
    if (options.iso) {
        makeIsoImage(staging.path(isoName), options.stream, cdromFileName);
        written.push_back(isoName);
        tell("%s/%s: CD-ROM image holding the stream as %s, %llu bytes\n", options.directory.c_str(),
                isoName, cdromFileName, (unsigned long long)fileSize(staging.path(isoName)));
    }

    staging.commit(written);
    for (const std::string& line : report)
        fputs(line.c_str(), out);

    // Files of an earlier set would pass for part of this one.
    DirectoryStream dir(opendir(options.directory.c_str()));
    if (!dir)
        failSystemCall(options.directory);
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir.get()))
        if (isSetFileName(entry->d_name) &&
            std::find(written.begin(), written.end(), entry->d_name) == written.end())
            stale.push_back(entry->d_name);
    std::sort(stale.begin(), stale.end());
    for (const std::string& name : stale) {
        std::string path = options.directory + "/" + name;
        if (unlink(path.c_str()) != 0)
            failSystemCall(path);
        fprintf(out, "%s: removed, left from an earlier set\n", path.c_str());
    }
    fprintf(out, "%u parts, %llu stream bytes%s%s%s\n", unsigned(parts), (unsigned long long)total,
            options.parity ? ", parity" : "", options.images ? ", floppy images" : "",
            options.iso ? ", CD-ROM image" : "");
}
