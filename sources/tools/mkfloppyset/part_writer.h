#ifndef MKFLOPPYSET_PART_WRITER_H
#define MKFLOPPYSET_PART_WRITER_H

#include <cstdio>
#include <vector>

#include <pkgformat/floppy_part.h>

// Writes one floppy part: the header, then header.dataBytes bytes taken
// from the stream in whole groups, zero filler after them, a CRC after
// every block's payload and, with parity, the XOR parity block at the end
// of every group. One group is held in memory at a time.
class PartWriter {
public:
    explicit PartWriter(const PartHeader& layout);

    // Reads the part's data from stream and writes the part file to out;
    // SetError names streamName or partName when a read or write fails.
    void write(const PartHeader& header, FILE* stream, const char* streamName, FILE* out, const char* partName);

private:
    PartHeader layout_;
    std::vector<unsigned char> group_;   // groupBlocks blocks, CRCs included
    std::vector<unsigned char*> blocks_; // where each block begins in group_

    unsigned char* block(unsigned i) { return group_.data() + size_t(i) * layout_.blockSize; }
};

#endif
