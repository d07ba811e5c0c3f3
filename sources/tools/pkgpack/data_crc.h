#ifndef PKGPACK_DATA_CRC_H
#define PKGPACK_DATA_CRC_H

#include <cstddef>
#include <cstdint>

#include <pkgstream/decompressor.h>

// The standard CRC-32 of data fed in pieces: crc = crcUpdate(crc, piece,
// n) from crcStart on, then crcFinish. Built on the library's update_crc.
constexpr uint32_t crcStart = 0xFFFFFFFF;
uint32_t crcUpdate(uint32_t crc, const void* data, size_t n);
inline uint32_t crcFinish(uint32_t crc) { return ~crc; }

// The standard CRC-32 of the next size bytes of section, read in pieces.
uint32_t crcOfData(Decompressor& section, uint32_t size);

#endif
