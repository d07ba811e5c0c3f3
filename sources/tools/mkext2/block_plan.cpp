/*
 * Hands out data blocks in ascending order and builds the block maps of files from them. addFile()
 * draws both data and mapping blocks through take(), which moves next_ past group metadata and
 * records a placement for each block. Block contents live in one growing vector and are named by
 * index, because adding contents can move the storage and invalidate earlier pointers.
 */
#include "block_plan.h"

#include "byte_order.h"

BlockPlan::BlockPlan(const Layout& layout) : layout_(layout), next_(layout.dataStart(0)) {}

uint32_t BlockPlan::addContent()
{
    contents_.resize(contents_.size() + layout_.blockSize);
    return uint32_t(contents_.size() / layout_.blockSize - 1);
}

void BlockPlan::moveTo(uint32_t group)
{
    if (next_ < layout_.dataStart(group))
        next_ = layout_.dataStart(group);
}

uint64_t BlockPlan::roomFrom(uint32_t group) const
{
    uint64_t room = 0;
    for (uint32_t g = group; g < layout_.groupCount; g++) {
        // Starts at next_ when that lies inside or beyond the group, so blocks already handed out
        // are not counted.
        uint32_t from = layout_.dataStart(g) > next_ ? layout_.dataStart(g) : next_;
        uint32_t end = layout_.groupStart(g) + layout_.groupBlocks(g);
        if (from < end)
            room += end - from;
    }
    return room;
}

bool BlockPlan::take(uint32_t content, uint32_t& block)
{
    if (next_ >= layout_.blocksCount)
        return false;
    moveTo(layout_.groupOf(next_));   // every group keeps data blocks after its metadata
    block = next_++;
    placements_.push_back({block, content});
    return true;
}

bool BlockPlan::takeMapBlock(uint32_t& content, uint32_t& block)
{
    content = addContent();
    return take(content, block);
}

bool BlockPlan::addFile(uint32_t count, uint32_t first, uint32_t rest, FileMap& map)
{
    const uint32_t perBlock = layout_.blockSize / 4;
    // With 1024-byte blocks perBlock is 256 and the limit is 12 + 256 + 65536 = 65804 blocks.
    // Failures further down leave the blocks taken so far in the plan.
    if (count > 12 + perBlock + uint64_t(perBlock) * perBlock)
        return false;
    const size_t before = placements_.size();
    map = FileMap();
    uint32_t indirect = 0, slot = 0, doubleIndirect = 0, block;
    for (uint32_t i = 0; i < count; i++) {
        // Each mapping block goes just before the first data block it maps.
        if (i == 12) {
            if (!takeMapBlock(indirect, map.block[12]))
                return false;
            slot = 0;
        } else if (i > 12 && (i - 12) % perBlock == 0) {
            // With perBlock 256, i = 268 gives j = 0 and also creates the double indirect block; i
            // = 524 gives j = 1.
            const uint32_t j = (i - 12) / perBlock - 1;
            if (j == 0 && !takeMapBlock(doubleIndirect, map.block[13]))
                return false;
            if (!takeMapBlock(indirect, block))
                return false;
            put32(content(doubleIndirect) + 4 * j, block);
            slot = 0;
        }
        if (!take(i == 0 ? first : rest, block))
            return false;
        if (i < 12)
            map.block[i] = block;
        else
            put32(content(indirect) + 4 * slot++, block);
    }
    map.usedBlocks = uint32_t(placements_.size() - before);
    return true;
}
