#ifndef MKEXT2_FORMATTER_H
#define MKEXT2_FORMATTER_H

#include <cstdint>
#include <vector>

#include "block_plan.h"
#include "disk_format.h"
#include "layout.h"

// Everything a new file system holds: planned from its layout (the root
// directory, lost+found with its spare blocks, the journal in the middle
// groups), then written to the device in one pass from front to back,
// every block that must be zero written as zeros, the primary superblock
// last so that an interrupted run leaves no file system behind.
class Formatter {
public:
    Formatter(const Layout& layout, const uint8_t uuid[16], const uint8_t hashSeed[16], uint32_t now);
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    // Places the files; false if they do not fit.
    bool plan();
    // Writes and syncs; 0 or an errno value.
    int write(int fd);

    uint32_t freeBlocks() const { return state_.freeBlocks; }
    uint32_t freeInodes() const { return state_.freeInodes; }
    const FileMap& journal() const { return journal_; }

private:
    void countGroups();
    void encodeTables();

    const Layout layout_;
    BlockPlan plan_;
    SuperblockState state_;
    FileMap root_, lostFound_, journal_;
    std::vector<GroupCounts> groups_;
    std::vector<uint8_t> descriptors_;
    std::vector<uint8_t> firstInodes_;   // the start of group 0's inode table
};

#endif
