#ifndef PKGPACK_NUMBERS_H
#define PKGPACK_NUMBERS_H

#include <cstdint>
#include <optional>
#include <string_view>

// A plain decimal number of at most max: digits only, no sign, no spaces.
std::optional<uint64_t> parseDecimal(std::string_view text, uint64_t max);

#endif
