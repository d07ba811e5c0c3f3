#ifndef MKEXT2_BLOCK_PLAN_H
#define MKEXT2_BLOCK_PLAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layout.h"

// A file's block map as its inode keeps it: 12 direct pointers, then an
// indirect and a double indirect block (enough for any journal made here).
struct FileMap {
    uint32_t block[15] = {};
    uint32_t usedBlocks = 0;   // data and mapping blocks
};

// Where the blocks of the new files go and what they hold. Blocks are
// handed out in ascending order from a group's data area on, stepping over
// the metadata of every group passed, so the placements come out sorted
// and the whole disk can be written in one pass.
class BlockPlan {
public:
    static constexpr uint32_t zeros = UINT32_MAX;   // a block of zeros
    struct Placement {
        uint32_t block;
        uint32_t content;   // index of its contents, or zeros
    };

    explicit BlockPlan(const Layout& layout);

    // A new block of contents, zeroed, for the caller to fill in.
    uint32_t addContent();
    uint8_t* content(uint32_t index) { return &contents_[size_t(index) * layout_.blockSize]; }
    const uint8_t* content(uint32_t index) const { return &contents_[size_t(index) * layout_.blockSize]; }

    // Goes on from the data area of group (never back).
    void moveTo(uint32_t group);
    // Free data blocks from group to the end, counted from where
    // moveTo(group) would go on.
    uint64_t roomFrom(uint32_t group) const;

    // Places a file of count data blocks, the first holding contents
    // first and the others rest, with its mapping blocks; false when the
    // file system has no room left or the file is too big to map.
    bool addFile(uint32_t count, uint32_t first, uint32_t rest, FileMap& map);

    const std::vector<Placement>& placements() const { return placements_; }

private:
    bool take(uint32_t content, uint32_t& block);
    bool takeMapBlock(uint32_t& content, uint32_t& block);

    const Layout& layout_;
    uint32_t next_;
    std::vector<uint8_t> contents_;
    std::vector<Placement> placements_;
};

#endif
