#ifndef PKGSTREAM_DECOMPRESSOR_H
#define PKGSTREAM_DECOMPRESSOR_H

#include <exception>
#include <zlib.h>

#include "reader.h"

// "decompression error: " and zlib's message, copied into the exception so
// that it outlives the decompressor.
class DecompressionError : public std::exception {
public:
    explicit DecompressionError(const char* zlibMessage) noexcept;
    const char* what() const noexcept override;

private:
    char text_[80];
};

// Turns the current section of a GenericReader, one zlib stream, into a
// plain byte stream. Constant memory: two 4096-byte buffers and zlib's
// inflate state.
class Decompressor {
public:
    static constexpr unsigned bufferSize = 4096;

    explicit Decompressor(GenericReader& reader);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    bool hasMore();
    void read(void* buffer, unsigned n);
    void skip(unsigned n);
    unsigned progress() const;
    unsigned compressedRead() const;
    // Whether inflate has met the end of the zlib stream, its checksum
    // verified. Once hasMore() is false, false here means the stream was
    // cut short at a point where no read was pending.
    bool finished() const;
    void decompress();

private:
    GenericReader& reader_;
    unsigned char input_[bufferSize];
    unsigned char output_[bufferSize];
    unsigned char* readPointer_ = nullptr;  // null until primed
    z_stream stream_;
    unsigned compressedTaken_ = 0;
    bool ended_ = false;                     // inflate saw the end of the zlib stream

    bool inflateStep();
    unsigned inflateInto(unsigned char* out, unsigned n);
    unsigned available() const
    {
        return unsigned(output_ + bufferSize - stream_.avail_out - readPointer_);
    }
    void prime()
    {
        if (!readPointer_)
            decompress();
    }
};

#endif
