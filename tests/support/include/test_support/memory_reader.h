#ifndef TEST_SUPPORT_MEMORY_READER_H
#define TEST_SUPPORT_MEMORY_READER_H

#include <utility>
#include <vector>

#include <pkgstream/reader.h>

#include "test_support/stream_bytes.h"

namespace test_support {

// A GenericReader over one package held in memory, with the given
// sections; every type given is accepted.
class MemoryReader : public GenericReader {
public:
    explicit MemoryReader(const std::vector<std::pair<unsigned, Bytes>>& sections);
    // One section of the given type, already made current.
    MemoryReader(unsigned type, const Bytes& payload);

    void readData(void* buffer, unsigned n) override;
    void seek(unsigned n) override;

private:
    Bytes data_;
    size_t at_ = 0;
};

} // namespace test_support

#endif
