#ifndef PKGUNPACK_BUFFERREADER_H
#define PKGUNPACK_BUFFERREADER_H

#include <cstdint>
#include <memory>

#include <pkgstream/pkgstream.h>

#include "unique_fd.h"

// A package source that first takes the end of its file (the tail) into
// memory and then cuts the file on disk short by that much, so that the
// package's disk space is free before its own files are written. Bytes
// before the tail come from the file, bytes of the tail from memory.
// The file is consumed: afterwards it holds only what lay before the tail.
//
// Failures are BadFile "BadFile". Files of 4 GiB or more are refused
// (offsets are 32-bit).
class BufferReader : public GenericReader {
public:
    // A tail size that takes any file whole.
    static constexpr uint32_t wholeFile = UINT32_MAX;

    BufferReader(const char* path, uint32_t tailSize);

    void readData(void* buffer, unsigned n) override;
    void seek(unsigned n) override;
    ~BufferReader() override;

    uint32_t tailStart() const { return tailStart_; }
    uint32_t bufferSize() const { return bufferSize_; }

private:
    UniqueFd descriptor_;                  // its offset is position_ below tailStart_
    std::unique_ptr<unsigned char[]> tail_;
    uint32_t bufferSize_ = 0;
    uint32_t tailStart_ = 0;
    // Bytes delivered or passed over. 64-bit so that a seek far past the
    // end cannot wrap around into the file again.
    uint64_t position_ = 0;

    void readFromFile(unsigned char* buffer, uint32_t n);
};

#endif
