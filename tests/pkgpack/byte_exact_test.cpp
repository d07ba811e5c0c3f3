// Packages whose every byte is spelled out here from the format tables,
// so that the format is pinned independently of pkgpack's own reader and
// record code. The compressed section is inflated with zlib itself.
#include <gtest/gtest.h>

#include "inflate_all.h"
#include "pkgpack_run.h"
#include "test_support/files.h"
#include "test_support/stream_bytes.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pkgpack_test;
using namespace test_support;
// Hexadecimal, 16 bytes a line: a mismatch shows where it is.
std::string hex(const Bytes& bytes)
{
    // Comparing text instead of vectors makes a failure readable: the line gives the offset in
    // steps of 16 bytes.
    std::string text;
    char two[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(two, sizeof two, "%02X", bytes[i]);
        text += two;
        // The sixteenth byte of a line has index 15 and is followed by the line break.
        text += i % 16 == 15 ? '\n' : ' ';
    }
    return text;
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Low byte first, whatever the machine's own order: 166 becomes A6 00 00 00. The casts keep the
// lowest eight bits and are required inside the braces, where narrowing is not allowed.
Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// temp is declared first because the two paths are built from it. The package lies beside the
// tree, so it cannot end up among its own entries.
class ByteExactTest : public ::testing::Test {
protected:
    TempDir temp;
    std::string tree = temp / "tree";
    std::string package = temp / "tiny.pkg";

    void SetUp() override { makeDirectory(tree); }
};

TEST_F(ByteExactTest, TinyPackageOfADirectoryAFileAndALink)
{
    makeDirectory(tree + "/d", 0755);
    writeFile(tree + "/d/f", "hi\n", 0644);
    ASSERT_EQ(symlink("d/f", (tree + "/l").c_str()), 0);
    // Times are set once the entries exist: creating f inside d renews the time of d, so setting
    // it earlier would be undone.
    setTime(tree + "/d/f", 1000000001);   // 0x3B9ACA01
    setTime(tree + "/d", 1000000000);     // 0x3B9ACA00
    setTime(tree + "/l", 1000000002);     // 0x3B9ACA02

    Outcome r = pkgpack({"create", "-o", package, "--name", "tiny", "--version", "1.2.3", "--build", "1234567890",
                     "--owner", "1:2", tree});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes file = bytesOf(readFile(package));
    // Guards the subtraction below, which would wrap for a shorter file. The 60 bytes are magic
    // and length (8), section 1 (6 + 32), section 3 (6 + 2) and the head of section 4 (6).
    ASSERT_GT(file.size(), 60u);
    uint32_t zlibLength = uint32_t(file.size() - 60);

    Bytes expected = {
        0x1E, 0xF1, 0xD0, 0xBA,                          // magic 0xBAD0F11E
    };
    // The length counts what follows it, so the magic and the length field itself are left out.
    append(expected, u32(uint32_t(file.size() - 8)));    // package length
    append(expected, {
        0x01, 0x00, 0x20, 0x00, 0x00, 0x00,              // section 1, 32 bytes
        't', 'i', 'n', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x03, 0x66, 0x02, 0x01,                          // version 1.2.3: 0x01026603
        0xD2, 0x02, 0x96, 0x49,                          // build 1234567890
        0, 0, 0, 0, 0, 0, 0, 0,                          // reserved
        0x03, 0x00, 0x02, 0x00, 0x00, 0x00,              // section 3, 2 bytes
        0x00, 0x00,                                      // no dependencies
        0x04, 0x00,                                      // section 4
    });
    // Taken from the file's size, since the compressed length depends on zlib; the comparison
    // still proves that the section reaches exactly to the end of the file.
    append(expected, u32(zlibLength));
    ASSERT_EQ(hex(Bytes(file.begin(), file.begin() + 60)), hex(expected));

    Bytes compressed(file.begin() + 60, file.end());
    // 78 9C opens a zlib stream made with the default compression level.
    EXPECT_EQ(compressed[0], 0x78);
    EXPECT_EQ(compressed[1], 0x9C);

    // An entry is a head of 30 bytes, then its name and its data, with neither terminator nor
    // padding. A directory comes before its contents, the package's version and build are repeated
    // in the heads, and a link's target is stored as its data.
    const Bytes entries = {
        // "d": directory 040755, owner 1, group 2
        0xED, 0x41, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,
        0x00, 0xCA, 0x9A, 0x3B,                          // time
        0x03, 0x66, 0x02, 0x01, 0xD2, 0x02, 0x96, 0x49,  // version, build
        0x00, 0x00, 0x00, 0x00,                          // reserved
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00,              // no data, name of 1
        'd',
        // "d/f": regular file 0100644, 3 bytes
        0xA4, 0x81, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,
        0x01, 0xCA, 0x9A, 0x3B,
        0x03, 0x66, 0x02, 0x01, 0xD2, 0x02, 0x96, 0x49,
        0x00, 0x00, 0x00, 0x00,
        0x03, 0x00, 0x00, 0x00, 0x03, 0x00,
        'd', '/', 'f', 'h', 'i', '\n',
        // "l": symbolic link 0120777 to "d/f"
        0xFF, 0xA1, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,
        0x02, 0xCA, 0x9A, 0x3B,
        0x03, 0x66, 0x02, 0x01, 0xD2, 0x02, 0x96, 0x49,
        0x00, 0x00, 0x00, 0x00,
        0x03, 0x00, 0x00, 0x00, 0x01, 0x00,
        'l', 'd', '/', 'f',
    };
    // The inflated bytes are compared, because different releases of zlib may compress the same
    // data differently.
    EXPECT_EQ(hex(inflateAll(compressed)), hex(entries));
}

// An empty tree and every other section: the whole file is fixed, down
// to the empty zlib stream.
TEST_F(ByteExactTest, EverySectionInItsPlace)
{
    // These files lie outside the tree, which stays empty, so section 4 has no entries.
    writeFile(temp / "description", "A test.\n");
    writeFile(temp / "oninstall", "echo in\n");
    writeFile(temp / "onuninstall", "echo un\n");
    Outcome r = pkgpack({"create", "-o", package, "--name", "abcdefghijklmnop", "--version", "2.5rc2", "--build",
                     "1027324608", "--depends", "base>=2.5.11/1027324608,<=2.6", "--depends", "zlib",
                     "--description", temp / "description", "--oninstall", temp / "oninstall",
                     "--onuninstall", temp / "onuninstall", tree});
    ASSERT_EQ(r.status, 0) << r.err;

    // The sections take 38 + 14 + 72 + 14 + 14 + 14 = 166 bytes, heads of 6 included. The entries
    // come last, after the scripts, despite their lower section number. The second dependency has
    // no bounds and keeps zeros there. The empty stream is a two-byte header, an empty final block
    // and the checksum 1.
    const Bytes expected = {
        0x1E, 0xF1, 0xD0, 0xBA,
        0xA6, 0x00, 0x00, 0x00,                          // 166 bytes follow
        0x01, 0x00, 0x20, 0x00, 0x00, 0x00,              // section 1
        'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
        0x02, 0x63, 0x05, 0x02,                          // 2.5rc2: 0x02056302
        0xC0, 0xBA, 0x3B, 0x3D,                          // 1027324608
        0, 0, 0, 0, 0, 0, 0, 0,
        0x02, 0x00, 0x08, 0x00, 0x00, 0x00,              // section 2, description
        'A', ' ', 't', 'e', 's', 't', '.', '\n',
        0x03, 0x00, 0x42, 0x00, 0x00, 0x00,              // section 3, 2 + 2 × 32 bytes
        0x02, 0x00,
        'b', 'a', 's', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x0B, 0x66, 0x05, 0x02,                          // minimum 2.5.11
        0xC0, 0xBA, 0x3B, 0x3D,                          // minimum build
        0x00, 0x66, 0x06, 0x02,                          // maximum 2.6
        0, 0, 0, 0,
        'z', 'l', 'i', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x07, 0x00, 0x08, 0x00, 0x00, 0x00,              // section 7, oninstall
        'e', 'c', 'h', 'o', ' ', 'i', 'n', '\n',
        0x08, 0x00, 0x08, 0x00, 0x00, 0x00,              // section 8, onuninstall
        'e', 'c', 'h', 'o', ' ', 'u', 'n', '\n',
        0x04, 0x00, 0x08, 0x00, 0x00, 0x00,              // section 4: an empty zlib stream
        0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01,
    };
    EXPECT_EQ(hex(bytesOf(readFile(package))), hex(expected));
}

TEST_F(ByteExactTest, DumbStreamsCarryTheirOwnMagic)
{
    Outcome r = pkgpack({"create", "--dumb", "-o", package, "--name", "d", "--version", "1.0", "--build", "0", tree});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes file = bytesOf(readFile(package));
    ASSERT_GE(file.size(), 4u);
    // The two kinds of stream share their first two bytes, 1E F1, and differ in the next two, so
    // four bytes must be compared.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x1E, 0xF1, 0x0B, 0xDA}));

    // A mismatched magic is refused instead of being detected and accepted; the same file is then
    // listed once --dumb is given.
    Outcome plain = pkgpack({"list", package});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, "pkgpack: " + package + ": wrong magic\n");
    Outcome dumb = pkgpack({"list", "--dumb", package});
    EXPECT_EQ(dumb.status, 0) << dumb.err;
    EXPECT_NE(dumb.out.find("name:         d\n"), std::string::npos) << dumb.out;
}

}  // namespace
