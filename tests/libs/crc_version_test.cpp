/*
 * Checks the checksum and version text functions of the library. Results of update_crc are
 * compared with known values, with a slow bit-by-bit calculation and with Python's zlib, over
 * lengths and alignments chosen to reach both of its internal paths. The version tests pin down
 * the text for each form of version word and the sharing of one result buffer.
 */
#include <pkgstream/crc.h>
#include <pkgstream/version.h>

#include <random>
#include <sstream>
#include <string>

#include "testbytes.h"

namespace {

using namespace test_support;

TEST(Crc, CheckValues)
{
    unsigned char digits[] = "123456789";
    // update_crc works on the raw register: the caller starts with all ones and inverts the result
    // to get the usual CRC-32. The length 9 leaves out the literal's NUL.
    EXPECT_EQ(~update_crc(0xFFFFFFFF, digits, 9), 0xCBF43926u);
    EXPECT_EQ(update_crc(0, digits, 9), 0x2DFD2D88u);
    EXPECT_EQ(update_crc(0x12345678, digits, 0), 0x12345678u);
    EXPECT_EQ(update_crc(0x12345678, nullptr, 0), 0x12345678u);
}

// The table method, bit by bit: the reference the fast path must match.
unsigned bitwise(unsigned crc, const unsigned char* p, size_t n)
{
    while (n--) {
        // Each byte enters at the low end and the register shifts right, which is why the
        // polynomial is written bit-reversed.
        crc ^= *p++;
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? crc >> 1 ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Whole 16-byte blocks from 64 bytes on take the folding path, the rest the
// byte path: every length around those edges, at every alignment.
TEST(Crc, BlockEdgesAndAlignments)
{
    // The longest read, 4100 bytes at offset 15, ends at 4115 and stays inside the buffer.
    Bytes data(4200);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 131 + (i >> 7));
    for (unsigned length : {1u, 15u, 16u, 63u, 64u, 65u, 79u, 80u, 81u, 127u, 128u, 129u, 4092u, 4096u, 4100u}) {
        for (unsigned offset = 0; offset < 16; offset++) {
            for (unsigned start : {0u, 0xFFFFFFFFu, 0x12345678u})
                ASSERT_EQ(update_crc(start, data.data() + offset, length), bitwise(start, data.data() + offset, length))
                    << "length " << length << " offset " << offset << " start " << start;
        }
    }
}

TEST(Crc, AgreesWithPythonAndBitwiseOnRandomPieces)
{
    std::mt19937 random(20261216);
    std::ostringstream script;
    script << "import sys,zlib\n";
    std::vector<unsigned> ours;
    for (int round = 0; round < 40; round++) {
        size_t length = random() % 20000;
        Bytes data(length);
        for (auto& b : data)
            b = (unsigned char)random();
        // Splitting at a random point shows that the register carries over between calls. The test
        // for length avoids a division by zero.
        size_t split = length ? random() % length : 0;
        unsigned reg = update_crc(0xFFFFFFFF, data.data(), unsigned(split));
        reg = update_crc(reg, data.data() + split, unsigned(length - split));
        EXPECT_EQ(reg, bitwise(0xFFFFFFFF, data.data(), length));
        EXPECT_EQ(reg, update_crc(0xFFFFFFFF, data.data(), unsigned(length)));
        ours.push_back(~reg);
        script << "print(zlib.crc32(bytes.fromhex(\"";
        for (unsigned char b : data) {
            static const char hex[] = "0123456789abcdef";
            script << hex[b >> 4] << hex[b & 15];
        }
        script << "\")))\n";
    }
    // Too long for a command line: hand the script to python on stdin.
    char path[] = "/tmp/crc-test-XXXXXX";
    // mkstemp writes the final name into path, so that has to be an array and not a pointer to a
    // literal.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text = script.str();
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    FILE* p = popen(("python3 " + std::string(path)).c_str(), "r");
    // Python prints one number per round, in the order in which ours was filled.
    for (unsigned expected : ours) {
        unsigned long theirs = 0;
        ASSERT_EQ(fscanf(p, "%lu", &theirs), 1);
        EXPECT_EQ(expected, theirs);
    }
    EXPECT_EQ(pclose(p), 0);
    unlink(path);
}

TEST(Version, TextForms)
{
    // The bytes are major, minor, stage and number. Stage 0x66 gives a dot, and a last byte of 0
    // is left out, so 0x02056600 is "2.5". An unknown stage adds nothing: 0x02050007 reads "2.57".
    struct Case {
        unsigned word;
        const char* text;
    } cases[] = {
        {0x0205660B, "2.5.11"}, {0x02056600, "2.5"},   {0x02056103, "2.5alpha3"},
        {0x02056200, "2.5beta"}, {0x02056302, "2.5rc2"}, {0x0A0A660A, "10.10.10"},
        {0x02050007, "2.57"},    {0x00000000, "0.0"},    {0xFFFFFFFF, "255.255255"},
        {0xFFFF66FF, "255.255.255"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(versionString(c.word), c.text) << std::hex << c.word;
}

TEST(Version, OneStaticBuffer)
{
    const char* first = versionString(0x0205660B);
    const char* second = versionString(0x02056302);
    // Both calls return the same address, so a caller must copy the first text before asking for
    // another.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "2.5rc2");
}

}  // namespace
