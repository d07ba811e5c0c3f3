#ifndef PKGPACK_PREVIOUS_RELEASE_H
#define PKGPACK_PREVIOUS_RELEASE_H

#include <cstdint>
#include <string>
#include <unordered_map>

#include <pkgformat/package_records.h>

// What an earlier release of a package held, entry by entry: the head and
// the CRC-32 of the data, enough to tell whether a new entry is unchanged
// without keeping any data in memory.
struct PreviousEntry {
    EntryHead head;
    uint32_t dataCrc = 0;
};

class PreviousRelease {
public:
    // Reads the newest package called name from the stream at path.
    PreviousRelease(const std::string& path, const std::string& name, uint32_t magic);

    // The earlier entry of that name, or nullptr when there was none.
    const PreviousEntry* find(const std::string& name) const;
    const PackageInfo& info() const { return info_; }

private:
    PackageInfo info_;
    std::unordered_map<std::string, PreviousEntry> entries_;
};

// Same type, mode, owner, group, time and data size as the earlier entry,
// which was no removal entry.
bool hasSameAttributes(const PreviousEntry& before, const EntryHead& now);

// An entry that an upgrade may pass over: the same attributes and the
// same data, by its CRC-32.
inline bool isUnchanged(const PreviousEntry& before, const EntryHead& now, uint32_t dataCrc)
{
    return hasSameAttributes(before, now) && before.dataCrc == dataCrc;
}

#endif
