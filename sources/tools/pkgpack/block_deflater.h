#ifndef PKGPACK_BLOCK_DEFLATER_H
#define PKGPACK_BLOCK_DEFLATER_H

#include <cstddef>
#include <vector>
#include <zlib.h>

// Compresses one block of a zlib stream that is made in pieces: raw
// deflate at the default level, primed with the 32 KiB of data before the
// block, so that matches reach back across the cut as in one long stream.
// A block that is not the last ends with a sync flush (an empty stored
// block), which leaves the output on a byte boundary where the next
// block's bytes can follow; the last one ends the deflate data. One
// deflate state, reset for every block, so a worker allocates it once.
class BlockDeflater {
public:
    BlockDeflater();
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Replaces out with the compressed block. Throws CompressionError.
    void compress(const unsigned char* dictionary, size_t dictionarySize, const unsigned char* data,
                  size_t size, bool last, std::vector<unsigned char>& out);

private:
    z_stream stream_;
};

#endif
