#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <pkgformat/floppy_part.h>
#include <pkgstream/bytes.h>

#include "errors.h"
#include "floppy_drive.h"
#include "floppy_source.h"
#include "installer_pipe.h"
#include "signals.h"
#include "test_support/error_of.h"

namespace {

using Lines = std::vector<std::string>;
const std::string pipeCommand = InstallerPipe::command;

std::string filled(unsigned n)
{
    return "\r[\x0e" + std::string(n, 'a') + "\x0f";
}

// What the screen shows while a part is asked for and accepted.
Lines acceptedPart(unsigned index, unsigned count)
{
    return {"", std::string("Please insert ") + ordinal(index + 2) + " installation floppy.", "Press ENTER when ready",
            "", "Installing part " + std::to_string(index + 1) + " of " + std::to_string(count) + "..."};
}

Lines operator+(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

size_t blockAt(unsigned group, unsigned block)
{
    return 32 + size_t(group) * 16 * 4096 + size_t(block) * 4096;
}

std::string flipped(std::string part, size_t at)
{
    part.at(at) ^= 0x21;
    return part;
}

std::string withHeader(std::string part, const std::function<void(PartHeader&)>& change)
{
    auto* raw = reinterpret_cast<unsigned char*>(part.data());
    PartHeader header = decodePartHeader(raw);
    change(header);
    encodePartHeader(header, raw);
    return part;
}

TEST(FloppySource, TheShippedSet)
{
    FloppyFixture f;
    const std::string stream = streamBytes(6962606);
    std::vector<std::string> parts = cutIntoParts(stream, 1309440, false);
    ASSERT_EQ(parts.size(), 6u);
    ASSERT_EQ(parts[0].size(), 1310752u);
    ASSERT_EQ(parts[5].size(), 458784u);
    f.drive.floppies = floppiesOf(parts);

    installFromFloppies(f.installer);

    Lines expected;
    for (unsigned i = 0; i < 6; i++)
        expected = expected + acceptedPart(i, 6);
    EXPECT_EQ(f.transcript(), expected);
    EXPECT_NE(f.shown().find("Please insert 7th installation floppy.\n"), std::string::npos);
    EXPECT_TRUE(f.delivered() == stream) << "the bytes in the pipe differ from the stream";
    size_t largest = 0, chunks = 0;
    for (size_t size : f.drive.writeSizes[pipeCommand])
        largest = std::max(largest, size), chunks++;
    EXPECT_EQ(largest, 4096u);
    EXPECT_EQ(chunks, 5 * 320 + 102u);   // 415406 bytes: 101 whole chunks and one of 1710
    Lines calls = {"pipe-w " + pipeCommand};
    for (unsigned i = 0; i < 6; i++)
        calls = calls + Lines{"mount /dev/fd0 /floppy vfat 0x1", "umount /floppy"};
    calls.push_back("close " + pipeCommand);
    EXPECT_EQ(f.drive.calls, calls);
    EXPECT_EQ(f.installer.header.partCount, 6);
    EXPECT_EQ(f.logConsole(), "");
}

// A full part: 20 groups and 2 more steps. The groups fill 63 of 70 cells,
// the writes of the second half the rest: a pipe that takes only so many
// 4096-byte chunks shows how far the bar got.
TEST(FloppySource, TheBarOfAFullPart)
{
    struct {
        unsigned chunksTaken;
        unsigned cells;
    } cases[] = {{0, 63}, {159, 63}, {160, 66}, {161, 70}, {319, 70}};
    const std::string stream = streamBytes(1309440 * 2);
    const std::vector<std::string> parts = cutIntoParts(stream, 1309440, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunksTaken);
        FloppyFixture f;
        f.drive.floppies = floppiesOf(parts);
        f.drive.acceptBytes[pipeCommand] = size_t(c.chunksTaken) * 4096;
        EXPECT_EQ(test_support::errorOf<Failure>([&] { installFromFloppies(f.installer); }), "installation error");
        std::string shown = f.shown();
        size_t last = shown.rfind("\r[");
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(shown.substr(last), filled(c.cells) + "\n");
        EXPECT_NE(shown.find(filled(63)), std::string::npos);
        EXPECT_EQ(f.drive.callsStartingWith("close"), Lines{"close " + pipeCommand});
    }
}

// Three parts: two of two groups and one of under one group.
class SmallSet : public ::testing::Test {
protected:
    const std::string stream = streamBytes(300000);
    const std::vector<std::string> parts = cutIntoParts(stream, 130944, false);
    const std::vector<std::string> parityParts = cutIntoParts(stream, 130944, true);
};

TEST_F(SmallSet, AWrongFloppyIsAskedForAgain)
{
    FloppyFixture f;
    f.drive.floppies = floppiesOf(parts);
    f.drive.floppies.insert(f.drive.floppies.begin() + 2, Floppy{{"tarvolin.t03", parts[2]}});
    installFromFloppies(f.installer);
    const Lines again = {"", "Please insert 4th installation floppy.", "Press ENTER when ready", "",
                         "Wrong floppy!", "", "Please insert 4th installation floppy.",
                         "Press ENTER when ready", "", "Installing part 3 of 3..."};
    EXPECT_EQ(f.transcript(), acceptedPart(0, 3) + acceptedPart(1, 3) + again);
    EXPECT_TRUE(f.delivered() == stream);
    EXPECT_EQ(f.drive.callsStartingWith("umount").size(), 4u);
}

TEST_F(SmallSet, AnEmptyDriveIsAskedForAgain)
{
    FloppyFixture f;
    f.drive.floppies = floppiesOf(parts);
    f.drive.floppies.insert(f.drive.floppies.begin() + 1, std::nullopt);
    installFromFloppies(f.installer);
    const Lines again = {"", "Please insert 3rd installation floppy.", "Press ENTER when ready", "",
                         "ERROR: No floppy, or bad floppy", "",
                         "Please insert 3rd installation floppy.", "Press ENTER when ready", "",
                         "Installing part 2 of 3..."};
    EXPECT_EQ(f.transcript(), acceptedPart(0, 3) + again + acceptedPart(2, 3));
    EXPECT_TRUE(f.delivered() == stream);
}

struct BadFloppyCase {
    const char* name;
    bool parity;
    unsigned part;   // the damaged part, inserted before the good one
    std::function<std::string(const std::string& part)> damage;
    bool installingShown;   // the header passed, its line and bar were shown
};

void PrintTo(const BadFloppyCase& c, std::ostream* os) { *os << c.name; }

// The pipe has had nothing of a floppy that turns out bad: the stream
// stays whole once the good floppy is read.
const BadFloppyCase badFloppies[] = {
    {"ShortHeader", false, 1, [](const std::string& p) { return p.substr(0, 31); }, false},
    {"WrongMagic", false, 1, [](const std::string& p) { return flipped(p, 0); }, false},
    {"OtherTotal", false, 1,
     [](const std::string&) { return cutIntoParts(streamBytes(300001, 2), 130944, false)[1]; }, false},
    {"GroupLargerThanAMebibyte", false, 1,
     [](const std::string& p) { return withHeader(p, [](PartHeader& h) { h.groupBlocks = 257; }); }, false},
    {"BlocksWithoutPayload", false, 1,
     [](const std::string& p) { return withHeader(p, [](PartHeader& h) { h.blockSize = 4; }); }, false},
    {"OnlyParityBlocks", true, 1,
     [](const std::string& p) { return withHeader(p, [](PartHeader& h) { h.parityBlocks = 16; }); }, false},
    {"DataBlockWithoutParity", false, 1, [](const std::string& p) { return flipped(p, blockAt(1, 5) + 9); }, true},
    {"CrcWithoutParity", false, 0, [](const std::string& p) { return flipped(p, blockAt(0, 0) + 4093); }, true},
    {"TwoBlocksOfAGroup", true, 1,
     [](const std::string& p) { return flipped(flipped(p, blockAt(0, 3)), blockAt(0, 15)); }, true},
    // Part 2 is one group: ten blocks of data, filler, no parity. Without
    // its last block only filler is missing.
    {"CutShortInTheLastGroup", false, 2, [](const std::string& p) { return p.substr(0, p.size() - 4096); }, true},
    {"CutShortInsideABlock", false, 1, [](const std::string& p) { return p.substr(0, p.size() - 1); }, true},
    // A header asking for more data than its file holds, or than a floppy
    // holds, is refused before the part's buffer is allocated.
    {"DataBytesBeyondTheFile", false, 1,
     [](const std::string& p) { return withHeader(p, [](PartHeader& h) { h.dataBytes += 10000; }); }, true},
    // The first floppy offered; a header of a floppy that fails sets no
    // reference for the good one after it.
    {"PartTooLargeForAFloppy", false, 0,
     [](const std::string&) {
         std::string big = streamBytes(23 * 65472);
         return withHeader(cutIntoParts(big, uint32_t(big.size()), false)[0], [](PartHeader& h) {
             h.totalBytes = 3000000;
             h.partCount = 3;
         });
     },
     true},
    {"ARejectedFloppyOfAnotherSet", false, 0,
     [](const std::string&) { return flipped(cutIntoParts(streamBytes(290000, 3), 130944, false)[0], 40); },
     true},
    // A header with a good magic but damaged counts: the loop neither ends
    // early nor asks for floppies the set does not have.
    {"PartCountZero", false, 1,
     [](const std::string& p) { return withHeader(p, [](PartHeader& h) { h.partCount = 0; }); }, false},
    {"PartCountNotAboveThePart", false, 1,
     [](const std::string& p) { return withHeader(p, [](PartHeader& h) { h.partCount = 1; }); }, false},
    {"OtherPartCount", false, 1,
     [](const std::string& p) { return withHeader(p, [](PartHeader& h) { h.partCount = 4; }); }, false},
    {"MorePartsThanNamesAllow", false, 0,
     [](const std::string& p) { return withHeader(p, [](PartHeader& h) { h.partCount = 101; }); }, false},
    {"ATotalNoSetCarries", false, 0,
     [](const std::string& p) { return withHeader(p, [](PartHeader& h) { h.totalBytes = 0xFFFFFFFF; }); }, false},
    // Whole and intact in a layout of its own: not a part of this set.
    {"OtherBlockSize", false, 1,
     [](const std::string&) {
         PartHeader layout = shippedLayout(false);
         layout.blockSize = 2048;
         return cutIntoParts(streamBytes(300000), 130944, layout)[1];
     },
     false},
    {"OtherGroupBlocks", false, 1,
     [](const std::string&) {
         PartHeader layout = shippedLayout(false);
         layout.groupBlocks = 8;
         return cutIntoParts(streamBytes(300000), 130944, layout)[1];
     },
     false},
    // The last part's file has room for more than the set's last bytes.
    {"DataPastTheTotal", false, 2,
     [](const std::string& p) { return withHeader(p, [](PartHeader& h) { h.dataBytes += 100; }); }, false},
};

class BadFloppies : public SmallSet, public ::testing::WithParamInterface<BadFloppyCase> {};

TEST_P(BadFloppies, AreReplacedAndTheStreamStaysWhole)
{
    const BadFloppyCase& c = GetParam();
    const std::vector<std::string>& set = c.parity ? parityParts : parts;
    FloppyFixture f;
    f.drive.floppies = floppiesOf(set);
    f.drive.floppies.insert(f.drive.floppies.begin() + c.part,
                            Floppy{{partFileName(c.part), c.damage(set[c.part])}});

    installFromFloppies(f.installer);

    Lines expected;
    for (unsigned i = 0; i < c.part; i++)
        expected = expected + acceptedPart(i, 3);
    Lines bad = acceptedPart(c.part, 3);
    if (!c.installingShown)
        bad.pop_back();
    expected = expected + bad + Lines{"", "ERROR: bad floppy, please replace it."};
    for (unsigned i = c.part; i < 3; i++)
        expected = expected + acceptedPart(i, 3);
    EXPECT_EQ(f.transcript(), expected);
    EXPECT_TRUE(f.delivered() == stream) << "the stream in the pipe is not whole";
    EXPECT_EQ(f.logConsole(), "");
    EXPECT_EQ(f.installer.header.totalBytes, 300000u);
}

INSTANTIATE_TEST_SUITE_P(Parts, BadFloppies, ::testing::ValuesIn(badFloppies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmallSet, ParityRebuildsOneBadDataBlock)
{
    struct {
        const char* name;
        size_t at;
        const char* logged;
    } cases[] = {
        {"payload of block 5", blockAt(1, 5) + 100, "Recovering bad block #5\n"},
        {"CRC of block 0", blockAt(0, 0) + 4095, "Recovering bad block #0\n"},
        {"the parity block alone", blockAt(1, 15) + 7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FloppyFixture f;
        f.drive.floppies = floppiesOf(parityParts);
        f.drive.floppies[1]->begin()->second = flipped(parityParts[1], c.at);
        installFromFloppies(f.installer);
        EXPECT_EQ(f.transcript(), acceptedPart(0, 3) + acceptedPart(1, 3) + acceptedPart(2, 3));
        EXPECT_TRUE(f.delivered() == stream) << "the delivered data changed";
        EXPECT_EQ(f.logConsole(), c.logged);
    }
}

// A failure on the way stops pkgunpack before the pipe is closed: the end
// of its input must not let it commit the package it was given last, which
// may look whole. Only its own failure is learnt from a normal close.
TEST_F(SmallSet, FailuresEndTheInstallationWithThePipeClosed)
{
    const Lines stopped = {"stop " + pipeCommand, "close " + pipeCommand};
    const Lines closed = {"close " + pipeCommand};
    struct {
        const char* what;
        const char* message;
        std::function<void(FloppyFixture&)> arrange;
        Lines pipeEnd;
    } cases[] = {
        {"a part file that cannot be opened", "Installation error",
         [](FloppyFixture& f) { f.drive.floppies.front() = Floppy{{"tarvolin.t00", linkLoop}}; }, stopped},
        {"pkgunpack ends", "installation error",
         [](FloppyFixture& f) { f.drive.acceptBytes[pipeCommand] = 130944 + 4096; }, stopped},
        {"pkgunpack cannot start", "couldn't start pkgunpack",
         [](FloppyFixture& f) { f.drive.unstartable.push_back(pipeCommand); }, {}},
        {"pkgunpack fails", "installation failed",
         [](FloppyFixture& f) { f.drive.statusOf[pipeCommand] = 1 << 8; }, closed},
        // Every header agrees, but the parts carry a byte less than they
        // announce: pkgunpack must not take the stream for complete.
        {"the parts carry less than the total", "floppy set incomplete: 300000 of 300001 bytes",
         [](FloppyFixture& f) {
             for (auto& floppy : f.drive.floppies)
                 floppy->begin()->second =
                     withHeader(floppy->begin()->second, [](PartHeader& h) { h.totalBytes = 300001; });
         },
         stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FloppyFixture f;
        f.drive.floppies = floppiesOf(parts);
        c.arrange(f);
        EXPECT_EQ(test_support::errorOf<Failure>([&] { installFromFloppies(f.installer); }), c.message);
        Lines pipeEnd;
        for (const std::string& call : f.drive.calls)
            if (call.rfind("stop ", 0) == 0 || call.rfind("close ", 0) == 0)
                pipeEnd.push_back(call);
        EXPECT_EQ(pipeEnd, c.pipeEnd);
    }
}

TEST_F(SmallSet, CtrlCWhileAFloppyIsMounted)
{
    FloppyFixture f;
    f.drive.floppies = floppiesOf(parts);
    f.drive.onMount = [](const std::string&, const std::string&) { interrupted = 1; };
    EXPECT_THROW(installFromFloppies(f.installer), Interrupt);
    interrupted = 0;
    EXPECT_EQ(f.drive.callsStartingWith("close"), Lines{"close " + pipeCommand});
    EXPECT_EQ(f.drive.callsStartingWith("stop"), Lines{"stop " + pipeCommand});
    EXPECT_EQ(f.delivered(), "");
}

// With the keyboard at its end nobody can change the floppy: the prompt
// ends the installation as Ctrl-C does instead of asking for ever.
TEST_F(SmallSet, TheEndOfTheKeyboardEndsThePrompts)
{
    struct {
        const char* what;
        std::string keys;
        std::function<void(std::deque<std::optional<Floppy>>&)> arrange;
        size_t prompts;
        size_t deliveredBytes;
    } cases[] = {
        {"no key at all", "", [](auto&) {}, 1, 0},
        {"a bad floppy", "\n\n", [&](auto& floppies) { floppies[1] = Floppy{{"tarvolin.t01", "short"}}; }, 3,
         130944},
        {"an empty drive", "\n", [](auto& floppies) { floppies.front() = std::nullopt; }, 2, 0},
        {"a wrong floppy", "\n", [&](auto& floppies) { floppies.front() = Floppy{{"tarvolin.t02", parts[2]}}; },
         2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FloppyFixture f(c.keys);
        f.drive.floppies = floppiesOf(parts);
        c.arrange(f.drive.floppies);
        EXPECT_THROW(installFromFloppies(f.installer), Interrupt);
        Lines prompts;
        for (const std::string& line : f.transcript())
            if (line.rfind("Please insert", 0) == 0)
                prompts.push_back(line);
        EXPECT_EQ(prompts.size(), c.prompts);
        EXPECT_EQ(f.delivered().size(), c.deliveredBytes);
        EXPECT_EQ(f.drive.callsStartingWith("close"), Lines{"close " + pipeCommand});
    }
}

// Without the check before allocating, a header asking for 4 GiB makes
// the part's buffer fail (or take the machine's memory) instead of being
// a bad floppy.
TEST(FloppySource, AHugeHeaderAllocatesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address limits do not mix with the address sanitizer";
#else
    std::string part = cutIntoParts(streamBytes(1000), 1000, false)[0];
    part = withHeader(part, [](PartHeader& h) { h.dataBytes = 0xFFFFFFFF; });
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit = {512u << 20, 512u << 20};
        setrlimit(RLIMIT_AS, &limit);
        int code = 3;
        try {
            FloppyFixture f;
            InstallerPipe pipe(f.drive);
            FILE* file = fmemopen(part.data(), part.size(), "rb");
            readPart(f.installer, file, pipe, SetPosition{});
        } catch (const BadFloppy&) {
            code = 0;
        } catch (const std::bad_alloc&) {
            code = 1;
        } catch (...) {
            code = 2;
        }
        _exit(code);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
#endif
}

TEST(FloppySource, Ordinals)
{
    struct {
        unsigned n;
        const char* text;
    } cases[] = {{1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {7, "7th"},
                 {11, "11th"}, {12, "12th"}, {21, "21th"}, {22, "22th"}, {0, "0th"}};
    for (const auto& c : cases)
        EXPECT_STREQ(ordinal(c.n), c.text);
}

// Counted in whole blocks of blockSize bytes, not of payload.
TEST(FloppySource, GroupCount)
{
    const PartHeader plain = shippedLayout(false);
    const PartHeader parity = shippedLayout(true);
    struct {
        const PartHeader& header;
        uint32_t bytes;
        unsigned groups;
    } cases[] = {{plain, 1309440, 20}, {plain, 415406, 7},  {plain, 0, 0},       {plain, 1, 1},
                 {plain, 65536, 1},    {plain, 65537, 2},   {parity, 1227600, 20}, {parity, 61440, 1},
                 {parity, 61441, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(groupCount(c.header, c.bytes), c.groups) << c.bytes;
}

} // namespace
