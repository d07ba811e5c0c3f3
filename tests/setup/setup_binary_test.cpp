// The real setup on a pseudo-terminal. It runs only inside the sandbox: a
// private mount, PID and network namespace with a /dev of its own that
// holds no disk, fakes of the test bound over /sbin/sfdisk, /sbin/mke2fs,
// /bin/mount, chroot and init, fakes of init, chroot and pkgunpack first on
// PATH, and directories of the test at /mnt and /floppy. Before any run the
// test asks every tool name inside the sandbox whether it is the fake, and
// fails without starting setup when one is not: nothing may partition,
// format, mount or reboot this machine.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "pty_run.h"
#include "test_support/files.h"
#include "test_support/sandbox.h"

namespace {

using test_support::readFile;
using test_support::Sandbox;
using test_support::SandboxPaths;
using test_support::writeFile;

// Each fake answers --fake-check, records its command line in /fake/calls
// and plays what the test put in /fake. sfdisk's delay waits for a sleep
// in the background: a shell that starts a command in the foreground
// through vfork drops a SIGINT that reaches the child before its exec, so
// a Ctrl-C at that instant would leave the sleep running and the fake
// waiting for it.
const char* const fakeHead = "#!/bin/sh\n[ \"$1\" = --fake-check ] && { echo fake; exit 0; }\n";

const struct Fake {
    const char* name;
    const char* body;
} fakes[] = {
    {"sfdisk",
     "echo \"sfdisk $*\" >>/fake/calls\n"
     "case \"$1\" in\n"
     "-g) echo 'sfdisk: geometry listed' >&2\n"
     "    [ -f /fake/delay ] && { sleep \"$(cat /fake/delay)\" & wait $!; }\n"
     "    cat /fake/geometry ;;\n"
     "-d) cat /fake/dump ;;\n"
     "*) cat >/fake/table; echo 'sfdisk: table written' ;;\n"
     "esac\n"},
    {"mke2fs", "echo \"mke2fs $*\" >>/fake/calls\necho \"mke2fs: made $*\"\n"},
    {"mount", "echo \"mount $*\" >>/fake/calls\n"},
    {"chroot", "echo \"chroot $*\" >>/fake/calls\n"},
    {"init", "echo \"init $*\" >>/fake/calls\n"},
    {"pkgunpack", "echo \"pkgunpack $*\" >>/fake/calls\ncat >/fake/stream\n"},
};

const char* const toolPath = "/fake:/usr/sbin:/usr/bin:/sbin:/bin";

// The machine's own file behind a tool name, to bind the fake over inside.
std::string realPath(const char* path)
{
    std::error_code error;
    std::string real = std::filesystem::canonical(path, error).string();
    return error ? "" : real;
}

class SetupBinary : public ::testing::Test {
protected:
    test_support::TempDir work{TEST_WORK_DIR};
    std::string fakeDir = work / "fake";
    std::unique_ptr<Sandbox> sandbox;

    void SetUp() override
    {
        std::string reason;
        if (!Sandbox::available(reason))
            GTEST_SKIP() << reason;
        test_support::makeDirectory(fakeDir, 0755);
        test_support::makeDirectory(work / "mnt", 0755);
        test_support::makeDirectory(work / "floppy", 0755);
        SandboxPaths paths{TEST_WORK_DIR, BUILD_DIR, ""};
        for (const Fake& fake : fakes)
            writeFile(fakeDir + "/" + fake.name, std::string(fakeHead) + fake.body, 0755);
        paths.binds = {{fakeDir, "/fake"}, {work / "mnt", "/mnt"}, {work / "floppy", "/floppy"}};
        const std::pair<const char*, const char*> overSystem[] = {
            {"/sbin/sfdisk", "sfdisk"}, {"/sbin/mke2fs", "mke2fs"}, {"/bin/mount", "mount"},
            {"/usr/sbin/chroot", "chroot"}, {"/sbin/init", "init"}, {"/sbin/telinit", "init"},
        };
        for (const auto& [tool, fake] : overSystem) {
            std::string real = realPath(tool);
            if (!real.empty())
                paths.binds.push_back({fakeDir + "/" + fake, real});
        }
        sandbox = std::make_unique<Sandbox>(paths);
        writeFile(fakeDir + "/calls", "");
        writeFile(fakeDir + "/dump", "");
        geometry("/dev/hda: 784 cylinders, 255 heads, 63 sectors/track\n");
        assertOnlyFakesInside();
    }

    void geometry(const std::string& listing) { writeFile(fakeDir + "/geometry", listing); }

    // Every tool name setup may reach, inside the sandbox, is one of our
    // fakes: read, never run. And /dev holds no disk.
    void assertOnlyFakesInside()
    {
        std::vector<std::string> names = {"init", "chroot", "pkgunpack", "sfdisk", "mke2fs", "mount"};
        for (const char* tool : {"/sbin/sfdisk", "/sbin/mke2fs", "/bin/mount", "/usr/sbin/chroot", "/sbin/init",
                                 "/sbin/telinit"})
            if (!realPath(tool).empty())
                names.push_back(tool);
        std::string script = "for t in";
        std::string expected;
        for (const std::string& name : names) {
            script += " " + name;
            expected += "fake\n";
        }
        script += "; do p=$(command -v \"$t\") && grep -q -- --fake-check \"$p\" && echo fake || echo \"$t: $p\";"
                  " done; ls /dev";
        Sandbox::Result check =
            sandbox->run({"/usr/bin/env", std::string("PATH=") + toolPath, "/bin/sh", "-c", script});
        ASSERT_EQ(check.out, expected + "null\ntty9\nurandom\nzero\n")
            << "the sandbox would let setup reach a real tool or disk; setup not started";
    }

    std::unique_ptr<PtyRun> start(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> command = {"/usr/bin/env", std::string("PATH=") + toolPath, "TERM=linux",
                                            SETUP_BIN};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<PtyRun>(sandbox->commandLine(command));
    }

    std::string calls() { return readFile(fakeDir + "/calls"); }
};

const std::string welcome = "\033[?25l\033[H\033[2JWelcome to Tarvolin Router Software ";
const std::string question = "\r\nFound harddrive on IDE Primary master (disk C)\r\n"
                             "Warning: all data on the disk will be erased!\r\n\r\nContinue? [y/n]:";
const std::string restore = "\033[?25h\017";

TEST_F(SetupBinary, DecliningRingsForOtherKeysAndRestoresTheTerminal)
{
    struct termios before = {};
    auto setup = start();
    ASSERT_TRUE(setup->expect("Continue? [y/n]:")) << setup->screen();
    EXPECT_EQ(setup->screen(), welcome + "floppy installation\r\nPress Ctrl-C to abort\r\n"
                                         "\r\nLooking for harddrives...\r\n" + question);
    EXPECT_EQ(setup->attributes().c_lflag & (ICANON | ECHO), 0u) << "raw while asking";
    setup->type("x");
    ASSERT_TRUE(setup->expect("\a"));
    setup->type("5\n");
    ASSERT_TRUE(setup->expect("\a\a"));
    setup->type("N");
    ASSERT_TRUE(setup->expect("n\r\n\r\n\r\nInstalltion aborted\r\nPress ENTER to reboot\r\n")) << setup->screen();
    setup->type("a");
    ASSERT_TRUE(setup->expect("\a"));
    setup->type("\n");
    EXPECT_EQ(setup->finish(), 0);
    EXPECT_TRUE(setup->expect("\r\nRebooting...\r\n" + restore)) << setup->screen();
    EXPECT_EQ(setup->screen().find("x"), std::string::npos) << "keys are not echoed";
    before = setup->attributes();
    EXPECT_EQ(before.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO)) << "terminal restored";
    EXPECT_EQ(calls(), "mount -a\nsfdisk -g\ninit 6\n");
    EXPECT_EQ(sandbox->consoleLog(), "sfdisk: geometry listed\n");
}

TEST_F(SetupBinary, YesPartitionsAndFormatsWithToolOutputOnTheLogConsole)
{
    geometry("/dev/hda: 1024 cylinders, 255 heads, 63 sectors/track\n");
    writeFile(fakeDir + "/dump", "# partition table of /dev/hda\nunit: cylinders\n\n"
                                 "/dev/hda1 : start=1, size=10, Id=83\n/dev/hda2 : start=11, size=10, Id=83\n"
                                 "/dev/hda3 : start=21, size=10, Id=83\n");
    auto setup = start();
    ASSERT_TRUE(setup->expect("Continue? [y/n]:")) << setup->screen();
    setup->type("Y");
    // The disk device is not in the sandbox's /dev: the mounts fail.
    ASSERT_TRUE(setup->expect("y\r\n\r\nCreating partition...\r\nFormatting disk...\r\n"
                              "\r\nFATAL ERROR: couldn't mount filesystem\r\nPress ENTER to reboot\r\n"))
        << setup->screen();
    setup->type("\n");
    EXPECT_EQ(setup->finish(), 0);
    EXPECT_EQ(calls(), "mount -a\nsfdisk -g\nsfdisk -d -uC /dev/hda\nsfdisk -q -uC /dev/hda\n"
                       "mke2fs /dev/hda1\nmke2fs -j /dev/hda2\ninit 6\n");
    EXPECT_EQ(readFile(fakeDir + "/table"), "0,2,83,*\n2,1022,83,*\n0,0,0\n");
    // Each tool opens the log console anew, and the test's stand-in for it
    // is a plain file: it keeps the last tool's output.
    EXPECT_EQ(sandbox->consoleLog(), "mke2fs: made -j /dev/hda2\n");
    for (const char* tool : {"sfdisk:", "mke2fs:"})
        EXPECT_EQ(setup->screen().find(tool), std::string::npos) << "tool output on the main console";
}

TEST_F(SetupBinary, CtrlCAbortsTheQuestionAndTheWaitForEnter)
{
    auto setup = start();
    ASSERT_TRUE(setup->expect("Continue? [y/n]:")) << setup->screen();
    setup->type("\x03");
    ASSERT_TRUE(setup->expect("\r\n\r\nInstalltion aborted\r\nPress ENTER to reboot\r\n")) << setup->screen();
    setup->type("\x03");
    EXPECT_EQ(setup->finish(), 0);
    EXPECT_TRUE(setup->expect("\r\nRebooting...\r\n" + restore)) << setup->screen();
    EXPECT_EQ(calls(), "mount -a\nsfdisk -g\ninit 6\n");
}

// Ctrl-C reaches the tool as well; setup reports it once the tool has gone.
TEST_F(SetupBinary, CtrlCWhileAToolRuns)
{
    writeFile(fakeDir + "/delay", "20");
    auto setup = start();
    ASSERT_TRUE(setup->expect("Looking for harddrives...")) << setup->screen();
    // Typed before the tool starts, Ctrl-C would be seen only after it ends.
    for (int i = 0; i < 1000 && sandbox->consoleLog().empty(); i++)
        usleep(10000);
    ASSERT_EQ(sandbox->consoleLog(), "sfdisk: geometry listed\n");
    setup->type("\x03");
    ASSERT_TRUE(setup->expect("\r\n\r\nInstalltion aborted\r\nPress ENTER to reboot\r\n", 10)) << setup->screen();
    setup->type("\n");
    EXPECT_EQ(setup->finish(), 0);
    EXPECT_EQ(calls(), "mount -a\nsfdisk -g\ninit 6\n");
}

TEST_F(SetupBinary, NoHarddrives)
{
    geometry("");
    auto setup = start({"-cdrom"});
    ASSERT_TRUE(setup->expect(welcome + "CD-ROM installation\r\nPress Ctrl-C to abort\r\n\r\n"
                              "Looking for harddrives...\r\nFATAL ERROR: no harddrives found\r\n"
                              "Press ENTER to reboot\r\n"))
        << setup->screen();
    setup->type("\n");
    EXPECT_EQ(setup->finish(), 0);
    EXPECT_EQ(calls(), "mount -a\nsfdisk -g\ninit 6\n");
}

TEST_F(SetupBinary, BusyDotsWhileAToolRuns)
{
    writeFile(fakeDir + "/delay", "2.5");
    auto setup = start();
    ASSERT_TRUE(setup->expect("Looking for harddrives...")) << setup->screen();
    ASSERT_TRUE(setup->expect("..\r\n\r\nFound harddrive")) << setup->screen();
    setup->type("n\n");
    EXPECT_EQ(setup->finish(), 0);
}

TEST_F(SetupBinary, OtherArgumentsRunTheFloppyFlow)
{
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"-h"}, "floppy installation"},
        {{"-cdrom", "-net"}, "floppy installation"},
        {{"-cdrom"}, "CD-ROM installation"},
    };
    for (const auto& [arguments, flow] : cases) {
        SCOPED_TRACE(flow);
        writeFile(fakeDir + "/calls", "");
        auto setup = start(arguments);
        ASSERT_TRUE(setup->expect(welcome + flow + "\r\n")) << setup->screen();
        ASSERT_TRUE(setup->expect("Continue? [y/n]:")) << setup->screen();
        setup->type("n\n");
        EXPECT_EQ(setup->finish(), 0);
        EXPECT_EQ(calls(), "mount -a\nsfdisk -g\ninit 6\n");
    }
}

// The network flow reboots at once after a failure: the sandbox has no
// network card and no server.
TEST_F(SetupBinary, RemoteFailureRebootsWithoutAskingForEnter)
{
    auto setup = start({"-net"});
    EXPECT_EQ(setup->finish(), 0);
    const std::string& screen = setup->screen();
    EXPECT_NE(screen.find("\r\nFATAL ERROR: "), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Press ENTER"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\nRebooting...\r\n" + restore), std::string::npos) << screen;
    EXPECT_NE(calls().find("init 6\n"), std::string::npos);
}

} // namespace
