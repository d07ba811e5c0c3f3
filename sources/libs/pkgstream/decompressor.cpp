#include "decompressor.h"

#include <cstdio>
#include <cstring>

#include "inflate_engine.h"

DecompressionError::DecompressionError(const char* zlibMessage) noexcept
{
    snprintf(text_, sizeof text_, "decompression error: %s", zlibMessage ? zlibMessage : "");
}

const char* DecompressionError::what() const noexcept
{
    return text_;
}

bool Decompressor::has(Engine engine)
{
#ifdef PKGSTREAM_ISAL
    (void)engine;
    return true;
#else
    return engine == Engine::zlib;
#endif
}

Decompressor::Engine Decompressor::fastest()
{
    return has(Engine::isal) ? Engine::isal : Engine::zlib;
}

static std::unique_ptr<InflateEngine> makeEngine(Decompressor::Engine engine)
{
#ifdef PKGSTREAM_ISAL
    if (engine == Decompressor::Engine::isal)
        return makeIsalEngine();
#endif
    if (engine == Decompressor::Engine::zlib)
        return makeZlibEngine();
    throw DecompressionError("inflate engine not built in");
}

Decompressor::Decompressor(GenericReader& reader) : Decompressor(reader, fastest()) {}

Decompressor::Decompressor(GenericReader& reader, Engine engine)
    : reader_(reader), engine_(makeEngine(engine))
{
}

Decompressor::~Decompressor() = default;

// Refill the output buffer; called only when all of it has been delivered.
// Inflate may take input without producing output (a block header, say):
// the buffer comes back empty only at the end of the data.
void Decompressor::decompress()
{
    produced_ = readPointer_ = output_;
    unsigned n;
    while (!ended_ && available() == 0 && inflateStep(output_, bufferSize, n))
        produced_ += n;
}

// One inflate call, on the next piece of the section when the last one is
// used up; false when it made no progress: the section has nothing left
// to give and the engine holds nothing back.
bool Decompressor::inflateStep(unsigned char* out, unsigned n, unsigned& produced)
{
    if (inputLeft_ == 0 && reader_.sectionLeft() > 0) {
        unsigned left = reader_.sectionLeft();
        unsigned k = left < bufferSize ? left : bufferSize;
        compressedTaken_ += k;
        nextIn_ = input_;
        inputLeft_ = k;
        reader_.read(input_, k);
    }
    InflateEngine::Progress done = engine_->inflate(nextIn_, inputLeft_, out, n);
    nextIn_ += done.consumed;
    inputLeft_ -= done.consumed;
    ended_ = engine_->ended();
    produced = done.produced;
    return done.consumed > 0 || done.produced > 0;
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
    unsigned delivered = 0, produced;
    while (delivered < n && !ended_ && inflateStep(out + delivered, n - delivered, produced))
        delivered += produced;
    produced_ = readPointer_ = output_;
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
