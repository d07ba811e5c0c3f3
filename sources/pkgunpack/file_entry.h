#ifndef PKGUNPACK_FILE_ENTRY_H
#define PKGUNPACK_FILE_ENTRY_H

#include <cstdint>

// The 30-byte head of a file entry of the compressed section; the name
// (nameLength bytes) and the data (dataSize bytes) follow it.
struct FileEntryHead {
    static constexpr unsigned size = 30;

    unsigned mode = 0;       // type in bits 15..12, permissions in 11..0
    unsigned user = 0;
    unsigned group = 0;
    uint32_t time = 0;       // modification time, seconds since 1970
    uint32_t version = 0;
    uint32_t build = 0;
    uint32_t dataSize = 0;
    unsigned nameLength = 0;

    static FileEntryHead parse(const unsigned char* bytes);

    unsigned type() const { return mode & 0xF000; }
    // Version and build both 0: the target is removed, nothing created.
    bool isRemoval() const { return version == 0 && build == 0; }
};

// File types of an entry (mode AND 0xF000).
enum : unsigned {
    typeFifo = 0x1000,
    typeCharDevice = 0x2000,
    typeDirectory = 0x4000,
    typeBlockDevice = 0x6000,
    typeRegular = 0x8000,
    typeSymlink = 0xA000,
};

#endif
