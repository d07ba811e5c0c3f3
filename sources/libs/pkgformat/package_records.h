#ifndef PKGFORMAT_PACKAGE_RECORDS_H
#define PKGFORMAT_PACKAGE_RECORDS_H

#include <cstdint>
#include <string>

// The records inside a package's sections, byte for byte, shared by the
// builder and the installer so that both read one layout. All integers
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
    sectionSignature = 9,     // signature record; the last section of its package
};

constexpr uint32_t maxDependencies = 0xFFFF;

// Script bodies are at most this many bytes; the installer refuses a
// longer section before anything of the script is written.
constexpr uint32_t maxScriptBody = 16383;

// Names in records fill 16 bytes, NUL-padded; a name of 16 characters has
// no terminator of its own.
constexpr unsigned recordNameSize = 16;

// Section 1: name[16] NUL-padded, u32 version, u32 build, 8 reserved bytes.
struct PackageInfo {
    std::string name;
    uint32_t version = 0;
    uint32_t build = 0;
};
constexpr unsigned packageInfoSize = 32;
void encodePackageInfo(const PackageInfo& info, unsigned char* out);
PackageInfo decodePackageInfo(const unsigned char* in);

// One record of a package's dependency list: the package it requires and
// the versions it accepts. 0 means "no bound".
struct Dependency {
    std::string name;
    uint32_t minVersion = 0;
    uint32_t minBuild = 0;
    uint32_t maxVersion = 0;

    bool operator==(const Dependency&) const = default;
};

// Dependency record: name[16], u32 minimum version, u32 minimum build,
// u32 maximum version, u32 reserved.
constexpr unsigned dependencyRecordSize = 32;
void encodeDependency(const Dependency& dependency, unsigned char* out);
Dependency decodeDependency(const unsigned char* in);

// Head of a file entry: u16 mode, u16 owner, u16 group, u16 reserved,
// u32 time, u32 version, u32 build, u32 reserved, u32 data size, u16 name
// length; the name (nameLength bytes) and the data (dataSize bytes) follow.
struct EntryHead {
    uint16_t mode = 0;       // type in bits 15..12, permissions in 11..0
    uint16_t user = 0;
    uint16_t group = 0;
    uint32_t time = 0;       // modification time, seconds since 1970
    uint32_t version = 0;
    uint32_t build = 0;
    uint32_t dataSize = 0;
    uint16_t nameLength = 0;

    unsigned type() const { return mode & 0xF000u; }
    // Version and build both 0: the installer removes the name.
    bool isRemoval() const { return version == 0 && build == 0; }

    bool operator==(const EntryHead&) const = default;
};
constexpr unsigned entryHeadSize = 30;
void encodeEntryHead(const EntryHead& head, unsigned char* out);
EntryHead decodeEntryHead(const unsigned char* in);

// File types of an entry (mode AND 0xF000).
enum : unsigned {
    typeFifo = 0x1000,
    typeCharDevice = 0x2000,
    typeDirectory = 0x4000,
    typeBlockDevice = 0x6000,
    typeRegular = 0x8000,
    typeSymlink = 0xA000,
};

// Data of a device entry: major × 256 + minor.
constexpr unsigned deviceDataSize = 4;

// Section 9, the signature record (108 bytes), the last section of a
// signed package:
//   u16 scheme         1: Ed25519 over a BLAKE2b-512 digest
//   u16 reserved       zero
//   8 bytes key id     the first 8 bytes of BLAKE2b-256 of the public key
//   32 bytes           the signer's Ed25519 public key
//   64 bytes           Ed25519 signature (detached) of the message
// The digest is BLAKE2b-512 (unkeyed) of every byte of the package before
// the signature's section header: the package header as it stands in the
// stream (its length counts the signature section) and every section
// before, whatever its type. The message signed is the 8 bytes
// "PKGSIG" 01 00 followed by the 64-byte digest. Readers that do not
// know type 9 pass over it; a reader that checks signatures takes a
// package as signed only by a key it trusts, compared whole, never by the
// embedded public key alone.
constexpr unsigned signatureRecordSize = 108;
constexpr unsigned signatureSchemeEd25519Blake2b = 1;

#endif
