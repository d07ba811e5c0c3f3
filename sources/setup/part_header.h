#ifndef SETUP_PART_HEADER_H
#define SETUP_PART_HEADER_H

#include <cstdint>

// The 32-byte header of a floppy part, as last accepted. Before the first
// part it announces one part, so that the floppy loop asks for part 0.
struct PartHeader {
    uint32_t magic = 0;
    uint32_t dataBytes = 0;
    uint32_t totalBytes = 0;
    uint16_t partNumber = 0;
    uint16_t partCount = 1;
    uint16_t blockSize = 0;
    uint16_t groupBlocks = 0;
    uint16_t parityBlocks = 0;
};

#endif
