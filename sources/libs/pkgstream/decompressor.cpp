#include "decompressor.h"

#include <cstdio>
#include <cstring>

DecompressionError::DecompressionError(const char* zlibMessage) noexcept
{
    snprintf(text_, sizeof text_, "decompression error: %s", zlibMessage ? zlibMessage : "");
}

const char* DecompressionError::what() const noexcept
{
    return text_;
}

Decompressor::Decompressor(GenericReader& reader) : reader_(reader)
{
    memset(&stream_, 0, sizeof stream_);
    stream_.next_in = input_;
    stream_.avail_in = 0;
    if (inflateInit(&stream_) != Z_OK)
        throw DecompressionError(stream_.msg);
}

Decompressor::~Decompressor()
{
    inflateEnd(&stream_);
}

// Refill the output buffer; called only when all of it has been delivered.
// Inflate may take input without producing output (a block header, say):
// the buffer comes back empty only at the end of the data.
void Decompressor::decompress()
{
    stream_.avail_out = bufferSize;
    stream_.next_out = readPointer_ = output_;
    while (!ended_ && available() == 0 && inflateStep()) {
    }
}

// One inflate call, on the next piece of the section when the last one is
// used up; false when the section has nothing left to give.
bool Decompressor::inflateStep()
{
    if (stream_.avail_in == 0) {
        unsigned left = reader_.sectionLeft();
        if (left == 0)
            return false;
        unsigned n = left < bufferSize ? left : bufferSize;
        compressedTaken_ += n;
        stream_.next_in = input_;
        stream_.avail_in = n;
        reader_.read(input_, n);
    }
    int result = inflate(&stream_, Z_PARTIAL_FLUSH);
    if (result == Z_STREAM_END)
        ended_ = true;
    else if (result != Z_OK)
        throw DecompressionError(stream_.msg);
    return true;
}

// Once the zlib stream has ended, what is left of the section is no data:
// the reader passes over it when it moves on, wherever it begins.
bool Decompressor::hasMore()
{
    prime();
    if (!ended_ && reader_.sectionLeft() > 0)
        return true;
    return available() > 0;
}

void Decompressor::read(void* buffer, unsigned n)
{
    prime();
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        unsigned have = available();
        if (n < have) {
            memcpy(out, readPointer_, n);
            readPointer_ += n;
            return;
        }
        if (have == 0)
            throw BadFile("BadFile");
        memcpy(out, readPointer_, have);
        out += have;
        n -= have;
        readPointer_ += have;
        if (n >= bufferSize) {
            unsigned direct = inflateInto(out, n);
            out += direct;
            n -= direct;
        }
        decompress();
    }
}

// A large request with the output buffer empty: inflate straight into the
// caller's memory and spare the copy. Leaves the output buffer empty.
unsigned Decompressor::inflateInto(unsigned char* out, unsigned n)
{
    stream_.next_out = out;
    stream_.avail_out = n;
    while (stream_.avail_out > 0 && !ended_ && inflateStep()) {
    }
    unsigned delivered = n - stream_.avail_out;
    stream_.next_out = readPointer_ = output_;
    stream_.avail_out = bufferSize;
    return delivered;
}

void Decompressor::skip(unsigned n)
{
    prime();
    while (n > 0) {
        unsigned have = available();
        if (n < have) {
            readPointer_ += n;
            return;
        }
        if (have == 0)
            throw BadFile("BadFile");
        n -= have;
        readPointer_ += have;
        decompress();
    }
}

unsigned Decompressor::progress() const
{
    unsigned length = reader_.sectionLength();
    if (length == 0)
        return 0;
    return unsigned(uint64_t(compressedTaken_) * 100 / length);
}

unsigned Decompressor::compressedRead() const
{
    return compressedTaken_;
}

bool Decompressor::finished() const
{
    return ended_;
}
