#ifndef PKGSTREAM_WRITER_H
#define PKGSTREAM_WRITER_H

#include <cstdio>
#include <exception>
#include <zlib.h>

#include "badfile.h"

// "compression error: " and zlib's message.
class CompressionError : public std::exception {
public:
    explicit CompressionError(const char* zlibMessage) noexcept;
    const char* what() const noexcept override;

private:
    char text_[80];
};

// Writes one package of a stream onto a seekable stdio stream. Headers are
// reserved first and filled in once their lengths are known, so the payload
// is never held in memory. The caller opens, flushes and closes the file.
class Writer {
public:
    Writer(FILE* file, unsigned magic);

    void writeData(const void* data, unsigned n);
    void writeMagic();
    void begin(unsigned short type);
    void end();
    void finalize();

private:
    FILE* file_;
    long packagePosition_ = 0;
    long sectionPosition_ = 0;   // 0 until the first section begins
    unsigned sectionType_ = 0;
    unsigned magic_;

    long tell();
    void moveTo(long at, int whence);
    void patchHeader(long at, const unsigned char* header, unsigned size);
};

// Writes the payload of a compressed section as one zlib stream (default
// level, 32 KiB window) through a Writer, between its begin and end.
class Compressor {
public:
    static constexpr unsigned bufferSize = 4096;
    static constexpr unsigned compressThreshold = 0xF80;

    explicit Compressor(Writer& writer);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    void write(const void* data, unsigned n);
    void finalize();
    void compress();
    void flushBuffer();
    void resetCounters();

private:
    Writer& writer_;
    unsigned char input_[bufferSize];
    unsigned char output_[bufferSize];
    z_stream stream_;
    bool open_ = false;
};

#endif
