#ifndef PKGSTREAM_READER_H
#define PKGSTREAM_READER_H

#include <cstdint>
#include <cstdio>

#include "badfile.h"

// Walks a package stream section by section over a forward-only byte
// source. Subclasses supply the two primitives: deliver exactly n bytes,
// or pass over n bytes.
//
// Stream layout (little-endian, unaligned):
//   package: u32 magic, u32 length, then sections up to exactly length
//   section: u16 type, u32 payload length, payload
class GenericReader {
public:
    static constexpr unsigned maxAccepted = 20;

    explicit GenericReader(unsigned magic);
    GenericReader(const GenericReader&) = delete;
    GenericReader& operator=(const GenericReader&) = delete;

    // The virtual operations in their slot order, which programs built
    // against this interface rely on: readData, seek, then the destructor.
    virtual void readData(void* buffer, unsigned n) = 0;
    virtual void seek(unsigned n) = 0;
    virtual ~GenericReader();

    void accept(unsigned type);
    bool canAccept(unsigned type) const;

    void readMagic();
    void next();
    void read(void* buffer, unsigned n);
    void skip(unsigned n);
    bool nextPackage();

    // Out of line like every operation of the library, so that the shared
    // library exports them all.
    unsigned sectionType() const;
    unsigned sectionLength() const;
    unsigned sectionLeft() const;

private:
    // Offsets are kept in 64 bits: a stream of several packages may pass
    // 4 GiB even though each package and each length field is 32-bit.
    uint64_t packageStart_ = 0;    // stream offset of the package header
    uint64_t headerOffset_ = 0;    // offset of the current (or first) section header
    uint64_t position_ = 0;        // bytes consumed from the source
    unsigned packageLength_ = 0;
    unsigned sectionType_ = 0;     // 0: no current section
    unsigned sectionLength_ = 0;
    unsigned sectionLeft_ = 0;
    unsigned accepted_[maxAccepted];
    unsigned acceptedCount_ = 0;
    unsigned magic_;
    // Explicit marks rather than zeros taken from the stream: a package of
    // length 0 or a section of type 0 in hostile input must not be
    // mistaken for "no header read" or "no current section".
    bool havePackage_ = false;
    bool haveSection_ = false;

    uint64_t packageEnd() const { return packageStart_ + 8 + packageLength_; }
};

// A GenericReader over a stdio stream, which the caller opens and closes.
class Reader : public GenericReader {
public:
    Reader(FILE* file, unsigned magic);

    void readData(void* buffer, unsigned n) override;
    void seek(unsigned n) override;

private:
    FILE* file_;
};

#endif
