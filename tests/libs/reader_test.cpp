#include <pkgstream/reader.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "testbytes.h"

namespace {

using namespace test_support;

constexpr uint32_t magic = 0xBAD0F11E;

// Counts what the reader asks of its source, so tests can tell a seek
// from a read.
class CountingReader : public Reader {
public:
    using Reader::Reader;
    unsigned reads = 0;
    unsigned long bytesRead = 0;
    void readData(void* buffer, unsigned n) override
    {
        reads++;
        bytesRead += n;
        Reader::readData(buffer, n);
    }
};

// The vtable slot of a virtual operation: in the Itanium C++ ABI that g++
// follows, a pointer to a virtual member function holds 1 plus the byte
// offset of its slot.
template <class Pointer> size_t slotOf(Pointer operation)
{
    struct {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } representation;
    static_assert(sizeof operation == sizeof representation);
    memcpy(&representation, &operation, sizeof representation);
    EXPECT_EQ(representation.pointer % sizeof(void*), 1u) << "not a virtual operation";
    return (representation.pointer - 1) / sizeof(void*);
}

// Programs built against the interface call readData and seek through
// the first two slots; the destructor comes after them.
TEST(GenericReader, VirtualOperationsInTheirSlotOrder)
{
    EXPECT_EQ(slotOf(&GenericReader::readData), 0u);
    EXPECT_EQ(slotOf(&GenericReader::seek), 1u);
    EXPECT_EQ(slotOf(&Reader::readData), 0u);
    EXPECT_EQ(slotOf(&Reader::seek), 1u);
}

std::string errorOf(auto&& action)
{
    try {
        action();
    } catch (const BadFile& e) {
        return e.what();
    }
    return "";
}

// Walks every package, reading half of each accepted section, and
// returns "type:payload-prefix" words, packages separated by "|".
std::string walk(GenericReader& r)
{
    std::string out;
    do {
        for (r.next(); r.sectionType() != 0; r.next()) {
            unsigned half = r.sectionLength() / 2;
            std::string payload(half, '\0');
            r.read(payload.data(), half);
            out += std::to_string(r.sectionType()) + ":" + payload + " ";
        }
        out += "|";
    } while (r.nextPackage());
    return out;
}

const Bytes systemPackage = StreamBytes().package({
    {1, bytesOf("info")}, {2, bytesOf("desc")}, {3, bytesOf("deps")}, {5, bytesOf("five")},
    {7, bytesOf("onin")}, {8, bytesOf("onun")}, {4, bytesOf("data")}}).bytes;

TEST(Reader, AcceptedTypesComeOutInStreamOrder)
{
    FILE* f = fileWith(systemPackage);
    Reader r(f, magic);
    for (unsigned t : {1, 3, 4, 7, 8})
        r.accept(t);
    EXPECT_EQ(walk(r), "1:in 3:de 7:on 8:on 4:da |");
    fclose(f);
}

TEST(Reader, NoAcceptedTypesReadsEveryHeaderToTheEnd)
{
    FILE* f = fileWith(systemPackage);
    CountingReader r(f, magic);
    EXPECT_FALSE(r.canAccept(1));
    r.next();
    EXPECT_EQ(r.sectionType(), 0u);
    EXPECT_EQ(r.reads, 1u + 7u);   // package header, then seven section headers
    r.next();                      // the end again, without touching the stream
    EXPECT_EQ(r.reads, 8u);
    EXPECT_FALSE(r.nextPackage());
    fclose(f);
}

TEST(Reader, ReadAndSkipBounds)
{
    Bytes stream = StreamBytes().package({{1, bytesOf("abcdef")}}).bytes;
    FILE* f = fileWith(stream);
    Reader r(f, magic);
    r.accept(1);
    char buffer[8] = "xxxxxxx";
    r.read(buffer, 5);              // no current section: nothing happens
    r.skip(5);
    EXPECT_STREQ(buffer, "xxxxxxx");
    r.next();
    r.read(buffer, 0);
    r.skip(0);
    EXPECT_EQ(r.sectionLeft(), 6u);
    EXPECT_EQ(errorOf([&] { r.read(buffer, 7); }), "bad section size");
    EXPECT_EQ(errorOf([&] { r.skip(7); }), "bad skip");
    EXPECT_EQ(r.sectionLeft(), 6u);
    r.skip(1);
    r.read(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "bcdef");
    EXPECT_EQ(r.sectionLeft(), 0u);
    EXPECT_EQ(errorOf([&] { r.read(buffer, 1); }), "bad section size");
    r.next();
    EXPECT_EQ(r.sectionType(), 0u);
    EXPECT_FALSE(r.nextPackage());
    fclose(f);
}

TEST(Reader, SecondPackageIntactAfterPartlyReadFirst)
{
    // The first package ends with an unaccepted section, the second is
    // left in the middle of a section, the third must still come out whole.
    Bytes stream = StreamBytes()
                       .package({{1, bytesOf("first")}, {9, bytesOf("unaccepted")}})
                       .package({{1, bytesOf("second-package")}, {4, bytesOf("tail")}})
                       .package({{1, bytesOf("3rd")}})
                       .bytes;
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        std::string seen;
        auto run = [&](FILE* f) {
            Reader r(f, magic);
            r.accept(1);
            r.accept(4);
            seen = walk(r);
        };
        if (pipe) {
            PipeSource source(stream);
            run(source.file);
        } else {
            FILE* f = fileWith(stream);
            run(f);
            fclose(f);
        }
        EXPECT_EQ(seen, "1:fi |1:second- 4:ta |1:3 |");
    }
}

TEST(Reader, PipeSkipsByReadingInPieces)
{
    Bytes big = fill(10000, 3);
    Bytes stream = StreamBytes().package({{2, big}, {1, bytesOf("x")}}).bytes;
    PipeSource source(stream);
    CountingReader r(source.file, magic);
    r.accept(1);
    r.next();
    // header, section header, then the 10000 skipped bytes read as
    // 4096 + 4096 + 1808, then the next section header
    EXPECT_EQ(r.sectionType(), 1u);
    EXPECT_EQ(r.reads, 6u);
    EXPECT_EQ(r.bytesRead, 8u + 6u + 10000u + 6u);
}

TEST(Reader, FileSkipsBySeeking)
{
    Bytes stream = StreamBytes().package({{2, fill(10000, 3)}, {1, bytesOf("x")}}).bytes;
    FILE* f = fileWith(stream);
    CountingReader r(f, magic);
    r.accept(1);
    r.next();
    EXPECT_EQ(r.sectionType(), 1u);
    EXPECT_EQ(r.reads, 3u);
    fclose(f);
}

struct BadStream {
    const char* what;
    Bytes bytes;
    const char* error;   // thrown by walking the stream
};

class ReaderErrors : public testing::TestWithParam<BadStream> {};

TEST_P(ReaderErrors, WalkFailsWithTheExactText)
{
    const BadStream& c = GetParam();
    FILE* f = fileWith(c.bytes);
    Reader r(f, magic);
    r.accept(1);
    r.accept(4);
    EXPECT_EQ(errorOf([&] { walk(r); }), c.error);
    fclose(f);
}

Bytes truncated(Bytes b, size_t n)
{
    b.resize(b.size() - n);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReaderErrors,
    testing::Values(
        BadStream{"empty", {}, "read error"},
        BadStream{"wrong magic", StreamBytes().package({{1, bytesOf("x")}}, 0xDA0BF11E).bytes, "wrong magic"},
        BadStream{"short header", Bytes{0x1E, 0xF1, 0xD0}, "read error"},
        BadStream{"truncated payload", truncated(StreamBytes().package({{1, bytesOf("abcdef")}}).bytes, 5),
                  "read error"},
        BadStream{"section longer than package",
                  StreamBytes().u32(magic).u32(10).u16(1).u32(5).text("abcd").bytes,
                  "invalid length of section"},
        BadStream{"length near 2^32 must not wrap",
                  StreamBytes().u32(magic).u32(20).u16(1).u32(0xFFFFFFF5).text("abcdefghijklmn").bytes,
                  "invalid length of section"},
        BadStream{"length of 2^32-1",
                  StreamBytes().u32(magic).u32(20).u16(1).u32(0xFFFFFFFF).text("abcdefghijklmn").bytes,
                  "invalid length of section"},
        BadStream{"3 bytes left after the last section",
                  StreamBytes().u32(magic).u32(12).u16(1).u32(3).text("abc").text("xyz").bytes,
                  "invalid length of file"},
        BadStream{"package length past the end of the data",
                  StreamBytes().u32(magic).u32(100).u16(1).u32(3).text("abc").bytes, "read error"}),
    [](const testing::TestParamInfo<BadStream>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!isalnum((unsigned char)c))
                c = '_';
        return name;
    });

TEST(Reader, EndOfStreamAndTrailingGarbageEndTheWalk)
{
    Bytes one = StreamBytes().package({{1, bytesOf("a")}}).bytes;
    Bytes withGarbage = one;
    withGarbage.insert(withGarbage.end(), {'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k'});
    Bytes withShortTail = one;
    withShortTail.push_back(0x1E);
    for (const Bytes& b : {one, withGarbage, withShortTail}) {
        FILE* f = fileWith(b);
        Reader r(f, magic);
        r.accept(1);
        EXPECT_EQ(walk(r), "1: |");
        fclose(f);
    }
}

TEST(Reader, ZeroLengthPackageAndTypeZeroSection)
{
    // Neither occurs in streams we write; a reader must still frame them
    // correctly rather than take them for its own "nothing read" marks.
    Bytes stream = StreamBytes()
                       .u32(magic).u32(0)
                       .package({{0, bytesOf("zero")}, {1, bytesOf("after")}})
                       .bytes;
    FILE* f = fileWith(stream);
    Reader r(f, magic);
    r.accept(0);
    r.accept(1);
    EXPECT_EQ(walk(r), "|1:af |");
    fclose(f);
}

TEST(Reader, AcceptKeepsAtMostTwentyTypes)
{
    Reader r(stdin, magic);
    for (unsigned t = 1; t <= 25; t++)
        r.accept(t);
    EXPECT_TRUE(r.canAccept(20));
    EXPECT_FALSE(r.canAccept(21));
}

}  // namespace
