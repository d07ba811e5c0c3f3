/*
 * Tests how the installer picks its flow from the command line and carries it through to the
 * reboot prompt. The first tests call single steps: the label from the floppy, the question before
 * erasing and the work after unpacking. The RunSetup tests then drive whole flows through
 * MachineFixture, which supplies typed keys, a disk and a CD-ROM, and compare the complete screen
 * text and the order of the recorded calls. Successful, declined and failed runs alike must end
 * with the unmounts of /floppy and /mnt and the ENTER prompt.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors.h"
#include "flows.h"
#include "install_steps.h"
#include "installer_pipe.h"
#include "setup_fixture.h"
#include "test_support/error_of.h"
#include "test_support/files.h"

namespace {

// A flow other than floppy needs exactly one argument that matches in full, dash included.
// Anything else falls back to floppy, even "-net" given twice.
TEST(ChooseFlow, ByTheCommandLine)
{
    struct Case {
        std::vector<const char*> arguments;
        Flow flow;
    } cases[] = {
        {{}, Flow::floppy},
        {{"-cdrom"}, Flow::cdrom},
        {{"-net"}, Flow::remote},
        {{"-h"}, Flow::floppy},
        {{"cdrom"}, Flow::floppy},
        {{"-cdrom", "-net"}, Flow::floppy},
        {{"-net", "-net"}, Flow::floppy},
        {{""}, Flow::floppy},
    };
    for (const Case& c : cases) {
        // The program name comes first, as in a real argv. No null pointer is added at the end, so
        // chooseFlow has to go by the count it is given.
        std::vector<const char*> argv = {"setup"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(chooseFlow(int(argv.size()), argv.data()), c.flow) << argv.size() - 1 << " arguments";
    }
}

// These are the values before any step has run. A disk that was never set must answer 0 cylinders
// and false for both flags, not leftover memory.
TEST(Installer, StartsWithOnePartAnnouncedAndNoDisk)
{
    SetupFixture f;
    EXPECT_EQ(f.installer.header, (PartHeader{0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(f.installer.disk.empty());
    EXPECT_EQ(f.installer.disk.cylinders(), 0u);
    EXPECT_FALSE(f.installer.disk.twoPartitions() || f.installer.disk.journal());
}

// Blanks and control characters are dropped and the rest of the first line is joined, so "  r1 -a
// " becomes "r1-a"; if nothing remains the default is used. size counts the terminating null: 32
// leaves 31 characters, the 26 letters and 01234, and 5 cuts the default to "tarv".
TEST(ReadLabel, JoinsTheWordsOfTheFirstLine)
{
    // In the control character case the literal is split after \x7f, because a hex escape would
    // otherwise take the following e as another digit.
    struct Case {
        const char* what;
        bool floppy;
        const char* file;   // nullptr: no label.txt
        size_t size;
        const char* label;
    } cases[] = {
        {"no floppy", false, nullptr, 32, "tarvolin"},
        {"no label.txt", true, nullptr, 32, "tarvolin"},
        {"blanks only", true, " \t \r\n", 32, "tarvolin"},
        {"empty file", true, "", 32, "tarvolin"},
        {"words run together", true, "  r1 -a \nsecond line\n", 32, "r1-a"},
        {"control characters go", true, "\x01rout\x7f" "er\t7\r\n", 32, "router7"},
        {"first line cut at size - 1", true, "abcdefghijklmnopqrstuvwxyz0123456789\n", 32,
         "abcdefghijklmnopqrstuvwxyz01234"},
        {"default cut too", false, nullptr, 5, "tarv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFixture f;
        // Tied to its target, so the floppy mounts at /floppy and nowhere else.
        if (c.floppy)
            f.platform.mountable = {"/dev/fd0 /floppy"};
        // Users slide the write-protect tab of their floppies.
        f.platform.writeProtected = {"/dev/fd0"};
        if (c.file)
            test_support::writeFile(f.platform.path("/floppy/label.txt"), c.file);
        char label[32];
        readLabel(f.installer, label, c.size);
        EXPECT_STREQ(label, c.label);
        // Flag 0x1 is MS_RDONLY; a writable mount would fail with EROFS on the write-protected
        // floppy. The unmount is expected just when the mount worked, whether or not a label was
        // found.
        std::vector<std::string> expected = {"mount /dev/fd0 /floppy vfat 0x1"};
        if (c.floppy)
            expected.push_back("umount /floppy");
        EXPECT_EQ(f.platform.calls, expected);
    }
}

// Declining is thrown as Interrupt, the type Ctrl-C uses, so callers handle both in one way. The
// blank line after the answer is printed on yes alone.
TEST(ConfirmErase, AsksAndDeclinesAsInterrupt)
{
    SetupFixture yes("y");
    confirmErase(yes.installer);
    EXPECT_EQ(yes.shown(), "Warning: all data on the disk will be erased!\n\nContinue? [y/n]:y\n\n");

    SetupFixture no("n");
    EXPECT_THROW(confirmErase(no.installer), Interrupt);
    EXPECT_EQ(no.shown(), "Warning: all data on the disk will be erased!\n\nContinue? [y/n]:n\n");
}

// A script that exits with 1 must not keep the disk from being synced and unmounted. /mnt/boot
// goes before /mnt, since a file system with another mounted inside it is busy.
TEST(PostInstall, RunsTheScriptSyncsAndUnmounts)
{
    SetupFixture f;
    f.platform.statusOf["chroot /mnt /etc/rc.d/rc.postinstall"] = 1 << 8;   // not examined
    postInstall(f.installer);
    EXPECT_EQ(f.platform.calls, (std::vector<std::string>{"shell chroot /mnt /etc/rc.d/rc.postinstall", "sync",
                                                          "umount /mnt/boot", "umount /mnt"}));
}

const char* const geometryCommand = "/sbin/sfdisk -g 2>/dev/tty9";

// A disk of one partition at /dev/hda and a CD-ROM at /dev/hdc.
struct MachineFixture : SetupFixture {
    // 784 cylinders mean one partition with a journal. The mountable entries name their targets,
    // so /dev/hda2 fails as the root and /dev/hda1 is used, and /dev/hdb fails before the CD-ROM
    // is found at /dev/hdc. The package lies in /floppy from the start, as the fake's mounts do
    // not change files by themselves.
    explicit MachineFixture(const std::string& typed) : SetupFixture(typed)
    {
        platform.output[geometryCommand] = "/dev/hda: 784 cylinders, 255 heads, 63 sectors/track\n";
        platform.mountable = {"/dev/hda1 /mnt", "/dev/hdc /floppy"};
        test_support::writeFile(platform.path("/floppy/tarvolin.tpk"), "the package stream");
    }
    // Adds the program name and returns the calls recorded so far, which include those of the
    // final unmounts.
    std::vector<std::string> run(std::vector<const char*> arguments)
    {
        arguments.insert(arguments.begin(), "setup");
        runSetup(installer, int(arguments.size()), arguments.data());
        return platform.calls;
    }
};

// The escape sequences hide the cursor, move it to the top left and clear the screen.
const std::string welcome = "\033[?25l\033[H\033[2JWelcome to Tarvolin Router Software ";
const std::string diskFound = "Press Ctrl-C to abort\n\nLooking for harddrives...\n\n"
                              "Found harddrive on IDE Primary master (disk C)\n"
                              "Warning: all data on the disk will be erased!\n\nContinue? [y/n]:";

// The keys are y for the erase question and ENTER for the reboot prompt. The progress bar is drawn
// as 70 blanks in brackets, then filled by going back with \r; \x0e and \x0f switch to the
// line-drawing character set and back, where the letter a shows as a filled pattern.
TEST(RunSetup, CdromInstallationFromStartToEnd)
{
    MachineFixture f("y\n");
    std::vector<std::string> calls = f.run({"-cdrom"});
    EXPECT_EQ(f.shown(), welcome + "CD-ROM installation\n" + diskFound +
                             "y\n\nCreating partition...\nFormatting disk...\n"
                             "\nInstalling software...\n[" + std::string(70, ' ') + "]\r[\x0e" +
                             std::string(23, 'a') + "\x0f\r[\x0e" + std::string(70, 'a') +
                             "\x0f\nPress ENTER to reboot\n");
    EXPECT_EQ(f.platform.written[InstallerPipe::command], std::vector<std::string>{"the package stream"});
    // Flags 0xc0ed0001 are the old mount magic number MS_MGC_VAL with MS_RDONLY. /mnt is unmounted
    // twice, once by the step after unpacking and once by the clean-up at the end, which does not
    // depend on how far the flow came.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "shell /bin/mount -a",
                         "pipe-r /sbin/sfdisk -g 2>/dev/tty9",
                         "close /sbin/sfdisk -g 2>/dev/tty9",
                         "pipe-r /sbin/sfdisk -d -uC /dev/hda 2>/dev/tty9",
                         "close /sbin/sfdisk -d -uC /dev/hda 2>/dev/tty9",
                         "pipe-w /sbin/sfdisk -q -uC /dev/hda >/dev/tty9 2>/dev/tty9",
                         "close /sbin/sfdisk -q -uC /dev/hda >/dev/tty9 2>/dev/tty9",
                         "shell /sbin/mke2fs -j /dev/hda1 >/dev/tty9 2>&1",
                         "mount /dev/hda2 /mnt ext2 0x0",
                         "mount /dev/hda1 /mnt ext2 0x0",
                         "mkdir /mnt/etc 0755",
                         "chmod /mnt/etc/lilo.conf 0644",
                         "mkdir /mnt/etc 0755",
                         "chmod /mnt/etc/fstab 0644",
                         "mount /dev/hdb /floppy iso9660 0xc0ed0001",
                         "mount /dev/hdc /floppy iso9660 0xc0ed0001",
                         std::string("pipe-w ") + InstallerPipe::command,
                         std::string("close ") + InstallerPipe::command,
                         "shell chroot /mnt /etc/rc.d/rc.postinstall",
                         "sync",
                         "umount /mnt/boot",
                         "umount /mnt",
                         "umount /floppy",
                         "umount /mnt",
                     }));
}

// The listing is read before the question, but no command that writes to the disk may follow an n.
// "floppy" is just a label for the loop: that flow is started without arguments.
TEST(RunSetup, DecliningTheEraseTouchesNoDisk)
{
    for (const char* flow : {"floppy", "-cdrom"}) {
        SCOPED_TRACE(flow);
        MachineFixture f("n\n");
        std::vector<std::string> calls = f.run(flow == std::string("floppy") ? std::vector<const char*>{}
                                                                              : std::vector<const char*>{flow});
        std::string text = flow == std::string("floppy") ? "floppy installation\n" : "CD-ROM installation\n";
        EXPECT_EQ(f.shown(), welcome + text + diskFound + "n\n\n\nInstalltion aborted\nPress ENTER to reboot\n");
        EXPECT_EQ(calls, (std::vector<std::string>{"shell /bin/mount -a", "pipe-r /sbin/sfdisk -g 2>/dev/tty9",
                                                   "close /sbin/sfdisk -g 2>/dev/tty9", "umount /floppy",
                                                   "umount /mnt"}));
    }
}

// A case arranges one fault on an otherwise working machine. An empty tail marks a failure that
// comes before the erase question. When unpacking fails the bar stops at 23 of 70, as the exit
// status is known only after the pipe is closed.
TEST(RunSetup, FailuresEndTheFlowAndAskForEnter)
{
    struct Case {
        const char* what;
        const char* flow;
        void (*arrange)(MachineFixture&);
        std::string tail;                // the screen from "Continue?" on
        std::string lastStep;            // the last call before the final unmounts
    } cases[] = {
        {"no disk", "-cdrom", [](MachineFixture& f) { f.platform.output[geometryCommand] = ""; }, "",
         "close /sbin/sfdisk -g 2>/dev/tty9"},
        {"no CD-ROM", "-cdrom", [](MachineFixture& f) { f.platform.mountable = {"/dev/hda1 /mnt"}; },
         "y\n\nCreating partition...\nFormatting disk...\n\nFATAL ERROR: no CD-ROM found\n",
         "mount /dev/hdd /floppy iso9660 0xc0ed0001"},
        // pkgunpack read the whole stream and failed: no "Software installed.".
        {"pkgunpack fails", "-cdrom",
         [](MachineFixture& f) { f.platform.statusOf[InstallerPipe::command] = 1 << 8; },
         "y\n\nCreating partition...\nFormatting disk...\n\nInstalling software...\n[" + std::string(70, ' ') +
             "]\r[\x0e" + std::string(23, 'a') + "\x0f\n\nFATAL ERROR: installation failed\n",
         std::string("close ") + InstallerPipe::command},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a question the first key already belongs to the reboot prompt; a y there would
        // ring the bell and change the screen text.
        MachineFixture f(c.tail.empty() ? "\n" : "y\n");   // no question before a disk is found
        c.arrange(f);
        std::vector<std::string> calls = f.run({c.flow});
        std::string shown = f.shown();
        // The text is compared from a known phrase on, leaving out the welcome. The 16 skipped
        // below is the length of "Continue? [y/n]:".
        if (c.tail.empty())
            EXPECT_EQ(shown.substr(shown.find("Looking")),
                      "Looking for harddrives...\nFATAL ERROR: no harddrives found\nPress ENTER to reboot\n");
        else
            EXPECT_EQ(shown.substr(shown.find("Continue? [y/n]:") + 16), c.tail + "Press ENTER to reboot\n");
        // Stops the case here if there are too few calls, because size() - 3 is unsigned and would
        // wrap to a huge index.
        ASSERT_GE(calls.size(), 3u);
        // Right before the clean-up stands the step that failed, so neither the post-install
        // script nor sync has run.
        EXPECT_EQ(calls[calls.size() - 3], c.lastStep);
        EXPECT_EQ(calls[calls.size() - 2], "umount /floppy");
        EXPECT_EQ(calls[calls.size() - 1], "umount /mnt");
    }
}

} // namespace
