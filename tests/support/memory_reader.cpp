/*
 * Feeds a GenericReader from a package built in memory, with at_ marking how far data_ has been
 * consumed.
 */
#include "test_support/memory_reader.h"

#include <cstring>

namespace test_support {

constexpr unsigned normalMagic = 0xBAD0F11E;

MemoryReader::MemoryReader(const std::vector<std::pair<unsigned, Bytes>>& sections)
    : GenericReader(normalMagic), data_(StreamBytes().package(sections, normalMagic).bytes)
{
    for (const auto& section : sections)
        accept(section.first);
}

MemoryReader::MemoryReader(unsigned type, const Bytes& payload)
    : MemoryReader(std::vector<std::pair<unsigned, Bytes>>{{type, payload}})
{
    next();
}

void MemoryReader::readData(void* buffer, unsigned n)
{
    // Comparing with the remainder avoids overflow in at_ + n. With 10 bytes and at_ at 8, n = 3
    // throws and at_ stays 8.
    if (n > data_.size() - at_)
        throw BadFile("read error");
    memcpy(buffer, data_.data() + at_, n);
    at_ += n;
}

void MemoryReader::seek(unsigned n)
{
    if (n > data_.size() - at_)
        throw BadFile("read error");
    at_ += n;
}

} // namespace test_support
