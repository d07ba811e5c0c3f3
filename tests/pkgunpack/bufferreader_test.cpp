#include "bufferreader.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pkgstream/pkgstream.h>

#include "test_support/error_of.h"
#include "test_support/files.h"
#include "test_support/package_streams.h"
#include "test_support/temp_dir.h"

namespace {

using namespace test_support;
using package_streams::packageInfo;

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = char(i * 13 + 7);
    return s;
}

off_t sizeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string readSome(BufferReader& reader, unsigned n)
{
    std::string out(n, '\0');
    reader.readData(out.data(), n);
    return out;
}

struct TailCase {
    size_t fileSize;
    uint32_t tailSize;
    uint32_t expectedTailStart;
};

class BufferReaderTail : public testing::TestWithParam<TailCase> {};

// The file is cut to the tail start, and reading from the start yields
// the whole original contents: the head from disk, the tail from memory.
TEST_P(BufferReaderTail, CutsTheFileAndReadsItWhole)
{
    const TailCase& c = GetParam();
    TempDir dir;
    std::string path = dir / "package";
    std::string original = pattern(c.fileSize);
    writeFile(path, original);

    BufferReader reader(path.c_str(), c.tailSize);
    EXPECT_EQ(reader.tailStart(), c.expectedTailStart);
    EXPECT_EQ(reader.bufferSize(), c.fileSize - c.expectedTailStart);
    EXPECT_EQ(sizeOf(path), off_t(c.expectedTailStart));
    EXPECT_EQ(readFile(path), original.substr(0, c.expectedTailStart));

    // In pieces of 7, so that one piece straddles the tail start.
    std::string got;
    while (got.size() + 7 <= original.size())
        got += readSome(reader, 7);
    got += readSome(reader, unsigned(original.size() - got.size()));
    EXPECT_EQ(got, original);
    EXPECT_EQ(errorOf<BadFile>([&] { readSome(reader, 1); }), "BadFile");
}

INSTANTIATE_TEST_SUITE_P(Sizes, BufferReaderTail,
                         testing::Values(TailCase{100, 40, 60},                       // 60 from disk, 40 from memory
                                         TailCase{100, 100, 0},                       // tail exactly the file
                                         TailCase{100, 1000, 0},                      // tail larger: file emptied
                                         TailCase{100, BufferReader::wholeFile, 0},   // the driver's request
                                         TailCase{100, 0, 100},                       // no tail: all from disk
                                         TailCase{70000, 4096, 65904}));

TEST(BufferReader, ReadAcrossTailStartTakesBothSources)
{
    TempDir dir;
    std::string path = dir / "package";
    std::string original = pattern(100);
    writeFile(path, original);
    BufferReader reader(path.c_str(), 40);
    reader.seek(55);                       // 5 bytes before the tail start
    EXPECT_EQ(readSome(reader, 10), original.substr(55, 10));
    EXPECT_EQ(readSome(reader, 35), original.substr(65, 35));
}

TEST(BufferReader, SeekFromBelowTheTailIntoIt)
{
    TempDir dir;
    std::string path = dir / "package";
    std::string original = pattern(100);
    writeFile(path, original);
    BufferReader reader(path.c_str(), 40);
    EXPECT_EQ(readSome(reader, 10), original.substr(0, 10));
    reader.seek(65);                       // from 10 to 75, past the tail start 60
    EXPECT_EQ(readSome(reader, 10), original.substr(75, 10));
    reader.seek(5);                        // inside the tail
    EXPECT_EQ(readSome(reader, 10), original.substr(90, 10));
}

TEST(BufferReader, SeekBelowTheTailKeepsTheFileInStep)
{
    TempDir dir;
    std::string path = dir / "package";
    std::string original = pattern(100);
    writeFile(path, original);
    BufferReader reader(path.c_str(), 40);
    reader.seek(20);
    EXPECT_EQ(readSome(reader, 10), original.substr(20, 10));
    reader.seek(0);
    reader.seek(25);                       // to 55, still on disk
    EXPECT_EQ(readSome(reader, 5), original.substr(55, 5));
    EXPECT_EQ(readSome(reader, 5), original.substr(60, 5));
}

TEST(BufferReader, SeekFarPastTheEndDoesNotWrapAround)
{
    TempDir dir;
    std::string path = dir / "package";
    writeFile(path, pattern(100));
    BufferReader reader(path.c_str(), 40);
    reader.seek(70);
    reader.seek(0xFFFFFFF0u);              // 32-bit sum would wrap to 54
    EXPECT_EQ(errorOf<BadFile>([&] { readSome(reader, 4); }), "BadFile");
}

TEST(BufferReader, ConstructionFailures)
{
    TempDir dir;
    EXPECT_EQ(errorOf<BadFile>([&] { BufferReader r((dir / "missing").c_str(), 10); }), "BadFile");
    EXPECT_EQ(errorOf<BadFile>([&] { BufferReader r("-", BufferReader::wholeFile); }), "BadFile");
    EXPECT_EQ(errorOf<BadFile>([&] { BufferReader r(dir.c_str(), BufferReader::wholeFile); }), "BadFile");
}

// "-" is refused even when a file of that name exists: it means standard
// input to the installer.
TEST(BufferReader, DashIsRefusedEvenWhenSuchAFileExists)
{
    TempDir dir;
    writeFile(dir / "-", "x");
    char* old = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string error = errorOf<BadFile>([] { BufferReader r("-", BufferReader::wholeFile); });
    ASSERT_EQ(chdir(old), 0);
    free(old);
    EXPECT_EQ(error, "BadFile");
    EXPECT_EQ(readFile(dir / "-"), "x");
}

TEST(BufferReader, EmptyFileFailsAtTheFirstPackageHeader)
{
    TempDir dir;
    std::string path = dir / "package";
    writeFile(path, "");
    BufferReader reader(path.c_str(), BufferReader::wholeFile);
    EXPECT_EQ(errorOf<BadFile>([&] { reader.next(); }), "BadFile");
}

// A file that cannot be opened for writing (here a program that is
// running, which even root may not write) is read all the same, uncut.
TEST(BufferReader, UnwritableFileIsReadUncut)
{
    TempDir dir;
    std::string path = dir / "sleeper";
    std::string program = readFile("/bin/sleep");
    writeFile(path, program, 0755);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(path.c_str(), "sleeper", "10", (char*)nullptr);
        _exit(127);
    }
    // Wait until the program runs from the file.
    std::string exe = "/proc/" + std::to_string(child) + "/exe";
    for (int i = 0; i < 500; i++) {
        char target[4096];
        ssize_t n = readlink(exe.c_str(), target, sizeof target);
        if (n > 0 && std::string(target, size_t(n)) == path)
            break;
        usleep(2000);
    }
    int probe = open(path.c_str(), O_RDWR | O_CLOEXEC);
    bool writable = probe >= 0;
    if (probe >= 0)
        close(probe);
    std::string error;
    std::string got;
    if (!writable) {
        try {
            BufferReader reader(path.c_str(), 1000);
            got = readSome(reader, unsigned(program.size()));
        } catch (const BadFile& e) {
            error = e.what();
        }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (writable)
        GTEST_SKIP() << "this kernel lets a running program's file be written";
    EXPECT_EQ(error, "");
    EXPECT_EQ(sizeOf(path), off_t(program.size()));
    EXPECT_EQ(got, program);
}

// A stream of two packages made by the library's writer, walked through
// the buffered reader: sections, skipped sections and the end of the
// stream all come out as from any other source.
TEST(BufferReader, CarriesAWholeStream)
{
    TempDir dir;
    std::string path = dir / "stream";
    FILE* file = fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    for (int package = 0; package < 2; package++) {
        Writer writer(file, 0xBAD0F11E);
        writer.begin(1);
        Bytes info = packageInfo(package == 0 ? "first" : "second", 0x0205660B, 1027324608 + package);
        writer.writeData(info.data(), unsigned(info.size()));
        writer.end();
        writer.begin(2);
        writer.writeData("description", 11);
        writer.end();
        writer.begin(4);
        {
            Compressor compressor(writer);
            std::string data = pattern(20000);
            compressor.write(data.data(), unsigned(data.size()));
            compressor.finalize();
        }
        writer.end();
        writer.finalize();
    }
    fclose(file);

    BufferReader reader(path.c_str(), BufferReader::wholeFile);
    EXPECT_EQ(sizeOf(path), 0);
    reader.accept(1);
    reader.accept(4);
    for (int package = 0; package < 2; package++) {
        if (package == 1) {
            ASSERT_TRUE(reader.nextPackage());
        }
        reader.next();
        ASSERT_EQ(reader.sectionType(), 1u);
        unsigned char info[32];
        reader.read(info, sizeof info);
        EXPECT_STREQ(reinterpret_cast<char*>(info), package == 0 ? "first" : "second");
        reader.next();
        ASSERT_EQ(reader.sectionType(), 4u);
        Decompressor decompressor(reader);
        std::string data(20000, '\0');
        decompressor.read(data.data(), unsigned(data.size()));
        EXPECT_EQ(data, pattern(20000));
        EXPECT_FALSE(decompressor.hasMore());
    }
    EXPECT_FALSE(reader.nextPackage());
}

} // namespace
