#include <pkgstream/decompressor.h>

#include <cstring>
#include <string>

#include "testbytes.h"

namespace {

using namespace test_support;

constexpr uint32_t magic = 0xBAD0F11E;

// A deterministic, moderately compressible payload known to python too.
const char* payloadExpr = "bytes((i * 7 + (i >> 9)) % 251 for i in range(200000))";

Bytes payload()
{
    Bytes b(200000);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)((i * 7 + (i >> 9)) % 251);
    return b;
}

// zlib stream of the payload made by python's zlib, with the given
// compression level and window bits, and optionally full flush points.
Bytes pythonStream(int level, int wbits, bool flushes)
{
    std::string code = "import sys,zlib; d=" + std::string(payloadExpr) +
                       "; c=zlib.compressobj(" + std::to_string(level) + ", zlib.DEFLATED, " +
                       std::to_string(wbits) + "); o=b\"\"; step=70001 if " +
                       (flushes ? "True" : "False") +
                       " else len(d)\n"
                       "for i in range(0, len(d), step): o += c.compress(d[i:i+step]) + (c.flush(zlib.Z_FULL_FLUSH) if step < len(d) else b\"\")\n"
                       "o += c.flush(); sys.stdout.buffer.write(o)";
    return python(code);
}

std::string errorOf(auto&& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

struct Section {
    FILE* file;
    Reader reader;
    explicit Section(const Bytes& compressed, unsigned type = 4)
        : file(fileWith(StreamBytes().package({{type, compressed}}).bytes)), reader(file, magic)
    {
        reader.accept(type);
        reader.next();
    }
    ~Section() { fclose(file); }
};

struct Producer {
    int level;
    int wbits;
    bool flushes;
};

class IndependentStreams : public testing::TestWithParam<Producer> {};

TEST_P(IndependentStreams, OddReadSizesGiveTheSameBytes)
{
    const Producer& p = GetParam();
    Bytes compressed = pythonStream(p.level, p.wbits, p.flushes);
    ASSERT_FALSE(compressed.empty());
    Bytes expected = payload();
    Section s(compressed);
    Decompressor d(s.reader);
    Bytes got;
    static const unsigned sizes[] = {30, 7, 4096, 1, 4095, 4097, 12000, 3};
    for (size_t i = 0; d.hasMore(); i++) {
        unsigned n = sizes[i % 8];
        size_t left = expected.size() - got.size();
        if (n > left)
            n = unsigned(left);
        size_t at = got.size();
        got.resize(at + n);
        d.read(got.data() + at, n);
        EXPECT_LE(d.progress(), 100u);
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(d.progress(), 100u);
    EXPECT_EQ(d.compressedRead(), compressed.size());
    EXPECT_EQ(s.reader.sectionLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PythonZlib, IndependentStreams,
                         testing::Values(Producer{1, 15, false}, Producer{6, 15, false},
                                         Producer{9, 15, false}, Producer{6, 9, false},
                                         Producer{9, 9, true}, Producer{1, 15, true}),
                         [](const testing::TestParamInfo<Producer>& info) {
                             const Producer& p = info.param;
                             return "level" + std::to_string(p.level) + "_wbits" +
                                    std::to_string(p.wbits) + (p.flushes ? "_flushes" : "");
                         });

TEST(Decompressor, SkipAsFirstCallAndMixedSkips)
{
    Bytes compressed = pythonStream(6, 15, false);
    Bytes expected = payload();
    Section s(compressed);
    Decompressor d(s.reader);
    EXPECT_EQ(d.progress(), 0u);
    d.skip(5000);
    unsigned char buffer[100];
    d.read(buffer, 100);
    EXPECT_EQ(memcmp(buffer, expected.data() + 5000, 100), 0);
    d.skip(0);
    d.read(buffer, 0);
    d.skip(150000 - 5100);
    d.read(buffer, 100);
    EXPECT_EQ(memcmp(buffer, expected.data() + 150000, 100), 0);
    d.skip(unsigned(expected.size() - 150100));
    EXPECT_FALSE(d.hasMore());
    EXPECT_EQ(errorOf([&] { d.skip(1); }), "BadFile");
}

TEST(Decompressor, ExactWholeReadThenOneByteMore)
{
    Bytes data = fill(4096 * 3, 9);
    Bytes compressed = python("import sys,zlib; sys.stdout.buffer.write(zlib.compress(bytes((9 + i * 7 + (i >> 8)) & 255 for i in range(12288))))");
    Section s(compressed);
    Decompressor d(s.reader);
    Bytes got(data.size());
    d.read(got.data(), unsigned(got.size()));
    EXPECT_TRUE(got == data);
    EXPECT_FALSE(d.hasMore());
    unsigned char one;
    EXPECT_EQ(errorOf([&] { d.read(&one, 1); }), "BadFile");
}

TEST(Decompressor, EmptyStream)
{
    Bytes empty = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    Section s(empty);
    Decompressor d(s.reader);
    EXPECT_FALSE(d.hasMore());
    EXPECT_TRUE(d.finished());
    EXPECT_EQ(d.progress(), 100u);
    unsigned char one;
    EXPECT_EQ(errorOf([&] { d.read(&one, 1); }), "BadFile");
}

// A stream cut where no read is pending looks exhausted; only the missing
// end mark tells it from a whole one.
TEST(Decompressor, FinishedOnlyAtTheEndOfTheZlibStream)
{
    Bytes whole = python("import sys,zlib; sys.stdout.buffer.write(zlib.compress(b\"entries\"))");
    Bytes flushed = python("import sys,zlib; c=zlib.compressobj(); "
                           "sys.stdout.buffer.write(c.compress(b\"entries\") + c.flush(zlib.Z_SYNC_FLUSH))");
    Bytes noChecksum(whole.begin(), whole.end() - 4);
    const struct {
        const char* what;
        Bytes bytes;
        bool finished;
    } cases[] = {{"whole", whole, true}, {"flushed, never ended", flushed, false},
                 {"checksum missing", noChecksum, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Section s(c.bytes);
        Decompressor d(s.reader);
        EXPECT_FALSE(d.finished());
        char word[7];
        d.read(word, 7);
        EXPECT_EQ(std::string(word, 7), "entries");
        EXPECT_FALSE(d.hasMore());
        EXPECT_EQ(d.finished(), c.finished);
    }
}

// Bytes after the end of the zlib stream: once it has ended there is no
// more data, wherever the rest lies against the 4096-byte pieces the
// section is taken in, and the reader passes over the rest when it moves
// on to the next section and the next package.
TEST(Decompressor, BytesAfterTheEndOfTheZlibStreamArePassedOver)
{
    // Stored blocks (level 0): the stream's length follows the data's.
    auto storedStream = [](size_t streamSize) {
        Bytes data = fill(streamSize - 11, 3);   // header, one block head, checksum
        Bytes out(compressBound(data.size()));
        uLongf size = out.size();
        EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 0), Z_OK);
        out.resize(size);
        EXPECT_EQ(out.size(), streamSize);
        return std::make_pair(data, out);
    };
    const struct {
        const char* what;
        size_t streamSize, junk;
    } cases[] = {
        {"stream ends on a piece boundary", 4096, 100},
        {"junk inside the last piece", 3000, 100},
        {"junk across pieces", 3000, 6000},
        {"junk after two whole pieces", 8192, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [data, section] = storedStream(c.streamSize);
        Bytes junk = fill(c.junk, 0x55);
        section.insert(section.end(), junk.begin(), junk.end());
        Bytes stream = StreamBytes()
                           .package({{4, section}, {9, bytesOf("after")}})
                           .package({{1, bytesOf("next")}})
                           .bytes;
        FILE* f = fileWith(stream);
        Reader r(f, magic);
        for (unsigned type : {1, 4, 9})
            r.accept(type);
        r.next();
        {
            Decompressor d(r);
            Bytes got(data.size());
            ASSERT_TRUE(d.hasMore());
            d.read(got.data(), unsigned(got.size()));
            EXPECT_TRUE(got == data);
            EXPECT_FALSE(d.hasMore());
            EXPECT_TRUE(d.finished());
            unsigned char one;
            EXPECT_EQ(errorOf([&] { d.read(&one, 1); }), "BadFile");
            EXPECT_EQ(errorOf([&] { d.skip(1); }), "BadFile");
        }
        r.next();
        ASSERT_EQ(r.sectionType(), 9u);
        char word[5];
        r.read(word, 5);
        EXPECT_EQ(std::string(word, 5), "after");
        ASSERT_TRUE(r.nextPackage());
        r.next();
        EXPECT_EQ(r.sectionType(), 1u);
        fclose(f);
    }
}

TEST(Decompressor, DamagedStreams)
{
    Bytes good = pythonStream(6, 15, false);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    Bytes corrupt = good;
    corrupt[2] = 0xFF;   // final block of the reserved type 3
    Bytes badHeader = good;
    badHeader[1] ^= 1;
    Bytes cut(good.begin(), good.begin() + long(good.size() / 2));
    Bytes twoStreams = good;
    twoStreams.insert(twoStreams.end(), good.begin(), good.end());
    Bytes badTrailer = good;
    badTrailer.back() ^= 1;
    Case cases[] = {
        {"corrupt block header", corrupt, "decompression error: invalid block type"},
        {"bad header check", badHeader, "decompression error: incorrect header check"},
        {"section ends early", cut, "BadFile"},
        {"two zlib streams", twoStreams, "BadFile"},
        {"bad checksum", badTrailer, "decompression error: incorrect data check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Section s(c.bytes);
        Decompressor d(s.reader);
        std::string error = errorOf([&] {
            unsigned char buffer[1000];
            for (int guard = 0; guard < 10000 && d.hasMore(); guard++)
                d.read(buffer, sizeof buffer);
            // a stream that ends early must not look complete
            d.read(buffer, 1);
        });
        EXPECT_EQ(error.substr(0, strlen(c.error)), c.error);
    }
}

TEST(Decompressor, ReaderMovesOnToTheNextPackageAfterExhaustion)
{
    Bytes compressed = python("import sys,zlib; sys.stdout.buffer.write(zlib.compress(b\"hello\"))");
    Bytes stream = StreamBytes()
                       .package({{4, compressed}})
                       .package({{1, {'n', 'e', 'x', 't'}}})
                       .bytes;
    FILE* f = fileWith(stream);
    Reader r(f, magic);
    r.accept(1);
    r.accept(4);
    r.next();
    {
        Decompressor d(r);
        char word[5];
        d.read(word, 5);
        EXPECT_EQ(std::string(word, 5), "hello");
        EXPECT_FALSE(d.hasMore());
    }
    EXPECT_EQ(r.sectionLeft(), 0u);
    ASSERT_TRUE(r.nextPackage());
    r.next();
    EXPECT_EQ(r.sectionType(), 1u);
    char word[4];
    r.read(word, 4);
    EXPECT_EQ(std::string(word, 4), "next");
    fclose(f);
}

TEST(Decompressor, ProgressOfAnEmptySectionIsZero)
{
    Section s(Bytes{});
    Decompressor d(s.reader);
    EXPECT_FALSE(d.hasMore());
    EXPECT_EQ(d.progress(), 0u);
}

}  // namespace
