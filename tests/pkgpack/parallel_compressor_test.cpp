// The compressed section made on several threads: the same bytes for any
// number of workers and any pattern of writes, one zlib stream that zlib
// and the library's Decompressor read back whole, and about the size of
// the library's single-stream Compressor. The sizes sit on and around the
// block and dictionary boundaries, where a cut or a dictionary goes wrong.
#include <gtest/gtest.h>

#include <random>

#include <pkgstream/pkgstream.h>

#include "inflate_all.h"
#include "parallel_compressor.h"
#include "test_support/memory_file.h"
#include "test_support/memory_reader.h"
#include "test_support/stream_bytes.h"

namespace {

using namespace pkgpack_test;
using namespace test_support;

constexpr size_t block = ParallelCompressor::blockSize;
constexpr size_t window = ParallelCompressor::dictionarySize;

// Words drawn at random: compresses about as text does.
std::string words(size_t n, unsigned seed)
{
    static const char* const vocabulary[] = {"router ", "package ", "stream ", "install ", "floppy ",
                                             "section ", "entry\n", "version ", "disk ", "boot\t"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < n)
        text += vocabulary[random() % 10];
    text.resize(n);
    return text;
}

// Random bytes repeated every 20000 bytes: only matches reaching back
// across a cut compress it, so a block without its dictionary shows.
std::string echoes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string period(20000, '\0');
    for (char& c : period)
        c = char(random());
    std::string data;
    while (data.size() < n)
        data += period;
    data.resize(n);
    return data;
}

// The payload of a one-section package, written through a Writer.
template <class Fill>
Bytes sectionPayload(Fill fill)
{
    MemoryFile memory;
    Writer writer(memory.file(), 0xBAD0F11E);
    writer.begin(4);
    fill(writer);
    writer.end();
    writer.finalize();
    fflush(memory.file());
    Bytes file = bytesOf(memory.text());
    return Bytes(file.begin() + 14, file.end());   // after the package and section headers
}

// Writes in pieces of changing sizes, so that writes straddle the cuts.
Bytes parallel(const std::string& data, unsigned workers, size_t firstPiece)
{
    return sectionPayload([&](Writer& writer) {
        ParallelCompressor compressor(writer, workers);
        static const size_t pieces[] = {1, 30, 4096, 65536, 200000};
        size_t at = 0, piece = firstPiece;
        for (size_t i = 0; at < data.size(); i++) {
            size_t n = std::min(piece, data.size() - at);
            compressor.write(data.data() + at, n);
            at += n;
            piece = pieces[i % 5];
        }
        compressor.finalize();
    });
}

Bytes singleStream(const std::string& data)
{
    return sectionPayload([&](Writer& writer) {
        Compressor compressor(writer);
        compressor.write(data.data(), unsigned(data.size()));
        compressor.finalize();
    });
}

std::string inflateWithDecompressor(const Bytes& compressed)
{
    MemoryReader reader(4, compressed);
    Decompressor section(reader);
    std::string out;
    char piece[7000];
    while (section.hasMore()) {
        size_t n = 0;
        while (n < sizeof piece && section.hasMore())
            section.read(piece + n++, 1);
        out.append(piece, n);
    }
    return out;
}

struct Case {
    const char* name;
    size_t size;
    std::string (*make)(size_t, unsigned);
};

const Case cases[] = {
    {"nothing", 0, words},
    {"one byte", 1, words},
    {"one window", window, echoes},
    {"a block but one byte", block - 1, words},
    {"one block exactly", block, echoes},
    {"a block and one byte", block + 1, echoes},
    {"two blocks exactly", 2 * block, words},
    {"many blocks of text", 9 * block + 777, words},
    {"many blocks of echoes", 9 * block + window + 3, echoes},
};

TEST(ParallelCompressor, SameStreamForEveryWorkerCountReadBackWhole)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = c.make(c.size, unsigned(c.size));
        Bytes one = parallel(data, 1, 4096);
        for (unsigned workers : {2u, 3u, 8u})
            EXPECT_TRUE(parallel(data, workers, 1 + workers * 1000) == one) << workers << " workers";

        ASSERT_GE(one.size(), 6u);
        EXPECT_EQ(one[0], 0x78);   // one zlib header, of the default level
        EXPECT_EQ(one[1], 0x9C);
        EXPECT_TRUE(inflateAll(one) == bytesOf(data));
        EXPECT_TRUE(inflateWithDecompressor(one) == data);

        Bytes single = singleStream(data);
        if (data.size() <= block) {   // one block: deflate sees what a single stream sees
            EXPECT_TRUE(one == single);
        }
        EXPECT_LE(double(one.size()), double(single.size()) * 1.005)
            << one.size() << " bytes against " << single.size() << " in one stream";
    }
}

}  // namespace
