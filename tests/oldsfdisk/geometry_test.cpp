/*
 * Checks the choice of disk translation and the packing of sector numbers into three-byte CHS
 * addresses. The first test builds an identity block from each row and compares the geometry
 * ideGeometry() derives from it and the disk size. The second feeds sector numbers to chsBytes(),
 * mainly around the points where a field rolls over or reaches its limit.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "geometry.h"

namespace {

// Rows fill this by position, so the order of the fields matters. The test spreads them to their
// places in the 256-word block.
struct IdentityWords {
    uint16_t defaultHeads, defaultSectors;   // words 3 and 6
    bool currentValid;                       // word 53 bit 0
    uint16_t currentHeads, currentSectors;   // words 55 and 56
};

TEST(IdeGeometry, TranslationAndCylinders)
{
    // Sectors of 512 bytes in one MiB.
    const uint64_t mib = 2048;
    struct Case {
        const char* what;
        bool identified;
        IdentityWords words;
        uint64_t diskSectors;
        // Cylinders are rounded down: 64 MiB is 131072 sectors, which gives 130 cylinders of 16 *
        // 63 = 1008 sectors but 138 of 15 * 63 = 945.
        uint32_t heads, sectors, cylinders;
    } cases[] = {
        {"no identity, 64 MiB", false, {}, 64 * mib, 16, 63, 130},
        {"no identity, 600 MiB", false, {}, 600 * mib, 16, 63, 1219},
        {"less than a cylinder", false, {}, 1007, 16, 63, 0},
        {"exactly one cylinder", false, {}, 1008, 16, 63, 1},
        {"the table's reach, 2^32 sectors", false, {}, uint64_t(1) << 32, 16, 63, 4260880},
        {"3 TiB counts as its first 2 TiB", false, {}, uint64_t(3) << 31, 16, 63, 4260880},
        {"current translation wins", true, {16, 63, true, 15, 63}, 64 * mib, 15, 63, 138},
        {"default translation when current is not valid", true, {16, 63, false, 15, 63}, 64 * mib, 16, 63, 130},
        {"an old small drive", true, {5, 17, true, 5, 17}, 40 * mib, 5, 17, 963},
        {"current beyond 16 heads: the default one", true, {16, 63, true, 255, 63}, 64 * mib, 16, 63, 130},
        {"nothing usable: 16 and 63", true, {0, 0, true, 0, 0}, 64 * mib, 16, 63, 130},
        {"sectors beyond 63: 16 and 63", true, {16, 64, false, 0, 0}, 64 * mib, 16, 63, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t identity[256];
        memset(identity, 0, sizeof identity);
        identity[3] = c.words.defaultHeads;
        identity[6] = c.words.defaultSectors;
        // 7 and 6 differ only in bit 0. The other bits stay set in both, so a check for a non-zero
        // word would wrongly accept the current translation.
        identity[53] = c.words.currentValid ? 7 : 6;
        identity[55] = c.words.currentHeads;
        identity[56] = c.words.currentSectors;
        // A null pointer stands for a drive without identity data; the result then rests on the
        // disk size alone.
        Geometry g = ideGeometry(c.identified ? identity : nullptr, c.diskSectors);
        EXPECT_EQ(g.heads, c.heads);
        EXPECT_EQ(g.sectors, c.sectors);
        EXPECT_EQ(g.cylinders, c.cylinders);
        // Holds for the 3 TiB row too: its cylinders are counted only up to the table's reach.
        EXPECT_LE(g.usableSectors(), tableSectorLimit);
    }
}

TEST(ChsBytes, EncodesAndSaturates)
{
    struct Case {
        uint32_t lba;
        // Sectors count from 1 in the low six bits, and the top two bits carry cylinder bits 8 and
        // 9. Sector 1007 is head 15, sector 63, since 1007 = 15 * 63 + 62.
        uint8_t head, sectorAndHigh, cylinderLow;
    } cases[] = {
        {0, 0, 0x01, 0x00},
        {62, 0, 0x3f, 0x00},
        {63, 1, 0x01, 0x00},
        {1007, 15, 0x3f, 0x00},
        {1008, 0, 0x01, 0x01},
        {256 * 1008, 0, 0x41, 0x00},            // cylinder 256: bit 8 in the sector byte
        {1024 * 1008 - 1, 15, 0xff, 0xff},      // the last sector of cylinder 1023
        {1024 * 1008, 15, 0xff, 0xff},          // cylinder 1024: saturated at 1023/15/63
        {0xffffffffu, 15, 0xff, 0xff},
    };
    Geometry g;   // 16 heads, 63 sectors
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        uint8_t out[3];
        chsBytes(g, c.lba, out);
        EXPECT_EQ(out[0], c.head);
        EXPECT_EQ(out[1], c.sectorAndHigh);
        EXPECT_EQ(out[2], c.cylinderLow);
    }
    // Another translation saturates at its own last head and sector.
    g.heads = 5;
    g.sectors = 17;
    uint8_t out[3];
    // 1024 * 85 is the first sector of cylinder 1024, one too many for ten bits. The result is
    // head 4 and sector 17 (0x11) with both high cylinder bits set, 0x11 + 0xc0 = 0xd1.
    chsBytes(g, 1024 * 85, out);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 0xd1);
    EXPECT_EQ(out[2], 0xff);
}

} // namespace
