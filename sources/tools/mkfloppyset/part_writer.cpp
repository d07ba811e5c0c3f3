/*
 * Fills one group buffer again and again from the stream and appends it to the part. Data, parity
 * and CRCs go in in that order, since parity is made from the data and the parity block gets a CRC
 * too. The block sizes come from the constructor's layout, the amount of data from the header
 * given to write, so both must describe the same groups.
 */
#include "part_writer.h"

#include <algorithm>
#include <cstring>

#include <pkgstream/bytes.h>

#include "set_error.h"

PartWriter::PartWriter(const PartHeader& layout)
    : layout_(layout), group_(layout.groupFileBytes())
{
    // group_ keeps its size from here on, so these pointers stay valid for each write.
    for (unsigned b = 0; b < layout.groupBlocks; b++)
        blocks_.push_back(block(b));
}

void PartWriter::write(const PartHeader& header, FILE* stream, const char* streamName, FILE* out,
                       const char* partName)
{
    unsigned char raw[partHeaderSize];
    encodePartHeader(header, raw);
    if (fwrite(raw, 1, sizeof raw, out) != sizeof raw)
        failSystemCall(partName);

    const unsigned payload = layout_.payloadBytes();
    uint64_t remaining = header.dataBytes;
    for (uint64_t g = header.groupsFor(header.dataBytes); g > 0; g--) {
        // Clearing first makes the unfilled tail of the last group zeros instead of bytes from the
        // group before.
        std::fill(group_.begin(), group_.end(), 0);
        for (unsigned b = 0; b < layout_.dataBlocks() && remaining > 0; b++) {
            unsigned n = unsigned(std::min<uint64_t>(payload, remaining));
            if (fread(block(b), 1, n, stream) != n) {
                if (ferror(stream))
                    failSystemCall(streamName);
                throw SetError(std::string(streamName) + ": ended while it was being cut into parts");
            }
            remaining -= n;
        }
        // The parity block is what rebuilding it from the others gives.
        if (layout_.parityBlocks == 1)
            rebuildBlock(blocks_.data(), layout_.groupBlocks, layout_.groupBlocks - 1, payload);
        for (unsigned b = 0; b < layout_.groupBlocks; b++)
            put32(block(b) + payload, payloadCrc(block(b), payload));
        if (fwrite(group_.data(), 1, group_.size(), out) != group_.size())
            failSystemCall(partName);
    }
}
