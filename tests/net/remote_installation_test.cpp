// The remote installation flow on the fake platform (no disk is touched)
// against a scripted server over real sockets in network namespaces.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <unistd.h>

#include <errors.h>
#include <flows.h>
#include <installer_pipe.h>
#include <signals.h>
#include <net/remote_installation.h>
#include <setup_fixture.h>
#include <test_support/error_of.h>
#include <test_support/files.h>

#include "netlab.h"
#include "scripted_peer.h"

using namespace netlab;
using test_support::errorOf;

namespace {

// The exact command line is the key under which the fake platform's output is stored, so it must
// match the flow's command to the letter.
const char* const geometryCommand = "/sbin/sfdisk -g 2>/dev/tty9";

struct File {
    std::string name;
    std::string data;
};

// The server's side after the opening: each file announced and sent, then
// "TERM" (and one more when the list has no script, as installserver does).
void sendFiles(ScriptedPeer& peer, const std::vector<File>& files, unsigned extraTerms)
{
    // The first message after the opening has number 2, and each message takes the next one. A
    // single 9000-byte file goes out as announcement 2, then data 3, 4 and 5 with 4076, 4076 and
    // 848 bytes, then "TERM" as 6. An empty file would have an announcement only.
    unsigned number = 2;
    for (const File& file : files) {
        peer.sendToClient(number, 0, "FILE\n" + file.name + "\n" + std::to_string(file.data.size()) + "\n");
        // A failed ASSERT leaves only this function, not the test that called it; the flow's own
        // result then has to show the trouble.
        ASSERT_TRUE(peer.awaitAcknowledgement(number++, 10000)) << file.name;
        for (size_t at = 0; at < file.data.size(); at += 4076) {
            peer.sendToClient(number, 1, file.data.substr(at, 4076));
            ASSERT_TRUE(peer.awaitAcknowledgement(number++, 10000));
        }
    }
    // Runs extraTerms + 1 times, so 0 still sends one "TERM".
    for (unsigned term = 0; term <= extraTerms; term++) {
        peer.sendToClient(number, 0, "TERM");
        ASSERT_TRUE(peer.awaitAcknowledgement(number++, 10000));
    }
}

class RemoteInstallation : public ::testing::Test {
protected:
    // Without root the skip leaves lab and peer null, and the test body does not run. The veth
    // pair has to exist before the peer is made on s0. Only s0 is raised here; c0 stays as addVeth
    // left it.
    void SetUp() override
    {
        std::string reason;
        if (!NetLab::available(reason))
            GTEST_SKIP() << reason;
        lab = std::make_unique<NetLab>();
        clientNs = lab->addNamespace("c");
        serverNs = lab->addNamespace("s");
        lab->addVeth(clientNs, "c0", serverNs, "s0");
        lab->run(serverNs, "ip link set s0 up");
        peer = std::make_unique<ScriptedPeer>(serverNs, "s0");
        f.platform.output[geometryCommand] = "/dev/hda: 784 cylinders, 255 heads, 63 sectors/track\n";
        f.platform.mountable = {"/dev/hda1 /mnt"};
    }

    // The flow in the client's namespace; the Failure's text, "" for none.
    std::string run()
    {
        // Only the calling thread enters the client's namespace, and it comes back even when an
        // exception leaves run(). A Failure becomes text, while an Interrupt passes through to the
        // caller.
        Inside inside(clientNs);
        return errorOf<Failure>([&] { runRemoteInstallation(f.installer, clock); });
    }

    Keyboard noKey{false};
    SetupFixture f;
    FastClock clock;
    // Declared before peer, so that it is destroyed after it: the namespaces outlive the peer that
    // works in them.
    std::unique_ptr<NetLab> lab;
    std::string clientNs, serverNs;
    std::unique_ptr<ScriptedPeer> peer;
};

const std::string welcome = "\033[?25l\033[H\033[2JWelcome to Tarvolin Router Software remote installation\n"
                            "Press Ctrl-C to abort\n\nLooking for harddrives...\n\n"
                            "Found harddrive on IDE Primary master (disk C)\n";

std::string fullBar()
{
    // An empty bar of 70 blanks is drawn first; the carriage return then lets the full one
    // overwrite it. The control characters 0x0E and 0x0F switch to the alternate character set and
    // back around the 70 cells.
    return "[" + std::string(70, ' ') + "]\r[\x0e" + std::string(70, 'a') + "\x0f\n";
}

TEST_F(RemoteInstallation, PackagesThenTheScriptThenTerm)
{
    // The names decide the path: the two .tpk files go to the installer pipe, the .scr file is
    // written below /mnt.
    const std::vector<File> files = {{"base.tpk", "first stream"}, {"extra.tpk", "second stream"},
                                     {"config.scr", "#!/bin/sh\necho configured\n"}};
    std::string mac = hardwareAddress(clientNs, "c0");
    {
        PeerThread server([&] {
            ASSERT_TRUE(peer->serveOpening("tok"));
            // No extra "TERM", because this list ends with a script.
            sendFiles(*peer, files, 0);
        });
        EXPECT_EQ(run(), "");
    }
    std::string server = hardwareAddress(serverNs, "s0");
    EXPECT_EQ(f.shown(), welcome + "\nmac-address: " + mac + "\ndisk label: tarvolin\n\n"
                             "\nWaiting for installation server...\nFound server at " + server + "\n\n"
                             "Creating partition...\nFormatting disk...\n"
                             "\nInstalling base.tpk...\n" + fullBar() +
                             "\nInstalling extra.tpk...\n" + fullBar() +
                             "\nWriting configuration...\n" + fullBar() +
                             "\nSoftware installed.\nPress ENTER to reboot\n");
    // One entry per package shows that each got a pipe run of its own and that the script went
    // into none.
    EXPECT_EQ(f.platform.written[InstallerPipe::command],
              (std::vector<std::string>{"first stream", "second stream"}));
    EXPECT_EQ(test_support::readFile(f.platform.path("/mnt/config.scr")), files[2].data);
    auto calls = f.platform.calls;
    // The position of the first equal call, or the size of the list when there is none.
    auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    EXPECT_LT(at("mount /dev/hda1 /mnt ext2 0x0"), at(std::string("pipe-w ") + InstallerPipe::command));
    EXPECT_LT(at(std::string("close ") + InstallerPipe::command), at("shell chroot /mnt /etc/rc.d/rc.postinstall"));
    EXPECT_EQ(f.platform.callsStartingWith("shell /bin/mount -a").size(), 1u);
}

TEST_F(RemoteInstallation, ADotScrAloneIsAPackageAndTheListEndsWithTerm)
{
    // The values repeat every 256 bytes, and 4076 is no multiple of 256, so the two full chunks
    // differ and swapping them would change the stream. The data also holds zero bytes, which must
    // not end it early.
    std::string big(9000, 'x');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char(i * 7);
    {
        PeerThread server([&] {
            ASSERT_TRUE(peer->serveOpening());
            sendFiles(*peer, {{".scr", big}}, 1);
        });
        EXPECT_EQ(run(), "");
    }
    // With nothing before the dot the name does not count as a script: the bytes go to the
    // installer, and no file of that name appears under /mnt.
    EXPECT_EQ(f.platform.written[InstallerPipe::command], std::vector<std::string>{big});
    EXPECT_NE(f.shown().find("\nInstalling .scr...\n"), std::string::npos);
    EXPECT_FALSE(test_support::exists(f.platform.path("/mnt/.scr")));
}

TEST_F(RemoteInstallation, FailuresOfTheFileLoop)
{
    struct Case {
        const char* what;
        std::vector<File> files;
        bool silentAfterAnnouncement;
        std::string failure;
        std::string diagnostic;
    };
    // In the first row 5000 bytes are announced but only 4076 sent, so the flow is left waiting
    // for the other 924. The second row fails on the name alone; its data is never sent.
    const Case cases[] = {
        {"the server falls silent in a file", {{"base.tpk", std::string(5000, 'b')}}, true,
         "bad network connection", "read() exc: file read: no data: "},
        {"a script name with a slash", {{"../etc/x.scr", "x"}}, false, "couldn't make script", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both rows share one fixture, so the screen text piles up; the part shown before this row
        // is cut off below.
        std::string before = f.shown();
        // Reset here because the first row leaves it on.
        clock.skipShortWaits = false;
        {
            PeerThread server([&] {
                ASSERT_TRUE(peer->serveOpening());
                const File& file = c.files[0];
                peer->sendToClient(2, 0, "FILE\n" + file.name + "\n" + std::to_string(file.data.size()) + "\n");
                ASSERT_TRUE(peer->awaitAcknowledgement(2, 10000));
                if (c.silentAfterAnnouncement) {
                    peer->sendToClient(3, 1, file.data.substr(0, 4076));
                    ASSERT_TRUE(peer->awaitAcknowledgement(3, 10000));
                    // Switched on only after the last acknowledgement, when the peer has nothing
                    // more to exchange.
                    clock.skipShortWaits = true;
                }
            });
            EXPECT_EQ(run(), c.failure);
        }
        std::string shown = f.shown().substr(before.size());
        if (!c.diagnostic.empty()) {
            EXPECT_NE(shown.find(c.diagnostic), std::string::npos) << shown;
        }
        // The recorded calls pile up over the rows too, so zero means that neither row reached the
        // postinstall step.
        EXPECT_EQ(f.platform.callsStartingWith("shell chroot").size(), 0u);
    }
}

TEST_F(RemoteInstallation, TheServersFileNameReachesTheScreenInPrintableForm)
{
    {
        PeerThread server([&] {
            ASSERT_TRUE(peer->serveOpening());
            // The name holds three control characters, two ESC and one BEL. Each becomes one "?"
            // on the screen, and the printable characters between them stay.
            sendFiles(*peer, {{"\033[2J\033]0;x\007.tpk", "stream"}}, 1);
        });
        EXPECT_EQ(run(), "");
    }
    EXPECT_NE(f.shown().find("\nInstalling ?[2J?]0;x?.tpk...\n"), std::string::npos) << f.shown();
    EXPECT_EQ(f.platform.written[InstallerPipe::command], std::vector<std::string>{"stream"});
}

// Whether this process holds a descriptor open on path.
bool holdsOpen(const std::string& path)
{
    // Each link under /proc/self/fd names the open file; unused numbers make readlink fail and are
    // passed over. readlink adds no terminator, so the length bounds the comparison.
    for (int fd = 0; fd < 1024; fd++) {
        char link[4096];
        ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
        if (length > 0 && std::string(link, size_t(length)) == path)
            return true;
    }
    return false;
}

TEST_F(RemoteInstallation, CtrlCWhileTheScriptIsOpenedClosesIt)
{
    // Raises the flag at the moment the file is opened, so the interrupt meets the flow with the
    // script open and none of its 4 bytes received.
    f.platform.onOpenFile = [](const std::string&) { interrupted = 1; };
    bool aborted = false;
    {
        PeerThread server([&] {
            ASSERT_TRUE(peer->serveOpening());
            peer->sendToClient(2, 0, "FILE\nconfig.scr\n4\n");
            ASSERT_TRUE(peer->awaitAcknowledgement(2, 10000));
        });
        Inside inside(clientNs);
        try {
            runRemoteInstallation(f.installer, clock);
        } catch (const Interrupt&) {
            aborted = true;
        }
    }
    // The flag is global to the process; left set, it would abort the tests that follow.
    interrupted = 0;
    EXPECT_TRUE(aborted);
    // Asserted first, since a script that was never created would also pass the check for an open
    // descriptor.
    ASSERT_TRUE(test_support::exists(f.platform.path("/mnt/config.scr")));
    EXPECT_FALSE(holdsOpen(f.platform.path("/mnt/config.scr"))) << "the script was left open";
}

TEST_F(RemoteInstallation, AServerThatDoesNotAcknowledgeTheStartIsARefusal)
{
    {
        PeerThread server([&] {
            ASSERT_TRUE(peer->offerUntilAccepted(""));
            // The start request is received but deliberately left unanswered.
            ASSERT_TRUE(peer->receiveMessage("STRT", 10000));
            clock.skipShortWaits = true;
        });
        EXPECT_EQ(run(), "server refused to install");
    }
    EXPECT_EQ(f.platform.written[InstallerPipe::command].size(), 0u);
}

// A card that fails for good (here: removed) makes every search fail at
// once; each new search waits a second first instead of spinning.
TEST_F(RemoteInstallation, ASearchAfterAFailedCardWaitsASecond)
{
    // Declared outside the block because the peer's thread starts it, and it is joined after that
    // block has ended.
    std::thread ctrlC;
    {
        PeerThread server([&] {
            // Waiting for the search message makes sure that the card worked once before it goes.
            // Deleting s0 removes c0 as well, as the ends of a veth pair go together.
            ASSERT_TRUE(peer->receiveMessage("DSCV", 10000));
            lab->run(serverNs, "ip link del s0");
            // Ctrl-C after a second of failing searches, real time.
            ctrlC = std::thread([] {
                usleep(1000000);
                interrupted = 1;
            });
        });
        EXPECT_THROW(run(), Interrupt);
    }
    ctrlC.join();
    interrupted = 0;
    std::string shown = f.shown();
    unsigned failures = 0;
    // Counts the failed searches on the screen; at++ moves past the start of a match so that it is
    // not found again.
    for (size_t at = 0; (at = shown.find("couldn't find any installation server", at)) != std::string::npos; at++)
        failures++;
    EXPECT_GE(failures, 1u);
    // One second of the clock before each new search, besides the one
    // second of listening of every search that got as far as sending.
    EXPECT_GE(clock.sleeps, failures);
}

TEST_F(RemoteInstallation, OnlyLoopbackEndsBeforeTheDiskWithNoRebootQuestion)
{
    // A new namespace has only its loopback card, so the search for a network card must come up
    // empty.
    std::string bare = lab->addNamespace("bare");
    Inside inside(bare);
    const char* argv[] = {"setup", "-net"};
    runSetup(f.installer, 2, argv);
    EXPECT_EQ(f.shown(), "\033[?25l\033[H\033[2JWelcome to Tarvolin Router Software remote installation\n"
                         "Press Ctrl-C to abort\n\nFATAL ERROR: no network card found\n");
    // The complete list of calls: no sfdisk, no formatting and no installer pipe, only the first
    // mount and the final unmounting.
    EXPECT_EQ(f.platform.calls, (std::vector<std::string>{"shell /bin/mount -a", "umount /floppy", "umount /mnt"}));
}

} // namespace
