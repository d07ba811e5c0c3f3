/*
 * Prints a block of text for each package of a stream. list() tells the reader which section types
 * it wants and loops over the packages; listPackage() gathers what the early sections say, prints
 * it when the entries begin, and adds totals and signature at the end. listEntries() unpacks the
 * entries section, counts, and in verbose mode prints a line per entry through entryLine().
 * checkSignatures() has to be called before list() for signatures to appear.
 */
#include "stream_lister.h"

#include <ctime>
#include <sys/stat.h>
#include <vector>

#include <pkgstream/pkgstream.h>
#include <pkgstream/bytes.h>

#include "dependency.h"
#include <streamcheck/entry_reader.h>
#include "names.h"

void StreamLister::list(GenericReader& reader)
{
    reader.accept(sectionInfo);
    reader.accept(sectionDescription);
    reader.accept(sectionDependencies);
    reader.accept(sectionOninstall);
    reader.accept(sectionOnuninstall);
    reader.accept(sectionEntries);
    // Without a signed reader this section type is not asked for, and listPackage() prints no
    // signature line.
    if (signedReader_)
        reader.accept(sectionSignature);
    bool first = true;
    // The package is listed before nextPackage() is called, so the reader must already stand in
    // the first package.
    do {
        if (!first)
            fputc('\n', out_);
        first = false;
        listPackage(reader);
    } while (reader.nextPackage());
}

// Sections come in the order 1, 2, 3, 7, 8, 4: the summary is complete
// when the entries begin, and their count when they end.
void StreamLister::listPackage(GenericReader& reader)
{
    // These defaults are what gets printed when a package lacks the section that would replace
    // them.
    PackageInfo info;
    bool haveInfo = false;
    std::string depends = "none";
    std::string description = "none";
    std::string scripts;
    bool summaryShown = false;
    uint64_t entries = 0, uncompressed = 0, compressed = 0;
    std::string signature = "unsigned";

    // Runs when entries begin and once more after the loop, for packages without an entries
    // section; the flag makes the second call do nothing.
    auto showSummary = [&] {
        if (summaryShown)
            return;
        summaryShown = true;
        if (!haveInfo)
            fprintf(out_, "name:         (no info record)\n");
        else {
            fprintf(out_, "name:         %s\n", printable(info.name).c_str());
            fprintf(out_, "version:      %s\n", versionString(info.version));
            fprintf(out_, "build:        %u (%s)\n", info.build, timeText(info.build, true).c_str());
        }
        fprintf(out_, "depends:      %s\n", depends.c_str());
        fprintf(out_, "description:  %s\n", description.c_str());
        fprintf(out_, "scripts:      %s\n", scripts.empty() ? "none" : scripts.c_str());
    };

    for (reader.next(); reader.sectionType() != 0; reader.next()) {
        unsigned length = reader.sectionLength();
        switch (reader.sectionType()) {
        case sectionInfo: {
            unsigned char raw[packageInfoSize];
            reader.read(raw, sizeof raw);
            info = decodePackageInfo(raw);
            haveInfo = true;
            break;
        }
        case sectionDescription:
            description = std::to_string(length) + " bytes";
            break;
        case sectionDependencies: {
            unsigned char count[2];
            reader.read(count, sizeof count);
            depends.clear();
            // The section is a 16-bit count followed by that many fixed-size records. A count of
            // zero leaves depends empty, which is turned back into "none" below.
            for (unsigned i = get16(count); i > 0; i--) {
                unsigned char record[dependencyRecordSize];
                reader.read(record, sizeof record);
                depends += (depends.empty() ? "" : " ") + printable(formatDependency(decodeDependency(record)));
            }
            if (depends.empty())
                depends = "none";
            break;
        }
        case sectionOninstall:
        case sectionOnuninstall:
            // With both scripts the text becomes "oninstall 120 bytes, onuninstall 80 bytes".
            scripts += scripts.empty() ? "" : ", ";
            scripts += reader.sectionType() == sectionOninstall ? "oninstall " : "onuninstall ";
            scripts += std::to_string(length) + " bytes";
            break;
        case sectionEntries:
            showSummary();
            // The section's length is its packed size; the unpacked size is known only after
            // listEntries() has gone through the heads.
            compressed += length;
            listEntries(reader, info, entries, uncompressed);
            break;
        case sectionSignature: {
            // check() runs before lastKeyId() is asked for the key. keys_ may be null, and the
            // last argument tells signatureText whether keys were given.
            pkgsign::Verdict verdict = signedReader_->check(keys_);
            signature = pkgsign::signatureText(verdict, signedReader_->lastKeyId(), keys_ != nullptr);
            break;
        }
        }
    }
    showSummary();
    fprintf(out_, "entries:      %llu\n", (unsigned long long)entries);
    fprintf(out_, "compressed:   %llu bytes\n", (unsigned long long)compressed);
    fprintf(out_, "uncompressed: %llu bytes\n", (unsigned long long)uncompressed);
    if (signedReader_)
        fprintf(out_, "signature:    %s\n", signature.c_str());
}

// count and bytes are added to, not set, so totals carry on if a package has more than one entries
// section.
void StreamLister::listEntries(GenericReader& reader, const PackageInfo& info, uint64_t& count, uint64_t& bytes)
{
    Decompressor section(reader);
    EntryHead head;
    std::string name;
    // After readEntry the section stands at the entry's data. Each path below has to consume
    // exactly dataSize bytes, or the next head would be read from the wrong place.
    while (readEntry(section, head, name)) {
        count++;
        // Head, name and data all count as unpacked bytes: a 5-byte name with 100 bytes of data
        // adds entryHeadSize + 105. The cast makes the sum 64 bits wide.
        bytes += entryHeadSize + uint64_t(head.nameLength) + head.dataSize;
        if (!verbose_) {
            section.skip(head.dataSize);
            continue;
        }
        std::string target;
        uint32_t device = 0;
        unsigned type = head.mode & S_IFMT;
        // The bound keeps a length field from demanding a buffer of up to 4 GiB. A longer target
        // is skipped and stays empty, and entryLine() then shows its size instead.
        if (type == S_IFLNK && head.dataSize <= 0xFFFF) {
            target.resize(head.dataSize);
            section.read(target.data(), head.dataSize);
        } else if ((type == S_IFCHR || type == S_IFBLK) && head.dataSize == deviceDataSize) {
            unsigned char raw[deviceDataSize];
            section.read(raw, sizeof raw);
            device = get32(raw);
        } else {
            section.skip(head.dataSize);
        }
        fprintf(out_, "%s\n", entryLine(head, name, target, device, info).c_str());
    }
}

std::string modeString(uint16_t mode)
{
    char text[11];
    switch (mode & S_IFMT) {
    case S_IFREG: text[0] = '-'; break;
    case S_IFDIR: text[0] = 'd'; break;
    case S_IFLNK: text[0] = 'l'; break;
    case S_IFCHR: text[0] = 'c'; break;
    case S_IFBLK: text[0] = 'b'; break;
    case S_IFIFO: text[0] = 'p'; break;
    case S_IFSOCK: text[0] = 's'; break;
    default: text[0] = '?';
    }
    static const char letters[] = "rwxrwxrwx";
    // The mask starts at the owner's read bit, octal 400, and moves down to execute for others,
    // octal 1, at i = 8.
    for (int i = 0; i < 9; i++)
        text[1 + i] = mode & (0400 >> i) ? letters[i] : '-';
    // Set-user-ID, set-group-ID and sticky show in the execute places.
    if (mode & S_ISUID) text[3] = text[3] == 'x' ? 's' : 'S';
    if (mode & S_ISGID) text[6] = text[6] == 'x' ? 's' : 'S';
    if (mode & S_ISVTX) text[9] = text[9] == 'x' ? 't' : 'T';
    text[10] = '\0';
    return text;
}

std::string timeText(uint32_t seconds, bool withSeconds)
{
    time_t t = time_t(seconds);
    struct tm local;
    char text[32];
    // If the time cannot be converted or formatted, the plain number of seconds is shown.
    if (!localtime_r(&t, &local) ||
        !strftime(text, sizeof text, withSeconds ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M", &local))
        return std::to_string(seconds);
    return text;
}

std::string entryLine(const EntryHead& head, const std::string& name, const std::string& linkTarget,
                      uint32_t device, const PackageInfo& packageInfo)
{
    unsigned type = head.mode & S_IFMT;
    std::string size;
    // The reverse of major × 256 + minor: 2049 is shown as "8,1".
    if ((type == S_IFCHR || type == S_IFBLK) && head.dataSize == deviceDataSize)
        size = std::to_string(device >> 8) + "," + std::to_string(device & 0xFF);
    else
        size = std::to_string(head.dataSize);

    char start[96];
    // The columns before the name have bounded widths and fit the buffer; the name can be long and
    // is appended as a string.
    snprintf(start, sizeof start, "%s %-11s %9s %s ", modeString(head.mode).c_str(),
             (std::to_string(head.user) + "/" + std::to_string(head.group)).c_str(), size.c_str(),
             timeText(head.time, false).c_str());
    std::string line = start + printable(name);
    // A target whose length differs from dataSize was not read, so the line ends in, for example,
    // "-> (70000 bytes)".
    if (type == S_IFLNK)
        line += " -> " + (linkTarget.size() == head.dataSize ? printable(linkTarget) : "(" + size + " bytes)");
    // A removal is marked as such and its version is not compared with the package's.
    if (head.isRemoval())
        line += " [removal]";
    else if (head.version != packageInfo.version || head.build != packageInfo.build)
        line += " [version " + std::string(versionString(head.version)) + " build " +
                std::to_string(head.build) + "]";
    return line;
}
