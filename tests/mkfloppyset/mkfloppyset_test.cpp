/*
 * Runs the tool on sample streams and checks the files it leaves, its output and its exit status.
 * Successful runs are read back and compared with the expected part count, parity and group shape;
 * sizes and directory listings are checked too. Failing runs must leave an earlier set untouched,
 * or nothing at all if the run breaks off half way. Tables drive the layouts and the refusals, and
 * each run starts by writing the stream that the tool is to read. The command line's own mistakes
 * are tested last.
 */
#include "set_fixture.h"

#include <sys/stat.h>

namespace mkfloppyset_test {
namespace {

using test_support::exists;
using test_support::listDirectory;
using test_support::readFile;
using test_support::writeFile;

struct Layout {
    const char* name;
    size_t streamSize;   // incompressible bytes in the sample stream
    std::vector<std::string> options;
    bool parity;
    // Stream bytes in a full part, without CRCs, parity or header. The default is 20 groups of 16
    // * 4092 = 65472 bytes, 1309440; with parity 15 blocks of a group hold data, so 20 * 61380 =
    // 1227600.
    uint64_t partBytes;
    // Rounded up from the whole stream, which is a little longer than streamSize: 200000 / 65472
    // is just over 3, so 4 parts.
    unsigned parts;
};

// Parts full to the byte, the defaults with and without parity, parts of
// one group, a part size that ends inside a block, the largest part.
const Layout layouts[] = {
    {"Defaults", 3000000, {}, false, 1309440, 3},
    {"DefaultsWithParity", 3000000, {"--parity"}, true, 1227600, 3},
    {"OneGroupParts", 200000, {"--part-bytes", "65472"}, false, 65472, 4},
    {"PartsEndingInsideABlock", 200000, {"--parity", "--part-bytes", "10000"}, true, 10000, 21},
    {"LargestPartThatFits", 3000000, {"--part-bytes", "1440384"}, false, 1440384, 3},
};

// GoogleTest finds this by the argument's type and prints the row's name in place of the struct's
// raw bytes.
void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

class Layouts : public SetTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(Layouts, TheIndependentReaderFindsTheStreamInTheParts)
{
    const Layout& layout = GetParam();
    writeStream(sampleStream(layout.streamSize));
    std::vector<std::string> args = {"-o", set};
    args.insert(args.end(), layout.options.begin(), layout.options.end());
    args.push_back(stream);
    Outcome made = mkfloppyset(args);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    // Taken from the file, as the sample stream is longer than the incompressible bytes asked for.
    size_t size = readFile(stream).size();
    EXPECT_EQ(readBack(), "parts=" + std::to_string(layout.parts) + " parity=" + (layout.parity ? "1" : "0") +
                              " shape=" + shapeOf(size, layout.partBytes, layout.parity) + "\n");
    // One line per part file, then the summary.
    std::string parts = std::to_string(layout.parts);
    // A search from the end limited to position 0 matches only a prefix, so this line must come
    // first in the output.
    EXPECT_EQ(made.out.rfind(set + "/tarvolin.t00: part 1 of " + parts + ", ", 0), 0u) << made.out;
    EXPECT_NE(made.out.find("\n" + parts + " parts, " + std::to_string(size) + " stream bytes"), std::string::npos)
        << made.out;
    EXPECT_EQ(std::count(made.out.begin(), made.out.end(), '\n'), layout.parts + 1);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sets, Layouts, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The shipped set's shape: five parts of 1309440 bytes in 20 groups and
// a last one of 415406 bytes in 7 groups.
TEST_F(SetTest, TheShippedShape)
{
    // The first stream only measures how much is added around the file; the second asks for that
    // much less. This works as long as the addition is the same for both sizes, which the
    // assertion below checks.
    std::string bytes = sampleStream(6962606);
    // Trim the incompressible file so that the stream has the shipped size.
    bytes = sampleStream(6962606 - (bytes.size() - 6962606));
    ASSERT_EQ(bytes.size(), 6962606u);
    writeStream(bytes);
    Outcome made = mkfloppyset({"-o", set, stream});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(readBack(), "parts=6 parity=0 shape=1309440/20 1309440/20 1309440/20 1309440/20 1309440/20 "
                          "415406/7\n");
    // 32 header bytes and 20 groups of 65536.
    EXPECT_EQ(test_support::lstatOf(set + "/tarvolin.t00").st_size, 1310752);
    // A group is written whole even when its data run out: 415406 bytes need 7 groups (6 hold
    // 392832), so 32 + 7 * 65536.
    EXPECT_EQ(test_support::lstatOf(set + "/tarvolin.t05").st_size, 458784);
}

TEST_F(SetTest, ImagesAndIsoHoldTheSet)
{
    writeStream(sampleStream(2000000));
    Outcome made = mkfloppyset({"-o", set, "--parity", "--images", "--iso", stream});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(readBack({"--images", "--iso"}),
              "parts=2 parity=1 shape=" + shapeOf(readFile(stream).size(), 1227600, true) + "\n");
    // Image numbers run two ahead of the part numbers: disk2.img holds tarvolin.t00, and disk1.img
    // is left to the boot floppy.
    EXPECT_EQ(listDirectory(set), (std::vector<std::string>{"disk2.img", "disk3.img", "tarvolin.iso",
                                                            "tarvolin.t00", "tarvolin.t01"}));
    EXPECT_NE(made.out.find(set + "/disk3.img: floppy image of tarvolin.t01, 1474560 bytes\n"), std::string::npos)
        << made.out;
    EXPECT_NE(made.out.find(set + "/tarvolin.iso: CD-ROM image holding the stream as tarvolin.tpk"),
              std::string::npos) << made.out;
}

// A set made again replaces the files of the earlier one, and takes away
// those that the new one does not have; the boot floppy's image stays.
TEST_F(SetTest, FilesOfAnEarlierSetGo)
{
    writeStream(sampleStream(2000000));
    test_support::makeDirectory(set);
    // The new set has two parts and asks for neither images nor an ISO, so the first file is
    // replaced and the other three must go.
    for (const char* name : {"tarvolin.t00", "tarvolin.t07", "disk9.img", "tarvolin.iso"})
        writeFile(set + "/" + name, "old");
    writeFile(set + "/disk1.img", "boot");
    // A file with a name that is no set file's must survive too.
    writeFile(set + "/notes.txt", "mine");
    Outcome made = mkfloppyset({"-o", set, stream});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(listDirectory(set),
              (std::vector<std::string>{"disk1.img", "notes.txt", "tarvolin.t00", "tarvolin.t01"}));
    EXPECT_NE(made.out.find(set + "/tarvolin.t07: removed, left from an earlier set\n"), std::string::npos);
    EXPECT_EQ(readBack(), "parts=2 parity=0 shape=" + shapeOf(readFile(stream).size(), 1309440, false) + "\n");
}

struct Refusal {
    const char* name;
    // Empty for the rows whose fault is in the stream itself; the test makes that fault by the
    // row's name.
    std::vector<std::string> options;
    const char* message;   // part of the error line
};

// Each refused before anything is written: the earlier set in the
// directory is left as it was.
const Refusal refusals[] = {
    {"StreamCutShortAtItsEnd", {}, "system.tpk: no whole package stream"},
    {"BytesAfterTheLastPackage", {}, "system.tpk: no whole package stream"},
    {"EmptyStream", {}, "system.tpk: no whole package stream: empty"},
    {"PartTooLargeForAFloppy", {"--part-bytes", "1440385"},
     "--part-bytes 1440385: a part file of 1507360 bytes does not fit on a 1.44 MB floppy (1457664 bytes); at "
     "most 1440384 without parity"},
    {"ParityPartTooLarge", {"--parity", "--part-bytes", "1350361"},
     "does not fit on a 1.44 MB floppy (1457664 bytes); at most 1350360 with parity"},
    {"MoreThanAHundredParts", {"--part-bytes", "10000"}, "a floppy set has at most 100"},
    {"NoNumber", {"--part-bytes", "12k"}, "--part-bytes: '12k' is no positive number of bytes"},
    {"NoBytes", {"--part-bytes", "0"}, "--part-bytes: '0' is no positive number of bytes"},
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class Refusals : public SetTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, LeaveTheDirectoryAsItWas)
{
    const Refusal& refusal = GetParam();
    // Long enough that parts of 10000 bytes would number at least 110, over the limit of 100. The
    // size limits are about whole groups: one byte over 22 groups (22 * 65472 = 1440384) needs a
    // 23rd, and 32 + 23 * 65536 = 1507360 bytes are too many for a floppy.
    std::string bytes = sampleStream(1100000);
    // The names choose the damage, so renaming one of these rows in the table leaves its stream
    // whole and the run is no longer refused.
    std::string name = refusal.name;
    if (name == "StreamCutShortAtItsEnd")
        bytes.pop_back();
    else if (name == "BytesAfterTheLastPackage")
        bytes += "x";
    else if (name == "EmptyStream")
        bytes.clear();
    writeStream(bytes);
    test_support::makeDirectory(set);
    writeFile(set + "/tarvolin.t00", "old");
    std::vector<std::string> args = {"-o", set};
    args.insert(args.end(), refusal.options.begin(), refusal.options.end());
    args.push_back(stream);
    Outcome made = mkfloppyset(args);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.out, "");
    EXPECT_NE(made.err.find(refusal.message), std::string::npos) << made.err;
    EXPECT_EQ(made.err.rfind("mkfloppyset: ", 0), 0u) << made.err;
    // No new part, not even a temporary file, may lie beside the old one.
    EXPECT_EQ(listDirectory(set), std::vector<std::string>{"tarvolin.t00"});
    EXPECT_EQ(readFile(set + "/tarvolin.t00"), "old");
}

INSTANTIATE_TEST_SUITE_P(Streams, Refusals, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A tool that fails half way (here: the directory cannot take the image)
// leaves nothing of the set behind, not even the directory it made.
TEST_F(SetTest, AFailedRunLeavesNoPartialSet)
{
    if (!test_support::isRoot())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // Two parts take about 2.6 MB of the 4 MB; two images of 1474560 bytes more do not fit.
    writeStream(sampleStream(2500000));
    // The directory is the mount point, so it must exist first. The mount lives in a namespace of
    // its own and ends with the shell, which is why the listing is made inside it; the tool's
    // status is saved before ls replaces it.
    test_support::makeDirectory(set);
    // Room for the parts but not for the images too.
    Outcome mounted = run({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                           "mount -t tmpfs -o size=4m tmpfs \"$1\" && \"$2\" -o \"$1/set\" --images \"$3\"; "
                           "s=$?; ls -A \"$1\"; exit $s",
                           "sh", set, MKFLOPPYSET_BIN, stream});
    EXPECT_EQ(mounted.status, 1) << mounted.out << mounted.err;
    // Holds the listing as well as the tool's output, so a remaining "set" directory would show
    // here.
    EXPECT_EQ(mounted.out, "") << "left behind: " << mounted.out;
    EXPECT_NE(mounted.err.find("mkfloppyset: "), std::string::npos) << mounted.err;
}

TEST(CommandLine, MistakesAreNamed)
{
    // The last row names two paths that do not exist: the stream is the one reported.
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"stream"}, "mkfloppyset: the set's directory is missing: -o DIR"},
        {{"-o", "dir"}, "mkfloppyset: the package stream is missing"},
        {{"-o", "dir", "a", "b"}, "mkfloppyset: one package stream only, but 'b' follows 'a'"},
        {{"-o"}, "mkfloppyset: option '-o' needs a value"},
        {{"--floppy", "x"}, "mkfloppyset: unknown option '--floppy'"},
        {{"--check", "dir", "--parity"}, "mkfloppyset: --check DIR takes nothing else"},
        {{"--check", "dir", "--boot-floppy", "disk1.img"}, "mkfloppyset: --check DIR takes nothing else"},
        {{"-o", "/nonexistent/dir", "/nonexistent/stream"}, "mkfloppyset: /nonexistent/stream: No such file"},
    };
    for (const auto& c : cases) {
        Outcome made = mkfloppyset(c.args);
        EXPECT_EQ(made.status, 1) << c.message;
        // Only the start is compared, so a message may go on after the text given.
        EXPECT_EQ(made.err.rfind(c.message, 0), 0u) << made.err;
    }
    Outcome help = mkfloppyset({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(
                  "usage: mkfloppyset -o DIR [--parity] [--part-bytes N] [--images] [--iso [--boot-floppy IMG]]\n"
                  "                   [--keys KEYS] STREAM\n",
                  0),
              0u);
}

} // namespace
} // namespace mkfloppyset_test
