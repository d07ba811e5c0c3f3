/*
 * Converts part headers to and from their byte form, computes block checksums and rebuilds a lost
 * block from the rest of its group. Decoding checks nothing, so callers must test the magic and
 * describesData before relying on the header's arithmetic.
 */
#include "floppy_part.h"

#include <cstdio>
#include <cstring>

#include <pkgstream/bytes.h>
#include <pkgstream/crc.h>

bool PartHeader::describesData() const
{
    // With blockSize 4, or one block that is parity, groupDataBytes is 0 and groupsFor would
    // divide by zero.
    return blockSize > blockCrcSize && groupBlocks > parityBlocks;
}

PartHeader shippedLayout(bool parity)
{
    PartHeader layout;
    layout.magic = partMagic;
    layout.blockSize = partBlockSize;
    layout.groupBlocks = partGroupBlocks;
    layout.parityBlocks = parity ? 1 : 0;
    return layout;
}

void encodePartHeader(const PartHeader& header, unsigned char* out)
{
    // Bytes 22 to 31 belong to no field and stay zero.
    memset(out, 0, partHeaderSize);
    put32(out, header.magic);
    put32(out + 4, header.dataBytes);
    put32(out + 8, header.totalBytes);
    put16(out + 12, header.partNumber);
    put16(out + 14, header.partCount);
    put16(out + 16, header.blockSize);
    put16(out + 18, header.groupBlocks);
    put16(out + 20, header.parityBlocks);
}

PartHeader decodePartHeader(const unsigned char* in)
{
    PartHeader header;
    header.magic = get32(in);
    header.dataBytes = get32(in + 4);
    header.totalBytes = get32(in + 8);
    header.partNumber = get16(in + 12);
    header.partCount = get16(in + 14);
    header.blockSize = get16(in + 16);
    header.groupBlocks = get16(in + 18);
    header.parityBlocks = get16(in + 20);
    return header;
}

std::string partFileName(unsigned part)
{
    char name[32];
    // Part 7 gives "tarvolin.t07"; part must stay below maxParts to keep two digits.
    snprintf(name, sizeof name, "tarvolin.t%2.2u", part);
    return name;
}

uint32_t payloadCrc(const unsigned char* payload, unsigned length)
{
    return ~update_crc(0xFFFFFFFFu, const_cast<unsigned char*>(payload), length);
}

void rebuildBlock(unsigned char* const* blocks, unsigned groupBlocks, unsigned bad, unsigned payloadBytes)
{
    unsigned char* target = blocks[bad];
    // Zero is the starting value for the XOR. Data bytes 0x12 and 0x34 have parity 0x26; if 0x34
    // is lost, 0x12 ^ 0x26 restores it. Only one block per group can be recovered, and its stored
    // CRC is not rewritten.
    memset(target, 0, payloadBytes);
    for (unsigned b = 0; b < groupBlocks; b++) {
        if (b == bad)
            continue;
        const unsigned char* source = blocks[b];
        for (unsigned i = 0; i < payloadBytes; i++)
            target[i] ^= source[i];
    }
}
