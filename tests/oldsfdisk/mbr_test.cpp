/*
 * Checks that a partition table is written into a boot sector byte for byte and read back
 * unchanged. writeTable() is run once over a patterned sector, to show what it keeps and what it
 * replaces, and once over a zeroed one, whose slots are then read through the other functions.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "mbr.h"

namespace {

// The pattern fills the table area as well, so unused slots come out as zeros only if writeTable()
// clears them.
std::vector<uint8_t> patternSector()
{
    std::vector<uint8_t> sector(sectorBytes);
    for (size_t i = 0; i < sector.size(); i++)
        sector[i] = uint8_t(i * 7 + 3);
    return sector;
}

TEST(WriteTable, EntriesSignatureAndBootCodeKept)
{
    std::vector<uint8_t> sector = patternSector();
    const std::vector<uint8_t> before = sector;
    PartitionTable table;
    table.slots[0] = {true, 0x83, 63, 10017};       // cylinders 0-9
    table.slots[2] = {false, 0x82, 10080, 1032192}; // cylinders 10-1033
    Geometry g;
    g.cylinders = 2000;
    writeTable(sector.data(), table, g);

    // The 446 bytes before the table include the disk identifier at 440, so that must survive as
    // well.
    EXPECT_EQ(memcmp(sector.data(), before.data(), 446), 0);
    // Four entries of 16 bytes and the signature. The third entry ends in cylinder 1033, beyond
    // the 1023 that CHS can hold, so its end bytes are saturated at 0x0f, 0xff, 0xff.
    const uint8_t expected[66] = {
        0x80, 0x01, 0x01, 0x00, 0x83, 0x0f, 0x3f, 0x09, 0x3f, 0x00, 0x00, 0x00, 0x21, 0x27, 0x00, 0x00,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0x00, 0x00, 0x01, 0x0a, 0x82, 0x0f, 0xff, 0xff, 0x60, 0x27, 0x00, 0x00, 0x00, 0xc0, 0x0f, 0x00,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0x55, 0xaa};
    EXPECT_EQ(memcmp(sector.data() + 446, expected, sizeof expected), 0);
}

TEST(ReadSlot, ReadsWhatWasWrittenAndOldEntries)
{
    std::vector<uint8_t> sector(sectorBytes, 0);
    EXPECT_FALSE(hasTableSignature(sector.data()));
    PartitionTable table;
    // 4096 + 0xfffff000 is exactly 2^32, so the partition ends on the last sector a 32-bit number
    // can address.
    table.slots[1] = {true, 0xef, 4096, 0xfffff000u};
    writeTable(sector.data(), table, Geometry());
    EXPECT_TRUE(hasTableSignature(sector.data()));
    Partition p = readSlot(sector.data(), 1);
    EXPECT_TRUE(p.bootable);
    EXPECT_EQ(p.type, 0xef);
    EXPECT_EQ(p.first, 4096u);
    EXPECT_EQ(p.count, 0xfffff000u);
    for (int slot : {0, 2, 3})
        EXPECT_FALSE(slotInUse(sector.data(), slot)) << slot;
    EXPECT_TRUE(slotInUse(sector.data(), 1));

    // Only 0x80 marks the boot partition; any non-zero byte makes a slot used.
    sector[446 + 48] = 0x81;
    EXPECT_FALSE(readSlot(sector.data(), 3).bootable);
    EXPECT_TRUE(slotInUse(sector.data(), 3));
    // The identifier is stored low byte first, so these bytes read as 0x12345678.
    memcpy(sector.data() + 440, "\x78\x56\x34\x12", 4);
    EXPECT_EQ(diskIdentifier(sector.data()), 0x12345678u);
}

} // namespace
