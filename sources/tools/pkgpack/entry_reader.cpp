/*
 * Reads entries from a decompressed section: each call of readEntry takes a fixed-size head and
 * then the name, leaving the section at the bytes after it.
 */
#include "entry_reader.h"

bool readEntry(Decompressor& section, EntryHead& head, std::string& name)
{
    if (!section.hasMore()) {
        // No bytes left, yet the zlib stream never ended: it was cut short.
        if (!section.finished())
            throw BadFile("BadFile");
        return false;
    }
    unsigned char raw[entryHeadSize];
    section.read(raw, sizeof raw);
    head = decodeEntryHead(raw);
    // Sized from the decoded head before the read, which writes straight into the string.
    name.resize(head.nameLength);
    section.read(name.data(), head.nameLength);
    return true;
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
