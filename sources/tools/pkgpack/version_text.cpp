/*
 * Parses a version text into a 32-bit word of four bytes, from the top major, minor, kind letter
 * and number, and accepts it only if versionString gives the same text back.
 */
#include "version_text.h"

#include <cstring>

#include <pkgstream/version.h>

// One byte-sized decimal field; leading zeros are caught by the final
// comparison with versionString.
static bool readField(const char*& p, uint32_t& value)
{
    if (*p < '0' || *p > '9')
        return false;
    value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + uint32_t(*p++ - '0');
        // Checked after each digit, so a long run of digits cannot overflow value: 255 passes, 256
        // stops here.
        if (value > 0xFF)
            return false;
    }
    return true;
}

std::optional<uint32_t> parseVersion(const std::string& text)
{
    static const struct { const char* suffix; uint32_t kind; } kinds[] = {
        {"alpha", 'a'}, {"beta", 'b'}, {"rc", 'c'},
    };
    const char* p = text.c_str();
    uint32_t major, minor, kind = 'f', number = 0;
    if (!readField(p, major) || *p++ != '.' || !readField(p, minor))
        return std::nullopt;
    if (*p == '.') {
        ++p;
        if (!readField(p, number))
            return std::nullopt;
    } else {
        for (const auto& k : kinds) {
            size_t length = strlen(k.suffix);
            if (strncmp(p, k.suffix, length) == 0) {
                p += length;
                kind = k.kind;
                // The number may be missing after a suffix: "2.5beta" keeps 0.
                if (*p && !readField(p, number))
                    return std::nullopt;
                break;
            }
        }
    }
    if (*p != '\0')
        return std::nullopt;
    // "2.5rc2" gives 0x02056302 and "2.5.11", with kind 'f', 0x0205660B.
    uint32_t word = major << 24 | minor << 16 | kind << 8 | number;
    if (text != versionString(word))
        return std::nullopt;
    return word;
}
