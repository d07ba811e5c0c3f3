#ifndef MKEXT2_DISK_FORMAT_H
#define MKEXT2_DISK_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "block_plan.h"
#include "layout.h"

// The on-disk records of the file system (revision 1, sparse_super,
// filetype; has_journal with a journal) and of its journal, encoded field
// by field into zeroed buffers.

constexpr uint32_t superblockOffset = 1024;
constexpr size_t superblockSize = 1024;
constexpr size_t descriptorSize = 32;
constexpr uint32_t rootInode = 2;
constexpr uint32_t journalInode = 8;
constexpr uint32_t lostFoundInode = 11;   // also the first inode not reserved
constexpr uint32_t lostFoundBytes = 16384;

// What the superblock records besides the layout.
struct SuperblockState {
    uint32_t freeBlocks = 0;
    uint32_t freeInodes = 0;
    uint32_t now = 0;
    uint8_t uuid[16] = {};
    uint8_t hashSeed[16] = {};
    const FileMap* journal = nullptr;   // the journal inode's map, if any
};

// The superblock copy kept in group.
void encodeSuperblock(const Layout& layout, const SuperblockState& state, uint32_t group, uint8_t* out);

struct GroupCounts {
    uint32_t freeBlocks = 0;
    uint32_t freeInodes = 0;
    uint32_t directories = 0;
};

void encodeGroupDescriptor(const Layout& layout, uint32_t group, const GroupCounts& counts, uint8_t* out);

struct InodeFields {
    uint16_t mode = 0;
    uint16_t links = 0;
    uint64_t size = 0;
    uint32_t time = 0;
    const FileMap* map = nullptr;
};

// Writes layout.inodeSize bytes.
void encodeInode(const Layout& layout, const InodeFields& fields, uint8_t* out);

// Directory blocks: the root (".", "..", "lost+found"), the first block of
// lost+found (".", "..") and the empty blocks it keeps for fsck.
void encodeRootDirectory(uint32_t blockSize, uint8_t* out);
void encodeLostFoundDirectory(uint32_t blockSize, uint8_t* out);
void encodeEmptyDirectoryBlock(uint32_t blockSize, uint8_t* out);

// The journal's superblock (version 2, empty), in its first block.
void encodeJournalSuperblock(const Layout& layout, const uint8_t uuid[16], uint8_t* out);

// Sets bits [from, to) of a bitmap.
void setBits(uint8_t* bitmap, uint32_t from, uint32_t to);

#endif
