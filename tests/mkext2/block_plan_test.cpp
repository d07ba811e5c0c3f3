// Files placed on the layout: direct, indirect and double indirect maps,
// never a block of metadata, and blocks handed out in ascending order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "block_plan.h"
#include "case_name.h"
#include "byte_order.h"
#include "layout.h"

namespace {

constexpr uint64_t MiB = 1 << 20;

// The file's data blocks in logical order, read through its map, and the
// mapping blocks met on the way.
std::vector<uint32_t> walk(const BlockPlan& plan, const FileMap& map, uint32_t count, uint32_t blockSize,
                           std::set<uint32_t>& mapping)
{
    // Placements tell which content goes to which block; this turns them into a lookup by block,
    // so that a mapping block's bytes can be found.
    std::map<uint32_t, uint32_t> contentOf;
    for (const BlockPlan::Placement& p : plan.placements())
        contentOf[p.block] = p.content;
    // A pointer takes 4 bytes, so a block of 1024 bytes maps 256 blocks and one of 4096 maps 1024.
    const uint32_t perBlock = blockSize / 4;
    std::vector<uint32_t> data;
    // Reads the first n pointers of a mapping block and notes the block as met. A block that was
    // never placed makes at() throw, which fails the test.
    auto pointers = [&](uint32_t block, uint32_t n) {
        mapping.insert(block);
        std::vector<uint32_t> out;
        const uint8_t* bytes = plan.content(contentOf.at(block));
        for (uint32_t i = 0; i < n; i++)
            out.push_back(get32(bytes + 4 * i));
        return out;
    };
    for (uint32_t i = 0; i < 12 && data.size() < count; i++)
        data.push_back(map.block[i]);
    if (data.size() < count) {
        // The range is worked out once, before the loop starts, so the growing data does not
        // change how many pointers are read.
        for (uint32_t b : pointers(map.block[12], std::min<uint32_t>(perBlock, count - uint32_t(data.size()))))
            data.push_back(b);
    }
    if (data.size() < count) {
        // Rounds up to whole indirect blocks. With 4096 blocks of 1024 bytes, 12 + 256 are mapped
        // already, 3828 are left, and they need 15 indirect blocks.
        const uint32_t left = count - uint32_t(data.size());
        for (uint32_t indirect : pointers(map.block[13], (left + perBlock - 1) / perBlock))
            for (uint32_t b : pointers(indirect, std::min<uint32_t>(perBlock, count - uint32_t(data.size()))))
                data.push_back(b);
    }
    return data;
}

struct FileCase {
    const char* name;
    uint64_t bytes;
    uint32_t startGroup;
    uint32_t count;
    uint32_t usedBlocks;   // data and mapping
    uint32_t firstBlock;
};

// Mapping blocks count as used: 4096 data blocks need one indirect block, one double indirect
// block and 15 blocks below it, hence 4096 + 17. The first block is the start group's first one
// past its metadata, 517 for group 0 at 64 MiB.
const FileCase fileCases[] = {
    {"one block", 64 * MiB, 0, 1, 1, 517},
    {"direct only", 64 * MiB, 0, 12, 12, 517},
    {"one indirect", 64 * MiB, 0, 13, 14, 517},
    {"full indirect", 64 * MiB, 0, 12 + 256, 12 + 256 + 1, 517},
    {"double indirect", 64 * MiB, 4, 4096, 4096 + 17, 33283},
    {"across a group with a superblock", 64 * MiB, 0, 8000, 8000 + 33, 517},
    {"across a group without one", 600 * MiB, 1, 40000, 40000 + 1 + 1 + 39, 33252},
};

class FilePlacement : public testing::TestWithParam<FileCase> {};

TEST_P(FilePlacement, MapsEveryBlockOutsideTheMetadata)
{
    const FileCase& c = GetParam();
    Layout l;
    ASSERT_EQ(planLayout(c.bytes, false, l), LayoutResult::ok);
    BlockPlan plan(l);
    // Two contents, so that the checks can tell the file's first block from all the others.
    const uint32_t first = plan.addContent(), rest = plan.addContent();
    plan.moveTo(c.startGroup);
    FileMap map;
    ASSERT_TRUE(plan.addFile(c.count, first, rest, map));
    EXPECT_EQ(map.usedBlocks, c.usedBlocks);
    EXPECT_EQ(map.block[0], c.firstBlock);

    const std::vector<BlockPlan::Placement>& placed = plan.placements();
    ASSERT_EQ(placed.size(), c.usedBlocks);
    // Strictly ascending blocks also rule out that one is handed out twice.
    for (size_t i = 0; i < placed.size(); i++) {
        const uint32_t b = placed[i].block, g = l.groupOf(b);
        ASSERT_GE(b, l.dataStart(g)) << "block " << b << " is metadata of group " << g;
        ASSERT_LT(b, l.blocksCount);
        ASSERT_TRUE(i == 0 || b > placed[i - 1].block) << "block " << b << " out of order";
    }

    std::set<uint32_t> mapping;
    const std::vector<uint32_t> data = walk(plan, map, c.count, l.blockSize, mapping);
    ASSERT_EQ(data.size(), c.count);
    // What the map reaches and what was placed must be equal in number, so no block is placed
    // without being mapped.
    EXPECT_EQ(mapping.size() + data.size(), placed.size());
    std::map<uint32_t, uint32_t> contentOf;
    for (const BlockPlan::Placement& p : placed)
        contentOf[p.block] = p.content;
    for (size_t i = 0; i < data.size(); i++) {
        ASSERT_EQ(contentOf.count(data[i]), 1u) << "logical block " << i << " maps to an unplaced block";
        ASSERT_EQ(mapping.count(data[i]), 0u);
        ASSERT_EQ(contentOf[data[i]], i == 0 ? first : rest) << "logical block " << i;
        ASSERT_TRUE(i == 0 || data[i] > data[i - 1]) << "logical block " << i << " goes back";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FilePlacement, testing::ValuesIn(fileCases), CaseName());

TEST(BlockPlan, GoesOnAfterTheLastFileAndNeverBack)
{
    Layout l;
    ASSERT_EQ(planLayout(64 * MiB, false, l), LayoutResult::ok);
    BlockPlan plan(l);
    const uint32_t content = plan.addContent();
    FileMap a, b, c;
    ASSERT_TRUE(plan.addFile(3, content, content, a));
    // Moving to a group already passed changes nothing: the next file follows right after the last
    // one.
    plan.moveTo(0);
    ASSERT_TRUE(plan.addFile(1, content, content, b));
    EXPECT_EQ(b.block[0], a.block[2] + 1);
    plan.moveTo(2);
    ASSERT_TRUE(plan.addFile(1, content, content, c));
    EXPECT_EQ(c.block[0], l.dataStart(2));
    EXPECT_EQ(plan.roomFrom(7), uint64_t(l.groupBlocks(7) - l.metadataBlocks(7)));
    // Group 2 has its first data block, 16899, taken and group 3 starts at 24577, so 7677 blocks
    // are left in group 2 on top of the room from group 3 on.
    EXPECT_EQ(plan.roomFrom(2), plan.roomFrom(3) + l.groupStart(3) - c.block[0] - 1);
}

TEST(BlockPlan, RefusesWhatDoesNotFit)
{
    Layout l;
    ASSERT_EQ(planLayout(1 * MiB, false, l), LayoutResult::ok);
    BlockPlan plan(l);
    FileMap map;
    const uint64_t free = plan.roomFrom(0);
    EXPECT_FALSE(plan.addFile(uint32_t(free), BlockPlan::zeros, BlockPlan::zeros, map));   // and its mapping blocks

    Layout big;
    ASSERT_EQ(planLayout(5ull << 30, false, big), LayoutResult::ok);
    BlockPlan bigPlan(big);
    // One block more than 12 direct, 1024 indirect and 1024 * 1024 double indirect pointers can
    // map. The device has 1310720 blocks, so it is the map that runs out and not the room, and the
    // refusal must come before anything is placed.
    EXPECT_FALSE(bigPlan.addFile(12 + 1024 + 1024 * 1024 + 1, BlockPlan::zeros, BlockPlan::zeros, map));
    EXPECT_TRUE(bigPlan.placements().empty());
}

} // namespace
