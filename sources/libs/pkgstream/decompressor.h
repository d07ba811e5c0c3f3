#ifndef PKGSTREAM_DECOMPRESSOR_H
#define PKGSTREAM_DECOMPRESSOR_H

#include <exception>
#include <memory>

#include "reader.h"

class InflateEngine;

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
// plain byte stream. Constant memory: two 4096-byte buffers and the
// inflate engine's state (its 32 KiB window and tables).
class Decompressor {
public:
    static constexpr unsigned bufferSize = 4096;

    // The inflate implementations. Both read every zlib stream and report
    // a damaged one with zlib's text; isal is the faster one and is built
    // in where its library is found.
    enum class Engine { zlib, isal };
    static bool has(Engine engine);
    static Engine fastest();

    explicit Decompressor(GenericReader& reader);   // with the fastest engine
    Decompressor(GenericReader& reader, Engine engine);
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
    unsigned char* produced_ = output_;     // end of the bytes inflated into output_
    const unsigned char* nextIn_ = input_;  // compressed bytes buffered, not yet inflated
    unsigned inputLeft_ = 0;
    std::unique_ptr<InflateEngine> engine_;
    unsigned compressedTaken_ = 0;
    bool ended_ = false;                     // inflate saw the end of the zlib stream

    bool inflateStep(unsigned char* out, unsigned n, unsigned& produced);
    unsigned inflateInto(unsigned char* out, unsigned n);
    unsigned available() const { return unsigned(produced_ - readPointer_); }
    void prime()
    {
        if (!readPointer_)
            decompress();
    }
};

#endif
