/*
 * Checks that a zlib stream stored in a package section decompresses to the right bytes, ends
 * where it should, and fails with the right error. Python's zlib makes most of the streams, so the
 * decoder is tested against an outside producer, and the expected bytes are computed here by the
 * same formula. A stream is wrapped into a section and written to a file, a Reader is moved onto
 * that section, and a Decompressor then draws its input from the Reader. That order matters: the
 * section must be current before the Decompressor is used, and the file must stay open until both
 * are done. The parameterized tests repeat all this for the inflate engines the library was built
 * with.
 */
#include <pkgstream/decompressor.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>
#include <zlib.h>

#include "testbytes.h"

namespace {

using namespace test_support;

// Given to each Reader as the value a package must begin with, so it has to match what StreamBytes
// writes by default.
constexpr uint32_t magic = 0xBAD0F11E;

// A deterministic, moderately compressible payload known to python too.
const char* payloadExpr = "bytes((i * 7 + (i >> 9)) % 251 for i in range(200000))";

// Must stay in step with payloadExpr, since the tests compare Python's bytes with these. For i =
// 512 both give (3584 + 1) % 251 = 71.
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
    // With flushes, step 70001 cuts the 200000 bytes into pieces of 70001, 70001 and 59998, each
    // followed by a full flush. Without them the step is the whole length, so there is one piece
    // and the step < len(d) test suppresses the flush.
    std::string code = "import sys,zlib; d=" + std::string(payloadExpr) +
                       "; c=zlib.compressobj(" + std::to_string(level) + ", zlib.DEFLATED, " +
                       std::to_string(wbits) + "); o=b\"\"; step=70001 if " +
                       (flushes ? "True" : "False") +
                       " else len(d)\n"
                       "for i in range(0, len(d), step): o += c.compress(d[i:i+step]) + (c.flush(zlib.Z_FULL_FLUSH) if step < len(d) else b\"\")\n"
                       "o += c.flush(); sys.stdout.buffer.write(o)";
    return python(code);
}

// Returns the exception's text, or an empty string if nothing was thrown, so comparing with a
// non-empty text also proves that the action threw. Exceptions not derived from std::exception
// pass through.
std::string errorOf(auto&& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A one-section stream with its reader already on that section. The file is declared before the
// reader because members are initialized in declaration order and the reader is built from it. A
// Decompressor declared after a Section is destroyed first, while the reader and the file still
// exist.
struct Section {
    FILE* file;
    Reader reader;
    explicit Section(const Bytes& compressed, unsigned type = 4)
        : file(fileWith(StreamBytes().package({{type, compressed}}).bytes)), reader(file, magic)
    {
        // The type has to be accepted before next(), which passes over sections of other types.
        reader.accept(type);
        reader.next();
    }
    ~Section() { fclose(file); }
};

using Engine = Decompressor::Engine;

// Every test runs against each inflate engine built into the library.
std::vector<Engine> engines()
{
    std::vector<Engine> built;
    for (Engine e : {Engine::zlib, Engine::isal})
        if (Decompressor::has(e))
            built.push_back(e);
    return built;
}

// Becomes part of the test names, which GoogleTest requires to be unique and made of letters,
// digits and underscores.
std::string engineName(Engine e)
{
    return e == Engine::isal ? "isal" : "zlib";
}

class EngineTest : public testing::TestWithParam<Engine> {};

INSTANTIATE_TEST_SUITE_P(Engines, EngineTest, testing::ValuesIn(engines()),
                         [](const testing::TestParamInfo<Engine>& info) { return engineName(info.param); });

struct Producer {
    int level;
    int wbits;
    bool flushes;
};

// The engine comes first in the tuple, as in the Combine call below; the test and the name
// generator pick the parts by index.
class IndependentStreams : public testing::TestWithParam<std::tuple<Engine, Producer>> {};

TEST_P(IndependentStreams, OddReadSizesGiveTheSameBytes)
{
    const Producer& p = std::get<1>(GetParam());
    Bytes compressed = pythonStream(p.level, p.wbits, p.flushes);
    ASSERT_FALSE(compressed.empty());
    Bytes expected = payload();
    Section s(compressed);
    Decompressor d(s.reader, std::get<0>(GetParam()));
    Bytes got;
    // Sizes just below, at and above 4096 make reads end on both sides of a piece boundary, and
    // 12000 spans several pieces. The modulus 8 below must equal the number of entries.
    static const unsigned sizes[] = {30, 7, 4096, 1, 4095, 4097, 12000, 3};
    for (size_t i = 0; d.hasMore(); i++) {
        unsigned n = sizes[i % 8];
        // Shortens the last read to what remains, since asking for more than the stream holds is
        // an error. One round of sizes adds up to 24329 bytes; after eight rounds 5368 are left,
        // then 30, 7, 4096 and 1 leave 1234, so the next read of 4095 becomes 1234.
        size_t left = expected.size() - got.size();
        if (n > left)
            n = unsigned(left);
        // The old size is kept and data() is taken again after the resize, because growing the
        // vector may move its storage.
        size_t at = got.size();
        got.resize(at + n);
        d.read(got.data() + at, n);
        EXPECT_LE(d.progress(), 100u);
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(d.progress(), 100u);
    // The reads asked only for data, yet the checksum behind it must be consumed too, leaving
    // nothing in the section.
    EXPECT_EQ(d.compressedRead(), compressed.size());
    EXPECT_EQ(s.reader.sectionLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PythonZlib, IndependentStreams,
                         testing::Combine(testing::ValuesIn(engines()),
                                          testing::Values(Producer{1, 15, false}, Producer{6, 15, false},
                                                          Producer{9, 15, false}, Producer{6, 9, false},
                                                          Producer{9, 9, true}, Producer{1, 15, true})),
                         [](const testing::TestParamInfo<std::tuple<Engine, Producer>>& info) {
                             // The flush suffix is needed for unique names: level 1 with 15 window
                             // bits occurs both with and without flushes.
                             const Producer& p = std::get<1>(info.param);
                             return engineName(std::get<0>(info.param)) + "_level" +
                                    std::to_string(p.level) + "_wbits" + std::to_string(p.wbits) +
                                    (p.flushes ? "_flushes" : "");
                         });

TEST_P(EngineTest, SkipAsFirstCallAndMixedSkips)
{
    Bytes compressed = pythonStream(6, 15, false);
    Bytes expected = payload();
    Section s(compressed);
    Decompressor d(s.reader, GetParam());
    EXPECT_EQ(d.progress(), 0u);
    // Position by position: skip to 5000, read to 5100, two calls of length zero that must not
    // move, skip 144900 to 150000, read to 150100, then skip the last 49900 to reach 200000
    // exactly.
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

TEST_P(EngineTest, ExactWholeReadThenOneByteMore)
{
    // The Python expression must produce the same bytes as fill with start value 9. The length is
    // three times 4096, so the data ends on a multiple of the piece size.
    Bytes data = fill(4096 * 3, 9);
    Bytes compressed = python("import sys,zlib; sys.stdout.buffer.write(zlib.compress(bytes((9 + i * 7 + (i >> 8)) & 255 for i in range(12288))))");
    Section s(compressed);
    Decompressor d(s.reader, GetParam());
    Bytes got(data.size());
    d.read(got.data(), unsigned(got.size()));
    EXPECT_TRUE(got == data);
    EXPECT_FALSE(d.hasMore());
    unsigned char one;
    EXPECT_EQ(errorOf([&] { d.read(&one, 1); }), "BadFile");
}

// A complete stream that holds no data: it counts as finished with progress 100 before anything is
// read, unlike the section without any bytes in ProgressOfAnEmptySectionIsZero.
TEST_P(EngineTest, EmptyStream)
{
    Bytes empty = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    Section s(empty);
    Decompressor d(s.reader, GetParam());
    EXPECT_FALSE(d.hasMore());
    EXPECT_TRUE(d.finished());
    EXPECT_EQ(d.progress(), 100u);
    unsigned char one;
    EXPECT_EQ(errorOf([&] { d.read(&one, 1); }), "BadFile");
}

// A stream cut where no read is pending looks exhausted; only the missing
// end mark tells it from a whole one.
TEST_P(EngineTest, FinishedOnlyAtTheEndOfTheZlibStream)
{
    Bytes whole = python("import sys,zlib; sys.stdout.buffer.write(zlib.compress(b\"entries\"))");
    // A sync flush puts out everything compressed so far, so all seven bytes can be read, but no
    // final block follows.
    Bytes flushed = python("import sys,zlib; c=zlib.compressobj(); "
                           "sys.stdout.buffer.write(c.compress(b\"entries\") + c.flush(zlib.Z_SYNC_FLUSH))");
    // A zlib stream ends with a 4-byte Adler-32 checksum; without it the data is all there but the
    // stream is not complete.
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
        Decompressor d(s.reader, GetParam());
        // Even the whole stream is not finished yet, as its data has not been read.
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
TEST_P(EngineTest, BytesAfterTheEndOfTheZlibStreamArePassedOver)
{
    // Stored blocks (level 0): the stream's length follows the data's.
    auto storedStream = [](size_t streamSize) {
        // The overhead is 2 + 5 + 4 = 11 bytes, so a 4096-byte stream carries 4085 bytes of data.
        // This holds while the data fits one stored block, at most 65535 bytes; the size check
        // below would catch a different layout.
        Bytes data = fill(streamSize - 11, 3);   // header, one block head, checksum
        Bytes out(compressBound(data.size()));
        // On entry compress2 takes the room in the buffer from size, and on return it leaves the
        // number of bytes written there.
        uLongf size = out.size();
        EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 0), Z_OK);
        out.resize(size);
        EXPECT_EQ(out.size(), streamSize);
        return std::make_pair(data, out);
    };
    // Against 4096-byte pieces: in the first case the second piece is all junk, in the second
    // everything fits one piece, in the third 9000 bytes make pieces of 4096, 4096 and 808, and in
    // the last the third piece is all junk.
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
            Decompressor d(r, GetParam());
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
        // The decompressor is gone by now, so the reader itself has to get past whatever is left
        // of section 4.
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

// Python's zlib makes the streams and damages them at known bits. Bit
// positions count from the start of the zlib stream, in deflate's order.
Bytes damaged(const std::string& expression)
{
    static std::map<std::string, Bytes> made;   // both engines read the same streams
    auto found = made.find(expression);
    if (found != made.end())
        return found->second;
    // put writes the n bits of v lowest first from bit position at; code reverses a Huffman code
    // first, so 0b11110 at bit 42 lands as 1, 1, 1, 1, 0. header picks the second byte that makes
    // the pair a multiple of 31: for 0x77 it is 9, as 30464 + 9 = 31 * 983. That way the header
    // check passes and the method or window is what gets rejected.
    return made[expression] = python("import sys,zlib\n"
                  "def put(b, at, v, n):\n"
                  "    b = bytearray(b)\n"
                  "    for i in range(n):\n"
                  "        p = at + i; b[p >> 3] = b[p >> 3] & ~(1 << (p & 7)) | ((v >> i) & 1) << (p & 7)\n"
                  "    return bytes(b)\n"
                  "def code(b, at, c, n):\n"   // a Huffman code: its first bit is its highest
                  "    return put(b, at, int(format(c, \"0%db\" % n)[::-1], 2), n)\n"
                  "def fixed(d):\n"
                  "    c = zlib.compressobj(6, zlib.DEFLATED, 15, 8, zlib.Z_FIXED); return c.compress(d) + c.flush()\n"
                  "def header(cmf):\n"
                  "    return bytes([cmf, (31 - cmf * 256 % 31) % 31])\n"
                  "def flushed(mode):\n"   // a long first part, then a block starting on a byte
                  "    c = zlib.compressobj(); a = c.compress(" + std::string(payloadExpr) + ") + c.flush(mode)\n"
                  "    return a, a + c.compress(b\"after the flush\" * 40) + c.flush()\n"
                  "good = zlib.compress(bytes(range(256)) * 50)\n"
                  "aaa = fixed(b\"aaaaaaaaaa\")\n"   // literal, literal, length 8 and distance 1 from bit 42
                  "sys.stdout.buffer.write(" + expression + ")");
}

TEST_P(EngineTest, DamagedStreamsGiveZlibsText)
{
    struct Case {
        const char* what;
        const char* expression;
        const char* error;
    };
    // Bit positions follow from the format: the zlib header takes 16 bits, the final-block flag is
    // bit 16 and the block type bits 17 and 18, so the first code starts at 19. In aaa two 8-bit
    // literals and a 7-bit length code put the distance at 19 + 8 + 8 + 7 = 42. After a flush the
    // next block starts on a byte, hence len(a) * 8 + 1 for its type. An empty error text means
    // the message is the bare prefix.
    static const Case cases[] = {
        {"header check", "good[:1] + bytes([good[1] ^ 1]) + good[2:]", "incorrect header check"},
        {"method 7", "header(0x77) + good[2:]", "unknown compression method"},
        {"window of 64 KiB", "header(0x88) + good[2:]", "invalid window size"},
        {"preset dictionary", "zlib.compressobj(zdict=b\"dictionary\").compress(b\"abc\") + b\"\\0\" * 8", ""},
        {"first block of type 3", "put(good, 17, 3, 2)", "invalid block type"},
        {"block of type 3 after a flush",
         "(lambda a, s: put(s, len(a) * 8 + 1, 3, 2))(*flushed(zlib.Z_FULL_FLUSH))", "invalid block type"},
        {"stored lengths", "(lambda s: s[:5] + bytes([s[5] ^ 0xFF]) + s[6:])(zlib.compress(b\"hello\" * 30, 0))",
         "invalid stored block lengths"},
        {"stored lengths of a flush mark",
         "(lambda a, s: s[:len(a) - 1] + b\"\\xfe\" + s[len(a):])(*flushed(zlib.Z_SYNC_FLUSH))",
         "invalid stored block lengths"},
        {"literal/length symbol 286", "code(aaa, 19, 0b11000110, 8)", "invalid literal/length code"},
        {"distance symbol 30", "code(aaa, 42, 0b11110, 5)", "invalid distance code"},
        {"distance 3 after 2 bytes", "code(aaa, 42, 0b00010, 5)", "invalid distance too far back"},
        {"checksum", "good[:-1] + bytes([good[-1] ^ 1])", "incorrect data check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = damaged(c.expression);
        ASSERT_FALSE(bytes.empty());
        Section s(bytes);
        Decompressor d(s.reader, GetParam());
        // The guard stops a decompressor that never runs dry after 10000 reads. A read may ask for
        // more than the stream holds: good has 12800 bytes, so the 13th read wants 1000 with 800
        // left, and the bad checksum must be reported rather than the shortage.
        std::string error = errorOf([&] {
            unsigned char buffer[1000];
            for (int guard = 0; guard < 10000 && d.hasMore(); guard++)
                d.read(buffer, sizeof buffer);
        });
        EXPECT_EQ(error, std::string("decompression error: ") + c.error);
    }
}

TEST_P(EngineTest, StreamsCutOrFollowedByMoreAreBadFiles)
{
    Bytes good = pythonStream(6, 15, false);
    Bytes cut(good.begin(), good.begin() + long(good.size() / 2));
    // Only the first stream counts: 200 reads of 1000 bytes use up its data exactly, hasMore()
    // turns false, and the extra one-byte read has to fail instead of starting on the second
    // stream.
    Bytes twoStreams = good;
    twoStreams.insert(twoStreams.end(), good.begin(), good.end());
    for (const Bytes& bytes : {cut, twoStreams}) {
        Section s(bytes);
        Decompressor d(s.reader, GetParam());
        std::string error = errorOf([&] {
            unsigned char buffer[1000];
            for (int guard = 0; guard < 10000 && d.hasMore(); guard++)
                d.read(buffer, sizeof buffer);
            // a stream that ends early must not look complete
            d.read(buffer, 1);
        });
        EXPECT_EQ(error, "BadFile");
    }
}

TEST_P(EngineTest, ReaderMovesOnToTheNextPackageAfterExhaustion)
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
        Decompressor d(r, GetParam());
        char word[5];
        d.read(word, 5);
        EXPECT_EQ(std::string(word, 5), "hello");
        EXPECT_FALSE(d.hasMore());
    }
    // The five bytes read do not include the checksum, but the section must be used up all the
    // same.
    EXPECT_EQ(r.sectionLeft(), 0u);
    ASSERT_TRUE(r.nextPackage());
    r.next();
    EXPECT_EQ(r.sectionType(), 1u);
    char word[4];
    r.read(word, 4);
    EXPECT_EQ(std::string(word, 4), "next");
    fclose(f);
}

// With no input at all there is no stream to be complete, so progress stays at 0 although
// hasMore() is false.
TEST_P(EngineTest, ProgressOfAnEmptySectionIsZero)
{
    Section s(Bytes{});
    Decompressor d(s.reader, GetParam());
    EXPECT_FALSE(d.hasMore());
    EXPECT_EQ(d.progress(), 0u);
}

}  // namespace
