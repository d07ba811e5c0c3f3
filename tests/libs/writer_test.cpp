/*
 * Holds the package writer to exact bytes and to what the reader gets back. Each section runs from
 * begin through its data to end, and finalize closes the package; compressed data goes through a
 * Compressor set on the Writer, which is finalized before its section ends. The output is
 * inspected raw through contents, by watching the file position, or through Reader and
 * Decompressor. Failures arrive as BadFile, whose text is compared.
 */
#include <pkgstream/decompressor.h>
#include <pkgstream/writer.h>

#include <cstring>
#include <string>

#include "testbytes.h"

namespace {

using namespace test_support;

constexpr uint32_t magic = 0xBAD0F11E;

// Puts the file position back where it was, so looking at the output does not disturb later
// writes.
Bytes contents(FILE* f)
{
    fflush(f);
    long size = ftell(f);
    fseek(f, 0, SEEK_END);
    long end = ftell(f);
    Bytes b(size_t(end), 0);
    rewind(f);
    // The whole file is one item to fread, which returns 0 for an item of no bytes, so an empty
    // file has to skip the read or it would count as short.
    if (end > 0 && fread(b.data(), b.size(), 1, f) != 1)
        ADD_FAILURE() << "short read";
    fseek(f, size, SEEK_SET);
    return b;
}

TEST(Writer, OneSectionWithA32BytePayload)
{
    FILE* f = tmpfile();
    Writer w(f, magic);
    Bytes payload = fill(32, 1);
    w.begin(1);
    w.writeData(payload.data(), 32);
    w.end();
    w.finalize();
    // The second number counts everything after itself: 2 bytes of type, 4 of length and 32 of
    // payload make 38.
    EXPECT_TRUE(contents(f) == StreamBytes().u32(magic).u32(38).u16(1).u32(32).raw(payload).bytes);
    fclose(f);
}

TEST(Writer, EmptySectionAndEmptyCompressedSection)
{
    FILE* f = tmpfile();
    Writer w(f, 0xDA0BF11E);
    w.begin(2);
    w.end();
    w.begin(4);
    {
        Compressor c(w);
        // Finalizing with nothing written still yields a stream of 8 bytes, so this section's
        // length is 8 and not 0. With 6 bytes of type and length for each section the total is 6 +
        // 6 + 8 = 20.
        c.finalize();
    }
    w.end();
    w.finalize();
    Bytes expected = StreamBytes()
                         .u32(0xDA0BF11E).u32(6 + 6 + 8)
                         .u16(2).u32(0)
                         .u16(4).u32(8).raw({0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01})
                         .bytes;
    EXPECT_TRUE(contents(f) == expected);
    fclose(f);
}

TEST(Writer, CompressorBatchesBeforeDeflating)
{
    FILE* f = tmpfile();
    Writer w(f, magic);
    w.begin(4);
    long start = ftell(f);
    Compressor c(w);
    Bytes data = fill(3968, 5);
    c.write(data.data(), 3968);
    EXPECT_EQ(ftell(f), start);   // below the threshold: deflate not called yet
    c.write(data.data(), 1);
    EXPECT_GT(ftell(f), start);   // the 3969th byte starts deflate (its header comes out)
    c.finalize();
    w.end();
    w.finalize();
    fclose(f);
}

TEST(Writer, PackagesReadBackUnchanged)
{
    // Two packages by two writers, mixed plain and compressed sections,
    // sizes around the buffer boundaries.
    std::vector<Bytes> payloads = {fill(0, 0), fill(1, 1), fill(3968, 2), fill(3969, 3),
                                   fill(4096, 4), fill(10000, 5), fill(300000, 6)};
    FILE* f = tmpfile();
    for (int package = 0; package < 2; package++) {
        // The second writer starts where the first one stopped, so the packages lie back to back
        // in one file.
        Writer w(f, magic);
        w.begin(1);
        w.writeData("info", 4);
        w.end();
        w.begin(4);
        Compressor c(w);
        for (const Bytes& p : payloads) {
            // odd write sizes, including ones that straddle the buffer
            for (size_t at = 0; at < p.size();) {
                // Sizes follow from the offset and the package: in package 0 the 10000 byte
                // payload goes out as 1, 32, 1024, 5768 and 3175 bytes.
                size_t n = std::min<size_t>(p.size() - at, 1 + (at * 31 + package) % 9000);
                c.write(p.data() + at, unsigned(n));
                at += n;
            }
        }
        c.finalize();
        w.end();
        w.finalize();
    }
    rewind(f);
    Reader r(f, magic);
    r.accept(1);
    r.accept(4);
    int packages = 0;
    do {
        r.next();
        ASSERT_EQ(r.sectionType(), 1u);
        char info[4];
        r.read(info, 4);
        r.next();
        ASSERT_EQ(r.sectionType(), 4u);
        Decompressor d(r);
        // The payloads were joined into one stream with no marks between them, so they must be
        // asked for in the same sizes and order.
        for (const Bytes& p : payloads) {
            Bytes got(p.size());
            if (!got.empty())
                d.read(got.data(), unsigned(got.size()));
            EXPECT_TRUE(got == p);
        }
        EXPECT_FALSE(d.hasMore());
        r.next();
        // Type 0 tells that the package has no section left; only then is the next package asked
        // for.
        EXPECT_EQ(r.sectionType(), 0u);
        packages++;
    } while (r.nextPackage());
    EXPECT_EQ(packages, 2);
    fclose(f);
}

TEST(Writer, OutputThatCannotSeekIsAnError)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* out = fdopen(fds[1], "wb");
    Writer w(out, magic);
    std::string error;
    try {
        w.begin(1);
    } catch (const BadFile& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "write error");
    // The stream owns fds[1] since fdopen and closes it here, which leaves only the read end to
    // close by hand.
    fclose(out);
    close(fds[0]);
}

TEST(Writer, FailedWriteIsWriteError)
{
    FILE* full = fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    // Without a buffer the device's refusal shows inside the calls below, not at some later flush.
    setvbuf(full, nullptr, _IONBF, 0);
    Writer w(full, magic);
    std::string error;
    try {
        w.begin(1);
        w.writeData("x", 1);
    } catch (const BadFile& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "write error");
    fclose(full);
}

}  // namespace
