// The gathering writer: contents and zeros land where they belong whatever
// the buffer size, what lies between them is left alone, errors stick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "disk_writer.h"
#include "test_support/temp_dir.h"

namespace {

// The field zeros counts only when bytes is empty; otherwise the length is that of bytes.
struct Piece {
    uint64_t offset;
    std::string bytes;   // empty: zeros of length `zeros`
    uint64_t zeros;
};

// Out of order, touching, with gaps, and longer than any buffer below.
const std::vector<Piece> pieces = {
    {0, "boot", 0},
    {4, "", 60},
    {64, std::string(100, 'x'), 0},
    {300, "", 5},
    {305, "tail", 0},
    {200, "back", 0},
    {400, "", 1000},
};

class DiskWriterBuffers : public testing::TestWithParam<size_t> {};

TEST_P(DiskWriterBuffers, WritesEveryPieceInPlace)
{
    test_support::TempDir dir;
    const std::string path = dir / "disk";
    // The file starts out as 0xEE throughout, so a gap that gets overwritten shows up. The last
    // piece ends at 1400, which leaves 100 bytes behind it to watch as well.
    std::vector<uint8_t> expected(1500, 0xEE);
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, expected.data(), expected.size()), ssize_t(expected.size()));

    DiskWriter out(fd, GetParam());
    for (const Piece& p : pieces) {
        if (p.bytes.empty()) {
            out.zero(p.offset, p.zeros);
            std::fill_n(expected.begin() + p.offset, p.zeros, 0);
        } else {
            out.put(p.offset, p.bytes.data(), p.bytes.size());
            std::copy(p.bytes.begin(), p.bytes.end(), expected.begin() + p.offset);
        }
    }
    ASSERT_EQ(out.finish(), 0);

    // Room for 10 bytes more than expected: a read of exactly 1500 then proves that the file has
    // not grown.
    std::vector<uint8_t> got(expected.size() + 10);
    ASSERT_EQ(pread(fd, got.data(), got.size(), 0), ssize_t(expected.size()));
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
    close(fd);
}

// From a buffer of one byte, smaller than any piece, to one larger than the whole file.
INSTANTIATE_TEST_SUITE_P(Sizes, DiskWriterBuffers, testing::Values(1, 7, 64, 4096, 1 << 20));

TEST(DiskWriter, KeepsTheFirstError)
{
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    DiskWriter out(full, 16);
    // These 100 zeros outgrow the 16 byte buffer, and a further piece follows at another offset;
    // finish must still report the device's ENOSPC.
    out.zero(0, 100);
    out.put(200, "x", 1);
    EXPECT_EQ(out.finish(), ENOSPC);
    close(full);

    test_support::TempDir dir;
    const std::string path = dir / "read-only";
    // O_CREAT makes the file although the descriptor can only read, so the write itself is what
    // fails, with EBADF.
    int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    DiskWriter readOnly(fd);
    readOnly.put(0, "x", 1);
    EXPECT_EQ(readOnly.finish(), EBADF);
    close(fd);
}

} // namespace
