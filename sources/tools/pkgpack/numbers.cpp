/*
 * Reads plain decimal digits up to a limit; signs, blanks and empty text give no value.
 */
#include "numbers.h"

std::optional<uint64_t> parseDecimal(std::string_view text, uint64_t max)
{
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        unsigned digit = unsigned(c - '0');
        // Tested before multiplying, so value cannot overflow. With max 64, "65" is refused
        // because 6 > (64 - 5) / 10 = 5.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}
