/*
 * Turns a device size into the geometry the formatter works from. planLayout picks block size and
 * inode density by size, then has placeGroups derive the groups and inode tables, shortening the
 * file system until its last group can hold its own metadata and some data. Layout's address
 * methods compute from these fields, so the fields must be set before they are called.
 */
#include "layout.h"

namespace {

constexpr uint64_t MiB = 1 << 20;
constexpr uint32_t minimumInodesPerGroup = 16;   // 1..10 reserved, 11 lost+found, a few files
constexpr uint32_t minimumDataBlocks = 50;

bool isPowerOf(uint32_t n, uint32_t base)
{
    // n must not be 0, which would divide to 0 for ever; isSparseGroup answers groups 0 and 1
    // before it calls this.
    while (n % base == 0)
        n /= base;
    return n == 1;
}

uint64_t divideUp(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Fills in the groups and inodes for l.blocksCount.
void placeGroups(Layout& l)
{
    l.groupCount = uint32_t(divideUp(l.blocksCount - l.firstDataBlock, l.blocksPerGroup));
    l.descriptorBlocks = uint32_t(divideUp(uint64_t(l.groupCount) * 32, l.blockSize));

    // Whole inode-table blocks and whole bitmap bytes, room for the
    // reserved inodes and a few files, no more than one bitmap block counts.
    const uint32_t unit = l.blockSize / l.inodeSize < 8 ? 8 : l.blockSize / l.inodeSize;
    // 100 MiB in 1 KiB blocks: 102400 blocks make 13 groups and 25600 inodes, 1970 a group,
    // rounded up to 1976, whose table fills 494 blocks.
    uint64_t inodes = uint64_t(l.blocksCount) * l.blockSize / l.inodeRatio;
    uint64_t perGroup = divideUp(divideUp(inodes, l.groupCount), unit) * unit;
    if (perGroup < minimumInodesPerGroup)
        perGroup = minimumInodesPerGroup;
    if (perGroup > 8 * l.blockSize)
        perGroup = 8 * l.blockSize;
    l.inodesPerGroup = uint32_t(perGroup);
    l.inodeTableBlocks = uint32_t(perGroup * l.inodeSize / l.blockSize);
}

} // namespace

bool isSparseGroup(uint32_t group)
{
    return group <= 1 || isPowerOf(group, 3) || isPowerOf(group, 5) || isPowerOf(group, 7);
}

bool Layout::hasSuperblock(uint32_t group) const { return isSparseGroup(group); }

uint32_t Layout::groupBlocks(uint32_t group) const
{
    if (group + 1 < groupCount)
        return blocksPerGroup;
    return blocksCount - groupStart(group);
}

uint32_t defaultJournalBlocks(uint32_t blocksCount)
{
    if (blocksCount < 2048)
        return 0;
    if (blocksCount < 32768)
        return 1024;
    if (blocksCount < 256 * 1024)
        return 4096;
    if (blocksCount < 512 * 1024)
        return 8192;
    if (blocksCount < 1024 * 1024)
        return 16384;
    return 32768;
}

LayoutResult planLayout(uint64_t deviceBytes, bool journal, Layout& layout)
{
    Layout l;
    const bool small = deviceBytes < 512 * MiB;
    l.blockSize = small ? 1024 : 4096;
    // 256-byte inodes at every size: a 128-byte inode holds no time past
    // 2038-01-19, and routers run for decades.
    l.inodeSize = 256;
    l.inodeRatio = deviceBytes < 3 * MiB ? 8192 : small ? 4096 : 16384;
    l.firstDataBlock = small ? 1 : 0;
    l.blocksPerGroup = 8 * l.blockSize;

    const uint64_t blocks = deviceBytes / l.blockSize;
    if (blocks > UINT32_MAX)
        return LayoutResult::tooLarge;
    // Without a block past firstDataBlock, placeGroups would count 0 groups and divide by that.
    if (blocks <= l.firstDataBlock)
        return LayoutResult::tooSmall;
    l.blocksCount = uint32_t(blocks);
    for (;;) {
        placeGroups(l);
        const uint32_t last = l.groupCount - 1;
        if (l.groupBlocks(last) >= l.metadataBlocks(last) + minimumDataBlocks)
            break;
        if (last == 0)
            return LayoutResult::tooSmall;
        // Dropping the short group changes the inodes per group, so placeGroups starts afresh.
        // With 8293 blocks of 1 KiB, group 1 has 100 blocks but needs 264 for metadata and 50 for
        // data; blocksCount becomes 8193, one full group.
        l.blocksCount = l.groupStart(last);
    }
    l.reservedBlocks = uint32_t(uint64_t(l.blocksCount) * 5 / 100);
    l.journalBlocks = journal ? defaultJournalBlocks(l.blocksCount) : 0;
    layout = l;
    return LayoutResult::ok;
}
