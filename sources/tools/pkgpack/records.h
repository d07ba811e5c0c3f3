#ifndef PKGPACK_RECORDS_H
#define PKGPACK_RECORDS_H

#include <cstdint>
#include <string>

#include "dependency.h"

// The records inside a package's sections, byte for byte. All integers
// are little-endian and unaligned.

constexpr uint32_t streamMagic = 0xBAD0F11E;
constexpr uint32_t dumbStreamMagic = 0xDA0BF11E;

enum SectionType : unsigned short {
    sectionInfo = 1,          // package info record
    sectionDescription = 2,   // free text for people
    sectionDependencies = 3,  // u16 count, count dependency records
    sectionEntries = 4,       // one zlib stream of file entries
    sectionOninstall = 7,     // script bodies
    sectionOnuninstall = 8,
};

constexpr uint32_t maxDependencies = 0xFFFF;
constexpr uint32_t maxScriptBody = 16383;

// Section 1: name[16] NUL-padded, u32 version, u32 build, 8 reserved bytes.
struct PackageInfo {
    std::string name;
    uint32_t version = 0;
    uint32_t build = 0;
};
constexpr unsigned packageInfoSize = 32;
void encodePackageInfo(const PackageInfo& info, unsigned char* out);
PackageInfo decodePackageInfo(const unsigned char* in);

// Dependency record: name[16], u32 minimum version, u32 minimum build,
// u32 maximum version, u32 reserved.
constexpr unsigned dependencyRecordSize = 32;
void encodeDependency(const Dependency& dependency, unsigned char* out);
Dependency decodeDependency(const unsigned char* in);

// Head of a file entry: u16 mode, u16 owner, u16 group, u16 reserved,
// u32 time, u32 version, u32 build, u32 reserved, u32 data size, u16 name
// length; the name and the data follow.
struct EntryHead {
    uint16_t mode = 0;
    uint16_t uid = 0;
    uint16_t gid = 0;
    uint32_t mtime = 0;
    uint32_t version = 0;
    uint32_t build = 0;
    uint32_t size = 0;
    uint16_t nameLength = 0;

    bool operator==(const EntryHead&) const = default;
};
constexpr unsigned entryHeadSize = 30;
void encodeEntryHead(const EntryHead& head, unsigned char* out);
EntryHead decodeEntryHead(const unsigned char* in);

// Version and build both 0: the installer removes the name.
inline bool isRemoval(const EntryHead& head)
{
    return head.version == 0 && head.build == 0;
}

// Data of a device entry: major × 256 + minor.
constexpr unsigned deviceDataSize = 4;

#endif
