/*
 * Compares the fixed-size records of a package, entry heads, package information and dependencies,
 * with bytes written out by hand, then decodes them and expects the original values. Checking the
 * bytes as well as the round trip matters, because an encoder and a decoder sharing one mistake
 * would still agree with each other.
 */
#include <gtest/gtest.h>

#include <vector>

#include <pkgformat/package_records.h>

namespace {

using Bytes = std::vector<unsigned char>;

// The directory entry "bin" of the format's worked example.
TEST(Records, EntryHeadHasTheFormatsLayout)
{
    // User, group and data size are left at their defaults and must come out as zeros. Octal
    // 040755 is 0x41ED, stored as ED 41.
    EntryHead head;
    head.mode = 040755;
    head.time = 0x3D3BBAC0;
    head.version = 0x0205660B;
    head.build = 1027324608;   // 0x3D3BBAC0
    head.nameLength = 3;
    unsigned char raw[entryHeadSize];
    encodeEntryHead(head, raw);
    const Bytes expected = {0xED, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xBA,
                            0x3B, 0x3D, 0x0B, 0x66, 0x05, 0x02, 0xC0, 0xBA, 0x3B, 0x3D,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00};
    EXPECT_EQ(Bytes(raw, raw + sizeof raw), expected);
    EXPECT_EQ(decodeEntryHead(raw), head);
}

TEST(Records, EntryHeadFieldsDoNotOverlap)
{
    // The bytes of the numbers differ from field to field, so a swapped or overlapping field shows
    // up. Bytes 6 to 7 and 20 to 23 belong to no field and stay zero.
    EntryHead head;
    head.mode = 0x61A4;
    head.user = 0x1234;
    head.group = 0xFEDC;
    head.time = 0x01020304;
    head.version = 0x05060708;
    head.build = 0x090A0B0C;
    head.dataSize = 0x0D0E0F10;
    head.nameLength = 0xFFFF;
    unsigned char raw[entryHeadSize];
    encodeEntryHead(head, raw);
    const Bytes expected = {0xA4, 0x61, 0x34, 0x12, 0xDC, 0xFE, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06,
                            0x05, 0x0C, 0x0B, 0x0A, 0x09, 0,    0,    0,    0,    0x10, 0x0F, 0x0E, 0x0D, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(raw, raw + sizeof raw), expected);
    EXPECT_EQ(decodeEntryHead(raw), head);
}

TEST(Records, PackageInfoPadsTheNameAndLeavesTheReservedBytesZero)
{
    unsigned char raw[packageInfoSize];
    // Filling the buffer first exposes bytes that the encoder fails to write, in the padding and
    // the reserved part alike.
    memset(raw, 0xAA, sizeof raw);
    encodePackageInfo({"base", 0x0205660B, 1027324608}, raw);
    const Bytes expected = {'b',  'a',  's',  'e',  0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0x0B, 0x66, 0x05, 0x02, 0xC0, 0xBA, 0x3B, 0x3D, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(raw, raw + sizeof raw), expected);

    // Sixteen characters fill the field without a terminator.
    encodePackageInfo({"abcdefghijklmnop", 1, 2}, raw);
    EXPECT_EQ(std::string((char*)raw, 16), "abcdefghijklmnop");
    // The version follows the name directly, so a terminator written after sixteen characters
    // would land here or be overwritten.
    EXPECT_EQ(raw[16], 1);
    // Decoding must stop at the sixteenth character, as there is no NUL to end the name.
    PackageInfo back = decodePackageInfo(raw);
    EXPECT_EQ(back.name, "abcdefghijklmnop");
    EXPECT_EQ(back.version, 1u);
    EXPECT_EQ(back.build, 2u);
}

TEST(Records, DependencyRecordLayout)
{
    unsigned char raw[dependencyRecordSize];
    memset(raw, 0xAA, sizeof raw);
    // Name, lowest version, lowest build and highest version; the record's last four bytes are
    // expected to be zero.
    Dependency dependency{"libc", 0x02016600, 77, 0x02026600};
    encodeDependency(dependency, raw);
    const Bytes expected = {'l', 'i', 'b', 'c', 0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0,   0x66, 0x01, 0x02, 77, 0, 0, 0, 0, 0x66, 0x02, 0x02, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(raw, raw + sizeof raw), expected);
    EXPECT_EQ(decodeDependency(raw), dependency);
}

}  // namespace
