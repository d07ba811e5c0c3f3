/*
 * Checks the parts that spread a package over floppies: the 32-byte header against spelled-out
 * bytes, the sizes computed from a layout, file names, block checksums and the rebuilding of a
 * lost block. Layouts come from shippedLayout, with or without a parity block, and the size
 * functions are asked from there. Most numbers sit right at a limit, so that an error of one byte
 * changes the result.
 */
#include <gtest/gtest.h>

#include <vector>
#include <zlib.h>

#include <pkgformat/floppy_part.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Part 1 of the shipped set, field by field from the format table.
TEST(FloppyPart, HeaderHasTheFormatsLayout)
{
    // The layout supplies block size 4096, 16 blocks a group and 1 parity block, and the four
    // fields below describe this part. Numbers are stored low byte first: 1309440 is 0x13FB00 and
    // appears as 00 FB 13 00.
    PartHeader header = shippedLayout(true);
    header.dataBytes = 1309440;
    header.totalBytes = 6962606;
    header.partNumber = 1;
    header.partCount = 6;
    unsigned char raw[partHeaderSize];
    encodePartHeader(header, raw);
    const Bytes expected = {0x99, 0x72, 0x84, 0x72, 0x00, 0xFB, 0x13, 0x00, 0xAE, 0x3D, 0x6A, 0x00, 0x01, 0x00, 0x06, 0x00,
                            0x00, 0x10, 0x10, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(raw, raw + sizeof raw), expected);
    EXPECT_EQ(decodePartHeader(raw), header);
}

// The shipped set's arithmetic: full parts of 20 groups in files of
// 1310752 bytes, a last part of 7 groups in 458784 bytes; with parity,
// 20 groups carry 1227600 bytes; 22 groups are the most a floppy holds.
TEST(FloppyPart, GroupArithmetic)
{
    const PartHeader plain = shippedLayout(false);
    const PartHeader parity = shippedLayout(true);
    // A group is 16 blocks of 4096 bytes, and a block carries 4092 bytes of data. That makes 16 *
    // 4092 = 65472 bytes a group, or 15 * 4092 = 61380 with parity. A file is 32 + groups * 65536
    // bytes, so one byte past a full group costs another 65536.
    struct {
        const PartHeader& layout;
        uint64_t bytes, groups, fileBytes;
    } cases[] = {
        {plain, 1309440, 20, 1310752}, {plain, 415406, 7, 458784},  {plain, 1, 1, 32 + 65536},
        {plain, 0, 0, 32},             {plain, 65472, 1, 65568},    {plain, 65473, 2, 131104},
        {parity, 1227600, 20, 1310752}, {parity, 61380, 1, 65568}, {parity, 61381, 2, 131104},
        {plain, 1440384, 22, 1441824},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.layout.groupsFor(c.bytes), c.groups) << c.bytes;
        EXPECT_EQ(c.layout.fileBytesFor(c.bytes), c.fileBytes) << c.bytes;
    }
    EXPECT_EQ(floppyFileCapacity, 1457664u);
    // 1440384 is 22 * 65472. One byte more needs a 23rd group and 1507360 bytes, beyond the
    // capacity.
    EXPECT_LE(plain.fileBytesFor(1440384), floppyFileCapacity);
    EXPECT_GT(plain.fileBytesFor(1440385), floppyFileCapacity);
}

TEST(FloppyPart, HeadersThatDescribeNoData)
{
    // A block must exceed 4 bytes, since 5 leaves a single byte for data, and a group must have
    // more blocks than parity blocks.
    struct {
        unsigned blockSize, groupBlocks, parityBlocks;
        bool describes;
    } cases[] = {{4096, 16, 0, true}, {4096, 16, 1, true}, {5, 1, 0, true}, {4, 16, 0, false},
                 {0, 16, 0, false},   {4096, 1, 1, false}, {4096, 0, 0, false}, {4096, 2, 3, false}};
    for (const auto& c : cases) {
        PartHeader header;
        header.blockSize = uint16_t(c.blockSize);
        header.groupBlocks = uint16_t(c.groupBlocks);
        header.parityBlocks = uint16_t(c.parityBlocks);
        EXPECT_EQ(header.describesData(), c.describes) << c.blockSize << " " << c.groupBlocks << " " << c.parityBlocks;
    }
}

TEST(FloppyPart, NamesAndCrc)
{
    EXPECT_EQ(partFileName(0), "tarvolin.t00");
    EXPECT_EQ(partFileName(7), "tarvolin.t07");
    EXPECT_EQ(partFileName(99), "tarvolin.t99");
    Bytes payload(4092);
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = (unsigned char)(i * 7 + 3);
    // zlib's own crc32 serves as the independent reference.
    EXPECT_EQ(payloadCrc(payload.data(), 4092), crc32(0, payload.data(), 4092));
    EXPECT_EQ(payloadCrc(payload.data(), 0), 0u);
}

// Any one block of a group, parity included, comes back from the others.
TEST(FloppyPart, RebuildsAnyOneBlock)
{
    const unsigned blocks = 4, size = 8;
    // The last block stays zero here and receives the parity below.
    std::vector<Bytes> group(blocks, Bytes(size));
    for (unsigned b = 0; b + 1 < blocks; b++)
        for (unsigned i = 0; i < size; i++)
            group[b][i] = (unsigned char)(b * 31 + i * 5 + 1);
    std::vector<unsigned char*> pointers;
    for (Bytes& block : group)
        pointers.push_back(block.data());
    rebuildBlock(pointers.data(), blocks, blocks - 1, size);   // makes the parity
    const std::vector<Bytes> whole = group;
    for (unsigned bad = 0; bad < blocks; bad++) {
        // The filler wipes out the old contents, so a rebuild that relied on them would fail.
        // Assigning the same size keeps the storage, and with it the pointers.
        group[bad].assign(size, 0xEE);
        rebuildBlock(pointers.data(), blocks, bad, size);
        EXPECT_EQ(group, whole) << "block " << bad;
    }
}

} // namespace
