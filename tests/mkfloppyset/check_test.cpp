/*
 * Makes a floppy set with the tool, damages it in a known way, and compares what --check then
 * reports with the text and exit status expected. A table row carries the options for making the
 * set, the function that does the damage and the lines to look for; one parameterized test runs
 * the rows in the order make, damage, check. The offsets in a part file come from one helper, so
 * that a flipped byte lands in a chosen group and block. The last test checks a directory that
 * holds no set.
 */
#include "set_fixture.h"

#include <cstdio>
#include <functional>

#include <pkgformat/floppy_part.h>
#include <pkgstream/bytes.h>

namespace mkfloppyset_test {
namespace {

using test_support::readFile;
using test_support::writeFile;

// 16 blocks of 4096 bytes, 65536 in all. In a set with parity the last of them, block 15, is the
// parity block.
constexpr unsigned groupBytes = 16 * 4096;

// Byte offset of block b of group g in a part file.
size_t blockAt(unsigned g, unsigned b)
{
    // The 32 skipped bytes are the part's header, which comes before group 0. Group 1, block 5
    // begins at 32 + 65536 + 5 * 4096 = 86048, the number the first damaged row expects.
    return 32 + size_t(g) * groupBytes + size_t(b) * 4096;
}

// Exclusive-or with a nonzero value changes the byte whatever it was, so the damage cannot come
// out as no change. A failed range check returns from this helper only; the calling test goes on.
void flipByte(const std::string& path, size_t at)
{
    std::string bytes = readFile(path);
    ASSERT_LT(at, bytes.size());
    bytes[at] ^= 0x5A;
    writeFile(path, bytes);
}

struct Damage {
    const char* name;
    bool parity;
    bool images;
    std::function<void(const std::string& set)> apply;
    std::vector<std::string> lines;   // expected among the output's lines
    // 0 for the undamaged set alone: a fault that parity repairs, or one in a parity block, still
    // gives 1.
    int status;
};

// The offset within a block picks what is hit: + 7 and + 100 are payload, + 4092 is the stored CRC
// behind the 4092 payload bytes. Both must be reported as a bad CRC. Rows that damage an image
// expect the fault under the image's name, as the part files beside it are separate copies.
const Damage damages[] = {
    {"None", true, true, [](const std::string&) {},
     {"(part files): good: 2 parts", "(floppy images): good: 2 parts"}, 0},
    {"DataBlockWithParity", true, false, [](const std::string& set) { flipByte(set + "/tarvolin.t00", blockAt(1, 5) + 7); },
     {"tarvolin.t00: group 1, block 5 (bytes 86048 to 90143): bad CRC; rebuilt from the group's parity",
      "(part files): 1 problem; the installer would still read this set, but it is damaged"},
     1},
    {"DataBlockWithoutParity", false, false,
     [](const std::string& set) { flipByte(set + "/tarvolin.t01", blockAt(0, 0) + 4092); },
     {"tarvolin.t01: group 0, block 0 (bytes 32 to 4127): bad CRC; no parity to rebuild it: unreadable",
      "(part files): 1 problem; the installer cannot read this set"},
     1},
    {"ParityBlockAlone", true, false, [](const std::string& set) { flipByte(set + "/tarvolin.t00", blockAt(2, 15)); },
     {"tarvolin.t00: group 2, block 15 (bytes 192544 to 196639): bad CRC; a parity block: the data are intact"}, 1},
    {"TwoBlocksOfAGroup", true, false,
     [](const std::string& set) {
         // Block 15 is the parity block, so just one data block is bad here, yet it cannot be
         // rebuilt without good parity.
         flipByte(set + "/tarvolin.t00", blockAt(3, 1));
         flipByte(set + "/tarvolin.t00", blockAt(3, 15));
     },
     {"tarvolin.t00: group 3, block 1 (bytes 200736 to 204831): bad CRC; two bad blocks in one group: unreadable",
      "tarvolin.t00: group 3, block 15 (bytes 258080 to 262175): bad CRC; two bad blocks in one group: unreadable",
      "(part files): 2 problems; the installer cannot read this set"},
     1},
    {"CutShort", false, false,
     [](const std::string& set) {
         std::string bytes = readFile(set + "/tarvolin.t01");
         // 4000 bytes are less than one block, so only the last block loses its end.
         writeFile(set + "/tarvolin.t01", bytes.substr(0, bytes.size() - 4000));
     },
     {"tarvolin.t01: cut short: "}, 1},
    {"OtherTotal", false, false,
     [](const std::string& set) {
         std::string bytes = readFile(set + "/tarvolin.t01");
         put32(reinterpret_cast<unsigned char*>(bytes.data()) + 8, 1234);
         writeFile(set + "/tarvolin.t01", bytes);
     },
     {"tarvolin.t01: totalBytes 1234, the first part has "}, 1},
    // The installer takes a part of another count for a damaged one.
    {"OtherPartCount", false, false,
     [](const std::string& set) {
         std::string bytes = readFile(set + "/tarvolin.t01");
         put16(reinterpret_cast<unsigned char*>(bytes.data()) + 14, 7);
         writeFile(set + "/tarvolin.t01", bytes);
     },
     {"tarvolin.t01: partCount 7, the first part has 2", "the installer cannot read this set"}, 1},
    {"MissingPart", false, false, [](const std::string& set) { remove((set + "/tarvolin.t01").c_str()); },
     {"tarvolin.t01: missing"}, 1},
    {"ImageData", true, true,
     // The part's data begin after the boot sector, the FATs, the root
     // directory: sector 33.
     [](const std::string& set) { flipByte(set + "/disk3.img", 33 * 512 + blockAt(4, 9) + 100); },
     {"disk3.img: tarvolin.t01: group 4, block 9 (bytes 299040 to 303135): bad CRC; rebuilt from the group's parity",
      "(part files): good: 2 parts"},
     1},
    {"ImageLayout", true, true,
     [](const std::string& set) {
         std::string bytes = readFile(set + "/disk2.img");
         // Offset 17 of a FAT boot sector holds the number of root directory entries.
         put16(reinterpret_cast<unsigned char*>(bytes.data()) + 17, 112);
         writeFile(set + "/disk2.img", bytes);
     },
     {"disk2.img: boot sector: root directory entries 112, a 1.44 MB floppy has 224"}, 1},
    // Intact blocks whose joined data are no stream: the first byte of
    // the stream changed, and its block's CRC made to match.
    {"JoinedDataNoStream", false, false,
     [](const std::string& set) {
         std::string bytes = readFile(set + "/tarvolin.t00");
         auto* block = reinterpret_cast<unsigned char*>(bytes.data()) + blockAt(0, 0);
         block[0] ^= 1;
         // This must follow the change to the payload, or the block would fail its own CRC and the
         // joined data would not be what is at fault.
         put32(block + 4092, payloadCrc(block, 4092));
         writeFile(set + "/tarvolin.t00", bytes);
     },
     {"(part files): the joined data: no whole package stream", "the installer cannot read this set"}, 1},
};

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

class Check : public SetTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(Check, NamesEachFault)
{
    const Damage& damage = GetParam();
    // Somewhat over 1500000 bytes make two parts with parity (1227600 each) or without (1309440),
    // so tarvolin.t01 exists for the rows that damage it.
    writeStream(sampleStream(1500000));
    std::vector<std::string> args = {"-o", set, stream};
    if (damage.parity)
        args.insert(args.begin(), "--parity");
    if (damage.images)
        args.insert(args.begin(), "--images");
    ASSERT_EQ(mkfloppyset(args).status, 0);
    damage.apply(set);
    Outcome checked = mkfloppyset({"--check", set});
    EXPECT_EQ(checked.status, damage.status) << checked.out << checked.err;
    // Faults in a set are the check's result and go to standard output, even when the status is 1.
    EXPECT_EQ(checked.err, "");
    for (const std::string& line : damage.lines)
        EXPECT_NE(checked.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << checked.out;
}

INSTANTIATE_TEST_SUITE_P(Sets, Check, ::testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetTest, CheckingADirectoryWithoutASet)
{
    test_support::makeDirectory(set);
    // Having nothing to check is an error, not a good set, and goes to standard error.
    Outcome checked = mkfloppyset({"--check", set});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, "mkfloppyset: " + set +
                               ": no part files (tarvolin.t00, ...) and no floppy images (disk2.img, ...)\n");
}

} // namespace
} // namespace mkfloppyset_test
