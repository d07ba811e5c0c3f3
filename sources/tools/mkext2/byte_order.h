#ifndef MKEXT2_BYTE_ORDER_H
#define MKEXT2_BYTE_ORDER_H

#include <cstdint>
#include <pkgstream/bytes.h>

// The file system is little-endian (the project's byte helpers), the
// journal big-endian; fields are stored byte by byte so that no structure
// layout is ever assumed.

inline void put32be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t get32be(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

#endif
