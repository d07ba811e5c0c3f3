/*
 * Turns the layout, counts and block maps into the bytes that ext2 and its journal keep on disk.
 * Each encoder clears its record first, so fields it does not mention are zero, and then stores
 * values at fixed offsets. File system fields go through put16 and put32, journal fields through
 * the big-endian put32be. The encoders do no I/O and check no sizes: the caller supplies a buffer
 * large enough for the record.
 */
#include "disk_format.h"

#include <cstring>

#include "byte_order.h"

namespace {

constexpr uint32_t compatHasJournal = 0x4;
constexpr uint32_t incompatFiletype = 0x2;
constexpr uint32_t roCompatSparseSuper = 0x1;
constexpr uint32_t signedDirectoryHash = 0x1;
constexpr uint8_t halfMd4Hash = 1;
constexpr uint8_t journalBackupIsBlocks = 1;
constexpr uint32_t extraInodeBytes = 32;   // what a 256-byte inode uses past 128
constexpr uint8_t typeDirectory = 2;

// One directory entry; returns its length.
uint32_t putEntry(uint8_t* p, uint32_t inode, uint32_t length, const char* name, uint8_t type)
{
    const size_t nameLength = strlen(name);
    put32(p, inode);
    put16(p + 4, length);
    p[6] = uint8_t(nameLength);
    p[7] = type;
    memcpy(p + 8, name, nameLength);
    return length;
}

} // namespace

void encodeSuperblock(const Layout& l, const SuperblockState& s, uint32_t group, uint8_t* p)
{
    memset(p, 0, superblockSize);
    put32(p + 0, l.inodesCount());
    put32(p + 4, l.blocksCount);
    put32(p + 8, l.reservedBlocks);
    put32(p + 12, s.freeBlocks);
    put32(p + 16, s.freeInodes);
    put32(p + 20, l.firstDataBlock);
    put32(p + 24, l.logBlockSize());
    put32(p + 28, l.logBlockSize());        // fragments are blocks
    put32(p + 32, l.blocksPerGroup);
    put32(p + 36, l.blocksPerGroup);
    put32(p + 40, l.inodesPerGroup);
    put32(p + 48, s.now);                   // last write
    put16(p + 54, 0xFFFF);                  // no check forced by mount count
    put16(p + 56, 0xEF53);
    put16(p + 58, 1);                       // cleanly unmounted
    put16(p + 60, 1);                       // on errors: continue
    put32(p + 64, s.now);                   // last check
    put32(p + 76, 1);                       // revision 1: dynamic inode sizes
    put32(p + 84, lostFoundInode);          // first inode not reserved
    put16(p + 88, l.inodeSize);
    // The only field that differs between the copies of one file system.
    put16(p + 90, group);
    // The three feature words differ in what a system that lacks a feature may do: ignore it
    // (compat), refuse to mount (incompat), or mount read-only (ro_compat).
    put32(p + 92, s.journal ? compatHasJournal : 0);
    put32(p + 96, incompatFiletype);
    put32(p + 100, roCompatSparseSuper);
    memcpy(p + 104, s.uuid, 16);
    memcpy(p + 236, s.hashSeed, 16);
    p[252] = halfMd4Hash;
    put32(p + 264, s.now);                  // made
    if (s.journal) {
        put32(p + 224, journalInode);
        // A copy of the journal inode's map, for fsck to rebuild it from.
        p[253] = journalBackupIsBlocks;
        for (int i = 0; i < 15; i++)
            put32(p + 268 + 4 * i, s.journal->block[i]);
        // Words 0 to 14 of the copy are the block pointers; word 16, at offset 332, is the
        // journal's size in bytes.
        put32(p + 268 + 4 * 16, l.journalBlocks * l.blockSize);
    }
    if (l.inodeSize > 128) {
        put16(p + 348, extraInodeBytes);
        put16(p + 350, extraInodeBytes);
    }
    put32(p + 352, signedDirectoryHash);    // char is signed on the PC
}

void encodeGroupDescriptor(const Layout& l, uint32_t group, const GroupCounts& c, uint8_t* p)
{
    memset(p, 0, descriptorSize);
    put32(p + 0, l.blockBitmap(group));
    put32(p + 4, l.inodeBitmap(group));
    put32(p + 8, l.inodeTable(group));
    put16(p + 12, c.freeBlocks);
    put16(p + 14, c.freeInodes);
    put16(p + 16, c.directories);
}

void encodeInode(const Layout& l, const InodeFields& f, uint8_t* p)
{
    memset(p, 0, l.inodeSize);
    put16(p + 0, f.mode);
    put32(p + 4, uint32_t(f.size));
    put32(p + 8, f.time);
    put32(p + 12, f.time);
    put32(p + 16, f.time);
    put16(p + 26, f.links);
    // Inodes count space in 512-byte units, mapping blocks included: 5 used blocks of 4096 bytes
    // are stored as 40.
    put32(p + 28, f.map->usedBlocks * (l.blockSize / 512));
    for (int i = 0; i < 15; i++)
        put32(p + 40 + 4 * i, f.map->block[i]);
    // Upper half of the size, nonzero only from 4 GiB on.
    put32(p + 108, uint32_t(f.size >> 32));
    if (l.inodeSize > 128) {
        put16(p + 128, extraInodeBytes);
        put32(p + 144, f.time);             // creation time
    }
}

void encodeRootDirectory(uint32_t blockSize, uint8_t* p)
{
    memset(p, 0, blockSize);
    p += putEntry(p, rootInode, 12, ".", typeDirectory);
    p += putEntry(p, rootInode, 12, "..", typeDirectory);
    // The last entry has to reach the end of the block, since readers walk from entry to entry by
    // length. With 4096-byte blocks it is 4072 bytes long.
    putEntry(p, lostFoundInode, blockSize - 24, "lost+found", typeDirectory);
}

void encodeLostFoundDirectory(uint32_t blockSize, uint8_t* p)
{
    memset(p, 0, blockSize);
    p += putEntry(p, lostFoundInode, 12, ".", typeDirectory);
    putEntry(p, rootInode, blockSize - 12, "..", typeDirectory);
}

void encodeEmptyDirectoryBlock(uint32_t blockSize, uint8_t* p)
{
    memset(p, 0, blockSize);
    // Inode 0 marks an unused entry. It still needs a length spanning the block, because a length
    // of zero would stop any walk through the directory.
    put16(p + 4, blockSize);
}

void encodeJournalSuperblock(const Layout& l, const uint8_t uuid[16], uint8_t* p)
{
    memset(p, 0, l.blockSize);
    put32be(p + 0, 0xC03B3998);             // magic
    put32be(p + 4, 4);                      // superblock, version 2
    put32be(p + 12, l.blockSize);
    put32be(p + 16, l.journalBlocks);
    // Block 0 of the journal is this superblock, so the log begins at block 1. The start field at
    // offset 28 stays zero, which tells the journal code that there is nothing to replay.
    put32be(p + 20, 1);                     // first log block
    put32be(p + 24, 1);                     // first transaction expected
    memcpy(p + 48, uuid, 16);
    put32be(p + 64, 1);                     // one file system uses it
}

void setBits(uint8_t* bitmap, uint32_t from, uint32_t to)
{
    // Bit 0 is the lowest bit of the first byte: from 3 to 5 sets bits 3 and 4, the value 0x18.
    // Bits already set stay set, and an empty range changes nothing.
    for (uint32_t bit = from; bit < to; bit++)
        bitmap[bit / 8] |= uint8_t(1 << (bit % 8));
}
