// The geometry chosen for device sizes from the smallest accepted to
// several GiB: block size, groups, inodes, the dropped short last group,
// the journal's size, and the positions of each group's metadata.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "layout.h"

namespace {

// The type makes every product 64 bits wide; 5 * GiB would not fit in 32.
constexpr uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

// The rows are filled in by position, so the order of these fields is the order of the columns.
struct LayoutCase {
    const char* name;
    uint64_t bytes;
    bool journal;
    uint32_t blockSize, blocksCount, groupCount, inodesPerGroup, inodeSize, inodeTableBlocks,
        descriptorBlocks, reservedBlocks, journalBlocks;
};

// The columns hang together. At 64 MiB, 2048 inodes of 256 bytes fill 512 blocks of 1024, and 5
// percent of 65536 blocks, rounded down, are 3276 reserved. With 100 KiB past 8 MiB the device has
// 8292 blocks; group 0 ends at block 8192, and the 99 blocks after it are too few to keep, so the
// count is 8193. At 9 MiB the rest is 1023 blocks and stays as a second group.
const LayoutCase layoutCases[] = {
    {"smallest", 59 * KiB, false, 1024, 59, 1, 16, 256, 4, 1, 2, 0},
    {"floppy sized", 1 * MiB, false, 1024, 1024, 1, 128, 256, 32, 1, 51, 0},
    {"partial last block", 1 * MiB + 1000, false, 1024, 1024, 1, 128, 256, 32, 1, 51, 0},
    {"too small for a journal", 1 * MiB, true, 1024, 1024, 1, 128, 256, 32, 1, 51, 0},
    {"smallest journal", 2 * MiB, true, 1024, 2048, 1, 256, 256, 64, 1, 102, 1024},
    {"small", 8 * MiB, false, 1024, 8192, 1, 2048, 256, 512, 1, 409, 0},
    {"last group dropped", 8 * MiB + 100 * KiB, true, 1024, 8193, 1, 2048, 256, 512, 1, 409, 1024},
    {"short last group kept", 9 * MiB, false, 1024, 9216, 2, 1152, 256, 288, 1, 460, 0},
    {"small with journal", 64 * MiB, true, 1024, 65536, 8, 2048, 256, 512, 1, 3276, 4096},
    {"largest small", 511 * MiB, true, 1024, 523264, 64, 2048, 256, 512, 2, 26163, 8192},
    {"smallest default", 512 * MiB, false, 4096, 131072, 4, 8192, 256, 512, 1, 6553, 0},
    {"three block group dropped", 512 * MiB + 12 * KiB, true, 4096, 131072, 4, 8192, 256, 512, 1, 6553, 4096},
    {"default", 600 * MiB, true, 4096, 153600, 5, 7680, 256, 480, 1, 7680, 4096},
    {"three GiB", 3 * GiB, true, 4096, 786432, 24, 8192, 256, 512, 1, 39321, 16384},
    {"five GiB", 5 * GiB, true, 4096, 1310720, 40, 8192, 256, 512, 1, 65536, 32768},
};

class LayoutTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTable, MatchesTheHandWorkedGeometry)
{
    const LayoutCase& c = GetParam();
    Layout l;
    ASSERT_EQ(planLayout(c.bytes, c.journal, l), LayoutResult::ok);
    EXPECT_EQ(l.blockSize, c.blockSize);
    EXPECT_EQ(l.blocksCount, c.blocksCount);
    EXPECT_EQ(l.groupCount, c.groupCount);
    EXPECT_EQ(l.inodesPerGroup, c.inodesPerGroup);
    EXPECT_EQ(l.inodeSize, c.inodeSize);
    EXPECT_EQ(l.inodeTableBlocks, c.inodeTableBlocks);
    EXPECT_EQ(l.descriptorBlocks, c.descriptorBlocks);
    EXPECT_EQ(l.reservedBlocks, c.reservedBlocks);
    EXPECT_EQ(l.journalBlocks, c.journalBlocks);
    // With blocks of 1024 bytes the boot block fills block 0 and the groups start at block 1; a
    // larger block holds both the boot block and the superblock.
    EXPECT_EQ(l.firstDataBlock, c.blockSize == 1024 ? 1u : 0u);
    // A group's block bitmap is one block, and its bits, 8 for each byte, limit how many blocks
    // the group can have.
    EXPECT_EQ(l.blocksPerGroup, 8 * c.blockSize);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutTable, testing::ValuesIn(layoutCases), CaseName());

struct RefusedCase {
    const char* name;
    uint64_t bytes;
    LayoutResult result;
};

// One byte less than 59 KiB leaves 58 whole blocks. At the other end 16 TiB in blocks of 4096
// bytes are 2 to the power of 32 blocks, one more than a uint32_t holds.
const RefusedCase refusedCases[] = {
    {"empty", 0, LayoutResult::tooSmall},
    {"one block", 1024, LayoutResult::tooSmall},
    {"just below the smallest", 59 * KiB - 1, LayoutResult::tooSmall},
    {"more blocks than 32 bits count", 16 * 1024 * GiB, LayoutResult::tooLarge},
};

class RefusedTable : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTable, IsRefused)
{
    Layout l;
    EXPECT_EQ(planLayout(GetParam().bytes, true, l), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedTable, testing::ValuesIn(refusedCases), CaseName());

// Every size on a walk from the smallest to 8 GiB, in odd steps.
TEST(Layout, HoldsTogetherForEverySize)
{
    // Each size is about 5 percent above the last plus 4097 bytes, so the walk stays short and
    // meets sizes that are not whole blocks: 60416 is followed by 67533.
    for (uint64_t bytes = 59 * KiB; bytes < 8 * GiB; bytes = bytes * 21 / 20 + 4097) {
        for (bool journal : {false, true}) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, journal " << journal);
            Layout l;
            ASSERT_EQ(planLayout(bytes, journal, l), LayoutResult::ok);
            const uint64_t deviceBlocks = bytes / l.blockSize;
            ASSERT_LE(l.blocksCount, deviceBlocks);
            // Only a last group too short to keep is left out.
            ASSERT_LT(deviceBlocks - l.blocksCount, l.blocksPerGroup);
            // Rounds up, so a short last group counts: 9216 blocks less block 0 give 9215, which
            // is one group of 8192 and a second of 1023.
            ASSERT_EQ(l.groupCount, (l.blocksCount - l.firstDataBlock + l.blocksPerGroup - 1) / l.blocksPerGroup);
            // A group descriptor takes 32 bytes. The two checks together demand just enough blocks
            // and not one more: 64 groups need 2048 bytes, which is 2 blocks of 1024.
            ASSERT_GE(uint64_t(l.descriptorBlocks) * l.blockSize, l.groupCount * 32ull);
            ASSERT_LT(uint64_t(l.descriptorBlocks - 1) * l.blockSize, l.groupCount * 32ull);
            ASSERT_EQ(l.inodesPerGroup % 8, 0u);
            ASSERT_GE(l.inodesPerGroup, 16u);
            ASSERT_LE(l.inodesPerGroup, 8 * l.blockSize);
            // The inode count is such that the table ends exactly at a block's end.
            ASSERT_EQ(uint64_t(l.inodesPerGroup) * l.inodeSize, uint64_t(l.inodeTableBlocks) * l.blockSize);
            ASSERT_GE(uint64_t(l.inodesCount()), uint64_t(l.blocksCount) * l.blockSize / l.inodeRatio);
            for (uint32_t g = 0; g < l.groupCount; g++) {
                if (g + 1 < l.groupCount)
                    ASSERT_EQ(l.groupBlocks(g), l.blocksPerGroup);
                else
                    ASSERT_LE(l.groupBlocks(g), l.blocksPerGroup);
                // Every group must keep 50 blocks beyond its metadata. The smallest size just
                // does: 58 blocks in its only group, 8 of them metadata.
                ASSERT_GE(l.groupBlocks(g), l.metadataBlocks(g) + 50) << "group " << g;
            }
            // The last group ends where the file system ends.
            ASSERT_EQ(l.groupStart(l.groupCount - 1) + l.groupBlocks(l.groupCount - 1), l.blocksCount);
            ASSERT_EQ(l.journalBlocks, journal ? defaultJournalBlocks(l.blocksCount) : 0u);
            // The smallest journal reaches this limit: 1024 of 2048 blocks.
            ASSERT_LE(l.journalBlocks, l.blocksCount / 2);
        }
    }
}

TEST(Layout, PlacesEachGroupsMetadata)
{
    Layout l;
    ASSERT_EQ(planLayout(64 * MiB, false, l), LayoutResult::ok);
    struct Expected {
        uint32_t group, start, blockBitmap, inodeBitmap, inodeTable, dataStart;
    };
    // Groups 0, 1, 3, 5 and 7 start with a superblock and one descriptor block.
    const Expected expected[] = {
        {0, 1, 3, 4, 5, 517},
        {1, 8193, 8195, 8196, 8197, 8709},
        {2, 16385, 16385, 16386, 16387, 16899},
        {3, 24577, 24579, 24580, 24581, 25093},
        {7, 57345, 57347, 57348, 57349, 57861},
    };
    // Group 1 shows the order: superblock copy at 8193, descriptors at 8194, bitmaps at 8195 and
    // 8196, then 512 blocks of inode table up to 8708 and data from 8709. Group 2 has no copy, so
    // its block bitmap is its first block.
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.group);
        EXPECT_EQ(l.groupStart(e.group), e.start);
        EXPECT_EQ(l.blockBitmap(e.group), e.blockBitmap);
        EXPECT_EQ(l.inodeBitmap(e.group), e.inodeBitmap);
        EXPECT_EQ(l.inodeTable(e.group), e.inodeTable);
        EXPECT_EQ(l.dataStart(e.group), e.dataStart);
        EXPECT_EQ(l.groupOf(e.start), e.group);
        EXPECT_EQ(l.groupOf(e.start + 8191), e.group);
    }
    // The same Layout is planned anew, now with blocks of 4096 bytes and groups of 32768.
    ASSERT_EQ(planLayout(600 * MiB, false, l), LayoutResult::ok);
    EXPECT_EQ(l.blockBitmap(0), 2u);      // block 0: boot block and superblock
    EXPECT_EQ(l.blockBitmap(1), 32770u);
    EXPECT_EQ(l.blockBitmap(2), 65536u);
    // The last group takes the rest: 153600 - 4 * 32768.
    EXPECT_EQ(l.groupBlocks(4), 22528u);
}

TEST(Layout, KeepsSuperblockCopiesInSparseGroups)
{
    // Groups 0 and 1 and the powers of 3, 5 and 7 hold copies. The list below has multiples such
    // as 15, 45 and 245, which a test for mere divisibility would let through.
    for (uint32_t g : {0u, 1u, 3u, 5u, 7u, 9u, 25u, 27u, 49u, 81u, 125u, 243u, 343u, 625u, 2401u})
        EXPECT_TRUE(isSparseGroup(g)) << g;
    for (uint32_t g : {2u, 4u, 6u, 8u, 10u, 15u, 21u, 35u, 45u, 63u, 75u, 105u, 245u})
        EXPECT_FALSE(isSparseGroup(g)) << g;
}

TEST(Layout, SizesTheJournalByTheFileSystem)
{
    // The rows come in pairs on either side of each step, so a limit that is off by one block is
    // caught.
    const struct {
        uint32_t blocks, journal;
    } table[] = {
        {0, 0},          {2047, 0},        {2048, 1024},      {32767, 1024},     {32768, 4096},
        {262143, 4096},  {262144, 8192},   {524287, 8192},    {524288, 16384},   {1048575, 16384},
        {1048576, 32768}, {UINT32_MAX, 32768},
    };
    for (const auto& row : table)
        EXPECT_EQ(defaultJournalBlocks(row.blocks), row.journal) << row.blocks << " blocks";
}

} // namespace
