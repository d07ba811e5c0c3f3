#include "block_deflater.h"

#include <cstring>

#include <pkgstream/writer.h>

BlockDeflater::BlockDeflater()
{
    memset(&stream_, 0, sizeof stream_);
    // Negative window bits: raw deflate, no zlib header or trailer; the
    // stream's one header and its Adler-32 are written around the blocks.
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw CompressionError(stream_.msg);
}

BlockDeflater::~BlockDeflater()
{
    deflateEnd(&stream_);
}

void BlockDeflater::compress(const unsigned char* dictionary, size_t dictionarySize, const unsigned char* data,
                             size_t size, bool last, std::vector<unsigned char>& out)
{
    if (deflateReset(&stream_) != Z_OK)
        throw CompressionError(stream_.msg);
    if (dictionarySize > 0 && deflateSetDictionary(&stream_, dictionary, uInt(dictionarySize)) != Z_OK)
        throw CompressionError(stream_.msg);

    // Room for the block in one call (deflateBound) and the few bytes of
    // the flush's stored block; more only if that ever falls short.
    out.resize(deflateBound(&stream_, uLong(size)) + 16);
    stream_.next_in = const_cast<unsigned char*>(data);
    stream_.avail_in = uInt(size);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t produced = 0;
    for (;;) {
        stream_.next_out = out.data() + produced;
        stream_.avail_out = uInt(out.size() - produced);
        int result = deflate(&stream_, flush);
        produced = out.size() - stream_.avail_out;
        // A flush is complete when deflate leaves output room unused; the
        // end of the stream says so itself.
        if (result == Z_STREAM_END || (!last && result == Z_OK && stream_.avail_out != 0))
            break;
        if (result == Z_STREAM_ERROR || stream_.avail_out != 0)
            throw CompressionError(stream_.msg);
        out.resize(out.size() * 2);
    }
    out.resize(produced);
}
