#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

// What the fuzz targets of the installation protocol share: a broken
// invariant reported with its line before the crash that libFuzzer keeps,
// and the input read as a stream of bytes that gives zeros past its end.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void brokenInvariant(const char* file, const char* invariant, int line)
{
    fprintf(stderr, "%s:%d: broken: %s\n", file, line, invariant);
    abort();
}
#define check(invariant) ((invariant) ? void(0) : brokenInvariant(__FILE__, #invariant, __LINE__))

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    bool done() const { return at_ == end_; }
    unsigned peek() const { return done() ? 0 : *at_; }
    unsigned byte() { return done() ? 0 : *at_++; }
    unsigned u16()
    {
        unsigned low = byte();
        return low | byte() << 8;
    }
    // Up to n bytes: where they are, and how many there were.
    const uint8_t* take(unsigned& n)
    {
        if (n > size_t(end_ - at_))
            n = unsigned(end_ - at_);
        const uint8_t* start = at_;
        at_ += n;
        return start;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

#endif
