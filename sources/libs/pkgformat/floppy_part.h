#ifndef PKGFORMAT_FLOPPY_PART_H
#define PKGFORMAT_FLOPPY_PART_H

#include <cstdint>
#include <string>

// A floppy part: one file of the floppy set, carrying a slice of the
// package stream. A 32-byte header, then whole groups of blocks; a block
// is (blockSize - 4) payload bytes and the CRC-32 of that payload; the
// first (groupBlocks - parityBlocks) blocks of a group carry data, the
// last one, with parity, is the XOR of the others' payloads. All numbers
// are little-endian.

constexpr uint32_t partMagic = 0x72847299;
constexpr unsigned partHeaderSize = 32;
constexpr unsigned blockCrcSize = 4;

// The layout of the shipped set.
constexpr unsigned partBlockSize = 4096;
constexpr unsigned partGroupBlocks = 16;

// The installer refuses groups larger than this.
constexpr unsigned maxGroupBytes = 1048576;

// Room for files on a 1.44 MB FAT12 floppy: 2880 sectors of 512 bytes
// less the boot sector, two FATs of 9 sectors and a root directory of
// 224 entries (14 sectors), one sector per cluster.
constexpr unsigned floppyFileCapacity = (2880 - 1 - 2 * 9 - 14) * 512;

// Part files are "tarvolin.t00" to "tarvolin.t99": longer numbers do not
// fit the 8.3 name of a floppy file.
constexpr unsigned maxParts = 100;

struct PartHeader {
    uint32_t magic = 0;
    uint32_t dataBytes = 0;    // stream bytes carried by this part
    uint32_t totalBytes = 0;   // stream bytes of the whole set
    uint16_t partNumber = 0;   // 0-based
    uint16_t partCount = 0;
    uint16_t blockSize = 0;    // including the block's CRC
    uint16_t groupBlocks = 0;
    uint16_t parityBlocks = 0; // at the end of each group: 0 or 1

    bool operator==(const PartHeader&) const = default;

    // blockSize > 4 and at least one data block per group: the header
    // describes data at all. The arithmetic below needs it.
    bool describesData() const;
    unsigned payloadBytes() const { return blockSize - blockCrcSize; }
    unsigned dataBlocks() const { return groupBlocks - parityBlocks; }
    // Stream bytes one group carries.
    uint64_t groupDataBytes() const { return uint64_t(dataBlocks()) * payloadBytes(); }
    uint64_t groupFileBytes() const { return uint64_t(groupBlocks) * blockSize; }
    // Whole groups needed for bytes stream bytes.
    uint64_t groupsFor(uint64_t bytes) const { return (bytes + groupDataBytes() - 1) / groupDataBytes(); }
    // The size of a part file carrying bytes stream bytes.
    uint64_t fileBytesFor(uint64_t bytes) const { return partHeaderSize + groupsFor(bytes) * groupFileBytes(); }
    uint64_t fileBytes() const { return fileBytesFor(dataBytes); }
};

// A header of the shipped layout: the magic, blocks of 4096 bytes in
// groups of 16, with or without a parity block; no data yet.
PartHeader shippedLayout(bool parity);

void encodePartHeader(const PartHeader& header, unsigned char* out);
PartHeader decodePartHeader(const unsigned char* in);

// "tarvolin.t00" for part 0.
std::string partFileName(unsigned part);

// The standard CRC-32 of a block's payload, as stored after it.
uint32_t payloadCrc(const unsigned char* payload, unsigned length);

// Makes block bad of a group whole again: each payload byte becomes the
// XOR of the bytes at its position in all other blocks, parity included.
void rebuildBlock(unsigned char* const* blocks, unsigned groupBlocks, unsigned bad, unsigned payloadBytes);

#endif
