/*
 * Computes CRC-32 over memory or over bytes drawn from a Decompressor; the running value stays
 * uninverted between pieces until crcFinish.
 */
#include "data_crc.h"

#include <pkgstream/crc.h>

uint32_t crcUpdate(uint32_t crc, const void* data, size_t n)
{
    // update_crc takes a non-const pointer but does not write through it.
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    while (n > 0) {
        // The length goes to update_crc as an unsigned, so big inputs are split at 1 GiB: 2.5 GiB
        // takes three calls.
        unsigned piece = n > 0x40000000 ? 0x40000000u : unsigned(n);
        crc = update_crc(crc, bytes, piece);
        bytes += piece;
        n -= piece;
    }
    return crc;
}

uint32_t crcOfData(Decompressor& section, uint32_t size)
{
    unsigned char piece[Decompressor::bufferSize];
    uint32_t crc = crcStart;
    while (size > 0) {
        unsigned n = size < sizeof piece ? size : unsigned(sizeof piece);
        section.read(piece, n);
        crc = crcUpdate(crc, piece, n);
        size -= n;
    }
    return crcFinish(crc);
}
