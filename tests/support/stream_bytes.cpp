/*
 * Builds byte strings for tests by appending fields to bytes; each method returns the object, so
 * calls can be chained.
 */
#include "test_support/stream_bytes.h"

namespace test_support {

// Only the low 16 bits are kept: 0x12345 becomes 45 23.
StreamBytes& StreamBytes::u16(unsigned value)
{
    bytes.push_back((unsigned char)value);
    bytes.push_back((unsigned char)(value >> 8));
    return *this;
}

StreamBytes& StreamBytes::u32(uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back((unsigned char)(value >> (8 * i)));
    return *this;
}

// A name of 16 characters or more leaves no room for a terminating NUL.
StreamBytes& StreamBytes::name(const std::string& text)
{
    for (size_t i = 0; i < 16; i++)
        bytes.push_back(i < text.size() ? (unsigned char)text[i] : 0);
    return *this;
}

StreamBytes& StreamBytes::text(const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
}

StreamBytes& StreamBytes::raw(const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

StreamBytes& StreamBytes::section(unsigned type, const Bytes& payload)
{
    return u16(type).u32(uint32_t(payload.size())).raw(payload);
}

StreamBytes& StreamBytes::package(const std::vector<std::pair<unsigned, Bytes>>& sections, uint32_t magic)
{
    // The length precedes the sections, so they are assembled first. Payloads of 3 and 0 bytes,
    // each with a 6-byte header, give 15.
    StreamBytes body;
    for (const auto& [type, payload] : sections)
        body.section(type, payload);
    return u32(magic).u32(uint32_t(body.bytes.size())).raw(body.bytes);
}

} // namespace test_support
