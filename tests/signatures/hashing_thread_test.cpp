// The digest hashed on its own thread against the one hashed inline and
// against PackageDigest over the very bytes, for the reads SignedReader
// makes: its restart, mark and update at each read, packages of a stream
// ending mid-read, and a digest abandoned mid-package.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <pkgsign/hashing_thread.h>

namespace {

using namespace pkgsign;

struct Pattern {
    const char* name;
    std::vector<size_t> packages;   // their lengths, one after another
    std::vector<size_t> reads;      // read sizes, taken in turn, over and over
    size_t stopAt;                  // bytes read before it is destroyed (0: the whole stream)
};

const Pattern patterns[] = {
    {"one byte at a time", {5000, 300}, {1}, 0},
    {"tiny reads", {70001, 9, 1, 130000}, {1, 3, 7, 2}, 0},
    {"reads the size of a buffer", {65536 * 3, 65536}, {65536}, 0},
    {"reads across buffers", {1000000, 250000}, {65535, 65537, 8}, 0},
    {"reads longer than all buffers", {1500000, 400000}, {300000, 8}, 0},
    {"reads crossing package ends", {100, 1000, 33, 70000, 5}, {8, 64, 4093}, 0},
    {"mixed", {12, 600000, 8, 65544}, {8, 4096, 1, 100000, 8, 77}, 0},
    {"destroyed after a check", {3000, 2000000}, {8, 4096}, 1000000},
    {"destroyed mid-buffer", {100000, 1000000}, {8, 70000}, 400000},
    {"destroyed while buffers are full", {1500000, 1500000}, {8, 600000}, 2000000},
};

std::vector<unsigned char> streamBytes(size_t n)
{
    std::vector<unsigned char> bytes(n);
    uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<unsigned char>(x);
    }
    return bytes;
}

std::vector<unsigned char> finished(const PackageDigest& digest)
{
    std::vector<unsigned char> out(digestSize);
    digest.finish(out.data());
    return out;
}

// Each digest's mark against the bytes from the package start to the last mark.
void expectMarked(HashingThread& threaded, InlineDigest& inlined, const unsigned char* from, size_t n,
                  const char* where)
{
    PackageDigest reference;
    reference.update(from, n);
    EXPECT_EQ(finished(threaded.marked()), finished(reference)) << where;
    EXPECT_EQ(finished(inlined.marked()), finished(reference)) << where;
}

TEST(HashingThread, SameDigestsAsInline)
{
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        size_t total = 0;
        for (size_t length : pattern.packages)
            total += length;
        std::vector<unsigned char> bytes = streamBytes(total);
        size_t stop = pattern.stopAt != 0 ? pattern.stopAt : total;
        HashingThread threaded;
        InlineDigest inlined;
        size_t position = 0, start = 0, end = 0, marked = 0, package = 0, turn = 0, checks = 0;
        // As SignedReader's reads: a new digest once a package's end is passed.
        while (position < stop) {
            if (position >= end) {
                if (position > 0) {
                    expectMarked(threaded, inlined, &bytes[start], marked - start, "at a package end");
                    ++checks;
                }
                threaded.restart();
                inlined.restart();
                start = position;
                end = start + pattern.packages[package++];
            }
            size_t n = std::min(pattern.reads[turn++ % pattern.reads.size()], stop - position);
            threaded.mark();
            inlined.mark();
            marked = position;
            threaded.update(&bytes[position], n);
            inlined.update(&bytes[position], n);
            position += n;
        }
        if (pattern.stopAt == 0) {
            expectMarked(threaded, inlined, &bytes[start], marked - start, "at the end");
            ++checks;
        }
        EXPECT_GE(checks, 1u);
    }
}

} // namespace
