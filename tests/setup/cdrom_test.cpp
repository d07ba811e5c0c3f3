/*
 * These tests run installFromCdrom on a fake platform that records mounts, pipes and writes. The
 * installer mounts a drive, starts the pkgunpack pipe, then copies the package file into it in
 * chunks while drawing a bar. The tests compare the calls made, the bytes delivered, the exact
 * text on the screen and the message of the Failure, if any. The fixture sets up the drive, the
 * package file and the output that pkgunpack is supposed to have left.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdrom_source.h"
#include "errors.h"
#include "installer_pipe.h"
#include "setup_fixture.h"
#include "test_support/error_of.h"
#include "test_support/files.h"

namespace {

const std::string pipeCommand = InstallerPipe::command;
const std::string frame = "[" + std::string(70, ' ') + "]";

// The bar as redrawn with n of its 70 cells filled: back to the start of the line, then the run
// between shift-out and shift-in, which switch the terminal's character set. No closing bracket is
// sent, as the frame drawn earlier already shows it.
std::string filled(unsigned n)
{
    return "\r[\x0e" + std::string(n, 'a') + "\x0f";
}

// i * 7 alone repeats every 256 bytes, which would make all chunks of 4096 alike. The added i /
// 251 tells them apart: byte 0 is 0, but byte 4096 is 16, so swapped or repeated chunks are
// noticed.
std::string bytes(size_t n)
{
    std::string data(n, '\0');
    for (size_t i = 0; i < n; i++)
        data[i] = char(i * 7 + i / 251);
    return data;
}

struct CdromFixture : SetupFixture {
    // The fake platform can mount just this one drive, so the search has to fail on the others.
    explicit CdromFixture(const char* drive = "/dev/hdb") { platform.mountable = {std::string(drive) + " /floppy"}; }
    void insert(const std::string& data) { test_support::writeFile(platform.path("/floppy/tarvolin.tpk"), data); }
    std::string delivered() { return platform.written[pipeCommand].at(0); }
    // What pkgunpack printed, which the installer pipe's shell keeps.
    void pkgunpackSays(const std::string& text)
    {
        test_support::makeDirectory(platform.path("/tmp"), 0755);
        test_support::writeFile(platform.path(InstallerPipe::output), text);
    }
};

TEST(Cdrom, SearchesTheSecondToFourthDrive)
{
    struct Case {
        const char* drive;
        std::vector<std::string> tried;
    } cases[] = {
        {"/dev/hdb", {"/dev/hdb"}},
        {"/dev/hdc", {"/dev/hdb", "/dev/hdc"}},
        {"/dev/hdd", {"/dev/hdb", "/dev/hdc", "/dev/hdd"}},
        {"/dev/hda", {"/dev/hdb", "/dev/hdc", "/dev/hdd"}},   // the first disk is never tried
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        CdromFixture f(c.drive);
        f.insert("stream");
        std::string failure = test_support::errorOf<Failure>([&] { installFromCdrom(f.installer); });
        std::vector<std::string> mounts;
        // The drives must be tried in this order, and none after the one that mounts.
        for (const std::string& drive : c.tried)
            mounts.push_back("mount " + drive + " /floppy iso9660 0xc0ed0001");
        EXPECT_EQ(f.platform.callsStartingWith("mount"), mounts);
        // With only the first disk mountable all three attempts fail. The pipe must not have been
        // started by then, nor anything shown.
        if (std::string(c.drive) == "/dev/hda") {
            EXPECT_EQ(failure, "no CD-ROM found");
            EXPECT_TRUE(f.platform.callsStartingWith("pipe").empty());
            EXPECT_EQ(f.shown(), "");
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(f.delivered(), "stream");
        }
    }
}

TEST(Cdrom, StreamsTheFileInChunksWithABar)
{
    // The bar's total is the number of chunks plus 2. For 8193 bytes that is 3 + 2 = 5, so the
    // chunks fill 14, 28 and 42 of 70 cells, and the finished installation fills the rest. For
    // 4096 bytes the total is 3 and the first step is 70 / 3, rounded down to 23.
    struct Case {
        size_t size;
        std::vector<size_t> chunks;
        std::string bar;
    } cases[] = {
        {8193, {4096, 4096, 1}, filled(14) + filled(28) + filled(42) + filled(70)},   // total 5
        {0, {}, filled(70)},                                                          // total 2
        {4096, {4096}, filled(23) + filled(70)},                                      // total 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CdromFixture f;
        f.insert(bytes(c.size));
        installFromCdrom(f.installer);
        EXPECT_EQ(f.delivered(), bytes(c.size));
        EXPECT_EQ(f.platform.writeSizes[pipeCommand], c.chunks);
        // Exactly one close is expected, also for the empty file, for which no chunk is written.
        EXPECT_EQ(f.platform.callsStartingWith("close"), std::vector<std::string>{"close " + pipeCommand});
        EXPECT_EQ(f.shown(), "\nInstalling software...\n" + frame + c.bar + "\n");
    }
}

// How far the screen got shows where each run stopped. The heading appears only once the pipe has
// started, and the full bar only after pkgunpack succeeded. The unreadable package file is a
// directory, which can be opened but not read.
TEST(Cdrom, Failures)
{
    struct Case {
        const char* what;
        const char* message;
        std::string shown;
        void (*arrange)(CdromFixture&);
    } cases[] = {
        {"no package file", "corrupted installation CD-ROM", "\nInstalling software...\n" + frame + "\n",
         [](CdromFixture&) {}},
        {"package file unreadable", "corrupted CD-ROM", "\nInstalling software...\n" + frame + "\n",
         [](CdromFixture& f) { test_support::makeDirectory(f.platform.path("/floppy/tarvolin.tpk")); }},
        {"pkgunpack cannot start", "couldn't start pkgunpack", "",
         [](CdromFixture& f) {
             f.insert("stream");
             f.platform.unstartable.push_back(pipeCommand);
         }},
        {"pkgunpack ends early", "installation failed",
         "\nInstalling software...\n" + frame + filled(14) + "\n",
         [](CdromFixture& f) {
             f.insert(bytes(8193));
             // The first chunk fits and the second finds no reader, so the bar stops at 14.
             f.platform.acceptBytes[pipeCommand] = 4096;
         }},
        // Every byte was taken, but pkgunpack could not install them.
        {"pkgunpack fails", "installation failed",
         "\nInstalling software...\n" + frame + filled(14) + filled(28) + filled(42) + "\n",
         [](CdromFixture& f) {
             f.insert(bytes(8193));
             // A wait status holds the exit code in its second byte, so this is an exit with 1. It
             // is known only when the pipe is closed, after all three chunks have moved the bar.
             f.platform.statusOf[pipeCommand] = 1 << 8;
         }},
        // pkgunpack said why: a package it refused at its end (the rest
        // of the stream then finds no reader), or the whole stream (after
        // the reset of the terminal it prints at its end).
        {"pkgunpack refuses a package", "installation failed: package tools is not signed",
         "\nInstalling software...\n" + frame + filled(14) + "\n",
         [](CdromFixture& f) {
             f.insert(bytes(8193));
             f.platform.acceptBytes[pipeCommand] = 4096;
             // The reason is on the last line with text; the empty line after it and the line
             // before it must not end up in the message.
             f.pkgunpackSays("skipping dev/x\ninstallation failed: package tools is not signed\n\n");
         }},
        {"pkgunpack refuses the stream", "bad package -: wrong magic",
         "\nInstalling software...\n" + frame + filled(14) + filled(28) + filled(42) + "\n",
         [](CdromFixture& f) {
             f.insert(bytes(8193));
             f.platform.statusOf[pipeCommand] = 1 << 8;
             // The escape sequence and the control byte in front of the reason must be dropped
             // before it is recognised and shown.
             f.pkgunpackSays("\033[?25h\017bad package -: wrong magic\n");
         }},
        // A last line that is no reason of pkgunpack's is not shown.
        {"pkgunpack fails with other output", "installation failed",
         "\nInstalling software...\n" + frame + filled(14) + filled(28) + filled(42) + "\n",
         [](CdromFixture& f) {
             f.insert(bytes(8193));
             f.platform.statusOf[pipeCommand] = 1 << 8;
             f.pkgunpackSays("skipping dev/x\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CdromFixture f;
        c.arrange(f);
        EXPECT_EQ(test_support::errorOf<Failure>([&] { installFromCdrom(f.installer); }), c.message);
        EXPECT_EQ(f.shown(), c.shown);
        // A pipe that was opened is closed.
        std::vector<std::string> closes;
        // A pipe that never started has nothing to close. In all other cases it was opened before
        // the package file, so it must be closed even when that file is missing.
        if (f.platform.unstartable.empty())
            closes.push_back("close " + pipeCommand);
        EXPECT_EQ(f.platform.callsStartingWith("close"), closes);
    }
}

} // namespace
