#ifndef TEST_SUPPORT_STREAM_BYTES_H
#define TEST_SUPPORT_STREAM_BYTES_H

// Stream bytes written out one field at a time from the format tables:
// little-endian numbers, NUL-padded names, sections and package headers.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

struct StreamBytes {
    Bytes bytes;

    StreamBytes& u16(unsigned value);
    StreamBytes& u32(uint32_t value);
    // A 16-byte NUL-padded name; a longer text is cut to 16.
    StreamBytes& name(const std::string& text);
    StreamBytes& text(const std::string& text);
    StreamBytes& raw(const Bytes& more);
    StreamBytes& section(unsigned type, const Bytes& payload);
    // A package header whose length is the sum of the sections given.
    StreamBytes& package(const std::vector<std::pair<unsigned, Bytes>>& sections, uint32_t magic = 0xBAD0F11E);
};

} // namespace test_support

#endif
