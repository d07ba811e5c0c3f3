/*
 * Pins the mapping between version text and the 32-bit version word: fixed pairs, a round trip
 * through versionString and parseVersion, and texts that must be refused. The top two bytes of a
 * word are major and minor; below them come a kind byte ('a', 'b', 'c' for rc, 'f' for a plain
 * version) and a number.
 */
#include <gtest/gtest.h>

#include <pkgstream/version.h>

#include "version_text.h"

namespace {

TEST(VersionText, ParsesEveryFormOfTheTextForm)
{
    // 2.5.11 is 0x02, 0x05, 'f' (0x66) and 11 (0x0B); without a third part the number is 0.
    const struct { const char* text; uint32_t word; } cases[] = {
        {"2.5.11", 0x0205660B}, {"2.5", 0x02056600},     {"2.5alpha3", 0x02056103},
        {"2.5alpha", 0x02056100}, {"2.5beta", 0x02056200}, {"2.5beta1", 0x02056201},
        {"2.5rc2", 0x02056302},  {"2.5rc", 0x02056300},   {"10.10.10", 0x0A0A660A},
        {"0.0.1", 0x00006601},   {"255.255.255", 0xFFFF66FF}, {"0.0", 0x00006600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto word = parseVersion(c.text);
        ASSERT_TRUE(word.has_value());
        EXPECT_EQ(*word, c.word);
    }
}

// Every version word with a known kind reads back from its own text.
TEST(VersionText, IsTheExactInverseOfVersionString)
{
    for (uint32_t kind : {'a', 'b', 'c', 'f'})
        for (uint32_t number = 0; number <= 255; number++)
            for (uint32_t majorMinor : {0x0000u, 0x0205u, 0xFF00u, 0x00FFu, 0x1234u}) {
                uint32_t word = majorMinor << 16 | kind << 8 | number;
                std::string text = versionString(word);
                auto parsed = parseVersion(text);
                ASSERT_TRUE(parsed.has_value()) << text;
                ASSERT_EQ(*parsed, word) << text;
            }
}

TEST(VersionText, RefusesTextsThatVersionStringNeverMakes)
{
    // A zero number is left out of the text, so 2.5.0 would be a second spelling of 2.5. Parts
    // above 255 don't fit their byte.
    for (const char* text : {"", "2", "2.", ".5", "2.5.", "2.5.0", "02.5", "2.05", "2.5.011", "2.5alpha0",
                             "2.5rc0", "2.5gamma", "2.5.1.1", "256.1", "2.256", "2.5.256", "2.5beta-1",
                             "2.5 ", " 2.5", "2.5x", "2.5alpha1x", "2,5", "v2.5", "2.5.1alpha"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseVersion(text).has_value());
    }
}

}  // namespace
