/*
 * Writes a package by leaving gaps for the headers and filling them once the lengths are known,
 * and deflates data through a pair of buffers. begin() leaves the gap of a section, preceded by
 * the package's own for the first one; end() fills in the section header and finalize() the
 * package header. Compressed bytes go out through Writer::writeData, so Compressor::finalize()
 * must run before the section's end(), which takes the length from the file position.
 */
#include "writer.h"

#include <cstring>

#include "bytes.h"

CompressionError::CompressionError(const char* zlibMessage) noexcept
{
    snprintf(text_, sizeof text_, "compression error: %s", zlibMessage ? zlibMessage : "");
}

const char* CompressionError::what() const noexcept
{
    return text_;
}

Writer::Writer(FILE* file, unsigned magic) : file_(file), magic_(magic) {}

void Writer::writeData(const void* data, unsigned n)
{
    // fwrite returns 0 for a size of 0 too, so an n of 0 would throw; flushBuffer() keeps empty
    // output away from here.
    if (fwrite(data, n, 1, file_) != 1)
        throw BadFile("write error");
}

// Headers are patched in place, so the file must seek. A stream that
// cannot (a pipe) is refused here rather than left as a damaged package.
long Writer::tell()
{
    long at = ftell(file_);
    if (at < 0)
        throw BadFile("write error");
    return at;
}

void Writer::moveTo(long at, int whence)
{
    if (fseek(file_, at, whence) != 0)
        throw BadFile("write error");
}

void Writer::writeMagic()
{
    packagePosition_ = tell();
    moveTo(8, SEEK_CUR);
}

void Writer::begin(unsigned short type)
{
    // A section header lies at least 8 bytes in, behind the package header, so 0 is free to mark
    // that no section was begun.
    if (sectionPosition_ == 0)
        writeMagic();
    sectionType_ = type;
    sectionPosition_ = tell();
    moveTo(6, SEEK_CUR);
}

// Length fields are 32-bit: a longer section or package cannot be framed.
static uint32_t lengthField(long length)
{
    if (length < 0 || uint64_t(length) > 0xFFFFFFFFu)
        throw BadFile("length over 4 GiB");
    return uint32_t(length);
}

void Writer::patchHeader(long at, const unsigned char* header, unsigned size)
{
    long here = tell();
    moveTo(at, SEEK_SET);
    writeData(header, size);
    moveTo(here, SEEK_SET);
}

void Writer::end()
{
    unsigned char header[6];
    put16(header, sectionType_);
    // A section begun at 8 with the file now at 114 has a payload of 114 - 8 - 6 = 100 bytes.
    put32(header + 2, lengthField(tell() - sectionPosition_ - 6));
    patchHeader(sectionPosition_, header, sizeof header);
}

void Writer::finalize()
{
    unsigned char header[8];
    put32(header, magic_);
    put32(header + 4, lengthField(tell() - packagePosition_ - 8));
    patchHeader(packagePosition_, header, sizeof header);
}

Compressor::Compressor(Writer& writer) : writer_(writer)
{
    memset(&stream_, 0, sizeof stream_);
    stream_.next_in = input_;
    stream_.avail_in = 0;
    resetCounters();
    if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw CompressionError(stream_.msg);
    open_ = true;
}

Compressor::~Compressor()
{
    if (open_)
        deflateEnd(&stream_);
}

void Compressor::resetCounters()
{
    stream_.next_out = output_;
    stream_.avail_out = bufferSize;
}

void Compressor::flushBuffer()
{
    unsigned produced = bufferSize - stream_.avail_out;
    if (produced > 0)
        writer_.writeData(output_, produced);
    resetCounters();
}

void Compressor::compress()
{
    while (stream_.avail_in != 0) {
        int result = deflate(&stream_, Z_NO_FLUSH);
        flushBuffer();
        if (result != Z_OK)
            throw CompressionError(stream_.msg);
    }
    // deflate moved next_in along; write() appends at input_ + avail_in, which is right only while
    // pending input begins at input_.
    stream_.next_in = input_;
}

void Compressor::write(const void* data, unsigned n)
{
    const unsigned char* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        unsigned room = bufferSize - stream_.avail_in;
        if (n < room) {
            memcpy(input_ + stream_.avail_in, in, n);
            stream_.avail_in += n;
            if (stream_.avail_in > compressThreshold)
                compress();
            return;
        }
        memcpy(input_ + stream_.avail_in, in, room);
        stream_.avail_in = bufferSize;
        in += room;
        n -= room;
        compress();
    }
}

void Compressor::finalize()
{
    flushBuffer();
    int result;
    // Z_OK means the output buffer filled up before the stream was complete, so it is emptied and
    // deflate called again.
    do {
        result = deflate(&stream_, Z_FINISH);
        flushBuffer();
    } while (result == Z_OK);
    if (result != Z_STREAM_END)
        throw CompressionError(stream_.msg);
    deflateEnd(&stream_);
    // Keeps the destructor from ending the stream twice; after a throw above, open_ stays true and
    // the destructor frees the state.
    open_ = false;
}
