#ifndef MKEXT2_LAYOUT_H
#define MKEXT2_LAYOUT_H

#include <cstdint>

// The geometry of a new file system: block size, groups, inodes and where
// each group keeps its metadata. Every group starts with (if it holds a
// superblock copy) the superblock and the descriptor table, then the block
// bitmap, the inode bitmap and the inode table; its data blocks follow.
struct Layout {
    uint32_t blockSize = 0;        // 1024 or 4096
    uint32_t blocksCount = 0;      // what the file system covers
    uint32_t firstDataBlock = 0;   // 1 with 1 KiB blocks: block 0 is the boot block
    uint32_t blocksPerGroup = 0;
    uint32_t groupCount = 0;
    uint32_t inodesPerGroup = 0;
    uint32_t inodeSize = 0;        // 256 bytes: room for times past 2038
    uint32_t inodeRatio = 0;       // bytes of file system per inode
    uint32_t inodeTableBlocks = 0; // per group
    uint32_t descriptorBlocks = 0;
    uint32_t reservedBlocks = 0;   // for root: 5 %
    uint32_t journalBlocks = 0;    // 0: no journal

    uint32_t logBlockSize() const { return blockSize == 1024 ? 0 : 2; }
    uint32_t inodesCount() const { return inodesPerGroup * groupCount; }
    bool hasSuperblock(uint32_t group) const;
    uint32_t groupStart(uint32_t group) const { return firstDataBlock + group * blocksPerGroup; }
    uint32_t groupBlocks(uint32_t group) const;
    uint32_t metadataBlocks(uint32_t group) const { return dataStart(group) - groupStart(group); }
    uint32_t blockBitmap(uint32_t group) const
    {
        return groupStart(group) + (hasSuperblock(group) ? 1 + descriptorBlocks : 0);
    }
    uint32_t inodeBitmap(uint32_t group) const { return blockBitmap(group) + 1; }
    uint32_t inodeTable(uint32_t group) const { return blockBitmap(group) + 2; }
    uint32_t dataStart(uint32_t group) const { return inodeTable(group) + inodeTableBlocks; }
    uint32_t groupOf(uint32_t block) const { return (block - firstDataBlock) / blocksPerGroup; }
};

enum class LayoutResult { ok, tooSmall, tooLarge };

// Plans a file system for a device of deviceBytes: 1 KiB blocks below
// 512 MiB, 4 KiB from there; one inode per 8 KiB below 3 MiB, per 4 KiB
// below 512 MiB, per 16 KiB above; a last group too short for its own
// metadata and 50 data blocks is left out.
LayoutResult planLayout(uint64_t deviceBytes, bool journal, Layout& layout);

// Groups 0, 1 and the powers of 3, 5 and 7 keep superblock copies.
bool isSparseGroup(uint32_t group);

// The journal's size for a file system of blocksCount blocks; 0 below
// 2048 blocks, where 1024 journal blocks would take half of it.
uint32_t defaultJournalBlocks(uint32_t blocksCount);

#endif
