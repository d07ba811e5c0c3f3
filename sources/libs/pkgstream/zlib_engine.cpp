/*
 * Decompresses one zlib stream piecewise over zlib's inflate. Each call lends input and output
 * buffers and reports how much of both was used, while the z_stream keeps the state between calls.
 * Once the stream's end is seen, later calls use and produce nothing.
 */
#include "inflate_engine.h"

#include <cstring>
#include <zlib.h>

namespace {

class ZlibEngine : public InflateEngine {
public:
    ZlibEngine()
    {
        // inflateInit reads the allocator fields and the input pointer, so they must be set first;
        // null allocators select zlib's defaults.
        memset(&stream_, 0, sizeof stream_);
        if (inflateInit(&stream_) != Z_OK)
            throw DecompressionError(stream_.msg);
    }
    ~ZlibEngine() override { inflateEnd(&stream_); }

    Progress inflate(const unsigned char* in, unsigned inLength, unsigned char* out,
                     unsigned outLength) override
    {
        if (ended_)
            return {0, 0};
        stream_.next_in = const_cast<unsigned char*>(in);
        stream_.avail_in = inLength;
        stream_.next_out = out;
        stream_.avail_out = outLength;
        int result = ::inflate(&stream_, Z_PARTIAL_FLUSH);
        // zlib counts both lengths down: 100 bytes offered with 30 left over means 70 consumed.
        Progress done = {inLength - stream_.avail_in, outLength - stream_.avail_out};
        // Z_BUF_ERROR only says that no progress was possible: the input
        // is used up, which the caller sees from the progress.
        if (result == Z_STREAM_END)
            ended_ = true;
        else if (result != Z_OK && result != Z_BUF_ERROR)
            throw DecompressionError(stream_.msg);
        return done;
    }

    bool ended() const override { return ended_; }

private:
    z_stream stream_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<InflateEngine> makeZlibEngine()
{
    return std::make_unique<ZlibEngine>();
}
