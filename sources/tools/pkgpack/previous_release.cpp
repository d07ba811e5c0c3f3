/*
 * Reads a whole package stream, picks the newest package of a given name and keeps the head and
 * data CRC-32 of its entries in a map. The constructor does all the reading; find() and
 * hasSameAttributes() then serve the comparison with new entries.
 */
#include "previous_release.h"

#include <pkgstream/pkgstream.h>

#include <streamcheck/entry_reader.h>
#include "data_crc.h"
#include "failure.h"
#include <posixhandles/posix_handles.h>
#include <streamcheck/tracking_reader.h>

// Newer by version first, build second, as the installer orders them.
static bool isNewer(const PackageInfo& a, const PackageInfo& b)
{
    // Version 2 build 1 is newer than version 1 build 9; the build counts only between equal
    // versions.
    return a.version != b.version ? a.version > b.version : a.build > b.build;
}

PreviousRelease::PreviousRelease(const std::string& path, const std::string& name, uint32_t magic)
{
    StdioFile file(fopen(path.c_str(), "rb"));
    if (!file)
        failWithErrno(path);
    bool found = false;
    inFile(path, [&] {
        TrackingReader reader(file.get(), magic);
        reader.accept(sectionInfo);
        reader.accept(sectionEntries);
        do {
            reader.next();
            if (reader.sectionType() != sectionInfo)
                throw PackError(path + ": a package without its info record");
            unsigned char raw[packageInfoSize];
            reader.read(raw, sizeof raw);
            PackageInfo info = decodePackageInfo(raw);
            // Of two packages with equal version and build the first in the stream stays. In this
            // loop continue goes on to the nextPackage() test, so the walk does not stop here.
            if (info.name != name || (found && !isNewer(info, info_)))
                continue;
            found = true;
            info_ = info;
            // Drops what an older package of this name left, even if the newer one turns out to
            // have no entries section.
            entries_.clear();
            reader.next();
            if (reader.sectionType() != sectionEntries)
                continue;
            Decompressor section(reader);
            EntryHead head;
            std::string entryName;
            // If a name occurs twice in the section, the later entry replaces the earlier.
            while (readEntry(section, head, entryName))
                entries_[entryName] = {head, crcOfData(section, head.dataSize)};
        } while (reader.nextPackage());
        if (!reader.endedCleanly())
            throw PackError(path + ": data after the last package is no package, or the stream is cut short");
    });
    if (!found)
        throw PackError(path + ": holds no package called " + name);
}

const PreviousEntry* PreviousRelease::find(const std::string& name) const
{
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

bool hasSameAttributes(const PreviousEntry& before, const EntryHead& now)
{
    // Version and build are left out, as they are what a match decides. A removal entry must not
    // match, or stampVersion() would copy its version and build to a live entry.
    const EntryHead& old = before.head;
    return !old.isRemoval() && old.mode == now.mode && old.user == now.user && old.group == now.group &&
           old.time == now.time && old.dataSize == now.dataSize;
}
