/*
 * Assembles and splits integers byte by byte with shifts, so the result depends neither on the
 * host's byte order nor on the pointer's alignment.
 */
#ifndef PKGSTREAM_BYTES_H
#define PKGSTREAM_BYTES_H

#include <cstdint>

// Little-endian, unaligned field access for the stream's binary records.
inline unsigned get16(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

inline uint32_t get32(const unsigned char* p)
{
    // The casts come before the shifts: p[3] << 24 as an int could run into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void put16(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

inline void put32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

#endif
