/*
 * Lays out a new file system in memory and then writes it to a descriptor in one pass. plan() must
 * succeed before write(): it places the root directory, lost+found and the optional journal, then
 * derives the group counts and from them the descriptors and first inodes. write() goes through
 * the groups in ascending order, emitting metadata and then data, and puts the primary superblock
 * last.
 */
#include "formatter.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "disk_writer.h"

// BlockPlan keeps a reference to the layout it is given, so layout_ has to outlive plan_.
Formatter::Formatter(const Layout& layout, const uint8_t uuid[16], const uint8_t hashSeed[16], uint32_t now)
    : layout_(layout), plan_(layout_)
{
    memcpy(state_.uuid, uuid, 16);
    memcpy(state_.hashSeed, hashSeed, 16);
    state_.now = now;
}

bool Formatter::plan()
{
    const uint32_t size = layout_.blockSize;
    const uint32_t root = plan_.addContent();
    encodeRootDirectory(size, plan_.content(root));
    const uint32_t lostFound = plan_.addContent();
    encodeLostFoundDirectory(size, plan_.content(lostFound));
    const uint32_t empty = plan_.addContent();
    encodeEmptyDirectoryBlock(size, plan_.content(empty));

    // lost+found gets room for entries in advance, so that fsck can
    // reconnect files without allocating on a damaged disk; direct blocks only.
    const uint32_t lostFoundBlocks = lostFoundBytes / size < 12 ? lostFoundBytes / size : 12;
    // With 1024-byte blocks lost+found gets 12 blocks, with 4096-byte blocks 4. The first holds
    // the \"..\" entries, and the others all share the one empty block's contents.
    if (!plan_.addFile(1, root, root, root_) || !plan_.addFile(lostFoundBlocks, lostFound, empty, lostFound_))
        return false;

    if (layout_.journalBlocks > 0) {
        const uint32_t super = plan_.addContent();
        encodeJournalSuperblock(layout_, state_.uuid, plan_.content(super));
        // Middle of the disk, or as near it as there is room for the
        // journal and its mapping blocks.
        const uint64_t needed = layout_.journalBlocks + layout_.journalBlocks / (size / 4) + 3;
        uint32_t group = layout_.groupCount / 2;
        while (group > 0 && plan_.roomFrom(group) < needed)
            group--;
        plan_.moveTo(group);
        if (!plan_.addFile(layout_.journalBlocks, super, BlockPlan::zeros, journal_))
            return false;
        state_.journal = &journal_;
    }
    // The counts need every placement made, and the descriptors need the counts.
    countGroups();
    encodeTables();
    return true;
}

void Formatter::countGroups()
{
    groups_.assign(layout_.groupCount, GroupCounts());
    for (uint32_t g = 0; g < layout_.groupCount; g++) {
        groups_[g].freeBlocks = layout_.groupBlocks(g) - layout_.metadataBlocks(g);
        groups_[g].freeInodes = layout_.inodesPerGroup;
    }
    for (const BlockPlan::Placement& p : plan_.placements())
        groups_[layout_.groupOf(p.block)].freeBlocks--;
    // Inodes 1 to 11 count as used: the reserved ones and lost+found.
    groups_[0].freeInodes -= lostFoundInode;
    groups_[0].directories = 2;
    for (const GroupCounts& c : groups_) {
        // These add to what state_ already holds, so plan() is to run once per object.
        state_.freeBlocks += c.freeBlocks;
        state_.freeInodes += c.freeInodes;
    }
}

void Formatter::encodeTables()
{
    const uint32_t size = layout_.blockSize;
    descriptors_.assign(size_t(layout_.descriptorBlocks) * size, 0);
    for (uint32_t g = 0; g < layout_.groupCount; g++)
        encodeGroupDescriptor(layout_, g, groups_[g], &descriptors_[size_t(g) * descriptorSize]);

    const uint32_t inodeSize = layout_.inodeSize;
    // Rounded up to whole blocks: 11 inodes of 256 bytes are 2816 bytes, which become 3072 with
    // 1024-byte blocks.
    firstInodes_.assign((lostFoundInode * inodeSize + size - 1) / size * size, 0);
    // Three links: its own \".\" and \"..\", and the \"..\" of lost+found.
    InodeFields root{040755, 3, size, state_.now, &root_};
    encodeInode(layout_, root, &firstInodes_[(rootInode - 1) * inodeSize]);
    // usedBlocks equals the data blocks here because lost+found has no mapping blocks. The journal
    // has them, so its size comes from journalBlocks instead.
    InodeFields lostFound{040700, 2, uint64_t(lostFound_.usedBlocks) * size, state_.now, &lostFound_};
    encodeInode(layout_, lostFound, &firstInodes_[(lostFoundInode - 1) * inodeSize]);
    if (state_.journal) {
        InodeFields journal{0100600, 1, uint64_t(layout_.journalBlocks) * size, state_.now, &journal_};
        encodeInode(layout_, journal, &firstInodes_[(journalInode - 1) * inodeSize]);
    }
}

int Formatter::write(int fd)
{
    // 64 bits wide, so that block numbers multiplied by it do not wrap at 4 GiB.
    const uint64_t size = layout_.blockSize;
    const std::vector<BlockPlan::Placement>& placements = plan_.placements();
    std::vector<uint8_t> block(size);
    DiskWriter out(fd);
    size_t first = 0;
    for (uint32_t g = 0; g < layout_.groupCount; g++) {
        const uint32_t start = layout_.groupStart(g);
        size_t end = first;
        // Relies on placements being sorted by block: each group's share is the run from first to
        // end.
        while (end < placements.size() && layout_.groupOf(placements[end].block) == g)
            end++;

        if (layout_.hasSuperblock(g)) {
            if (g == 0) {
                out.zero(0, (start + 1) * size);   // boot block, and the superblock for now
            } else {
                memset(block.data(), 0, size);
                encodeSuperblock(layout_, state_, g, block.data());
                out.put(start * size, block.data(), size);
            }
            out.put((start + 1) * size, descriptors_.data(), descriptors_.size());
        }

        memset(block.data(), 0, size);
        setBits(block.data(), 0, layout_.metadataBlocks(g));
        for (size_t i = first; i < end; i++)
            setBits(block.data(), placements[i].block - start, placements[i].block - start + 1);
        // Bits past the end of a short group are marked used, so that no allocator hands out
        // blocks that do not exist.
        setBits(block.data(), layout_.groupBlocks(g), 8 * size);
        out.put(layout_.blockBitmap(g) * size, block.data(), size);

        memset(block.data(), 0, size);
        if (g == 0)
            setBits(block.data(), 0, lostFoundInode);
        setBits(block.data(), layout_.inodesPerGroup, 8 * size);
        out.put(layout_.inodeBitmap(g) * size, block.data(), size);

        uint64_t table = layout_.inodeTable(g) * size, tableBytes = layout_.inodeTableBlocks * size;
        if (g == 0) {
            // Only group 0 has inodes in use; the rest of its table, like the other tables, is
            // zeroed.
            out.put(table, firstInodes_.data(), firstInodes_.size());
            table += firstInodes_.size();
            tableBytes -= firstInodes_.size();
        }
        out.zero(table, tableBytes);

        for (size_t i = first; i < end; i++) {
            if (placements[i].content == BlockPlan::zeros)
                out.zero(placements[i].block * size, size);
            else
                out.put(placements[i].block * size, plan_.content(placements[i].content), size);
        }
        first = end;
    }
    if (int error = out.finish())
        return error;

    // Reached only when everything before was written without an error, so a failed pass never
    // gets a primary superblock. The small second writer covers just its 1024 bytes at offset
    // 1024, whatever the block size.
    DiskWriter last(fd, superblockSize);
    encodeSuperblock(layout_, state_, 0, block.data());
    last.put(superblockOffset, block.data(), superblockSize);
    if (int error = last.finish())
        return error;
    // Write errors the kernel has deferred can still surface here.
    return fsync(fd) == 0 ? 0 : errno;
}
