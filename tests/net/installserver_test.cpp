// installserver against "setup -net" (the installer's flow with its disk
// steps on the fake platform and a real pkgunpack behind the installer
// pipe), each in network namespaces of the test, on a pseudo-terminal:
// directly over veth, through a lossy relay, and two clients at once.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <pty_run.h>
#include <test_support/files.h>
#include <test_support/package_streams.h>
#include <test_support/sandbox.h>
#include <test_support/temp_dir.h>

#include "netlab.h"

using namespace netlab;
using namespace package_streams;
using test_support::readFile;
using test_support::Sandbox;
using test_support::SandboxPaths;
using test_support::writeFile;

namespace {

const std::string toolPath = std::string("PATH=") + BUILD_DIR + "/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// One router: its namespace, its disk's root and the copies of what went
// into pkgunpack, in a sandbox that owns /mnt.
struct Router {
    Router(const std::string& work, const std::string& ns) : ns(ns), mnt(work + "/mnt"), copies(work + "/copies")
    {
        test_support::makeDirectory(mnt);
        test_support::makeDirectory(copies);
        SandboxPaths paths{work, BUILD_DIR, ""};
        paths.binds = {{mnt, "/mnt"}, {copies, "/copies"}};
        paths.callersNetwork = true;
        sandbox = std::make_unique<Sandbox>(paths);
    }

    // "setup -net" on a terminal of its own inside the router's namespace.
    void start()
    {
        Inside inside(ns);
        console = std::make_unique<PtyRun>(
            sandbox->commandLine({"/usr/bin/env", toolPath, "TERM=linux", DRIVER_BIN, "/copies", "/copies/calls"}));
    }

    std::string ns, mnt, copies;
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<PtyRun> console;
};

class InstallServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!NetLab::available(reason) || !Sandbox::available(reason))
            GTEST_SKIP() << reason;
        lab = std::make_unique<NetLab>();
        serverNs = lab->addNamespace("s");
        Entry tool = file("bin/tool", incompressible(20000, 3), 0755);
        alpha = stream({package({directory("etc"), file("etc/alpha.conf", "alpha=1\n"), directory("bin"), tool},
                                "alpha")});
        beta = stream({package({directory("usr"), directory("usr/share"),
                                file("usr/share/beta.data", incompressible(300000, 4))}, "beta")});
        writeFile(work / "alpha.tpk", alpha);
        writeFile(work / "beta.tpk", beta);
        writeFile(work / "config.scr", script);
    }

    std::unique_ptr<Router> router(const std::string& name, const std::string& ns)
    {
        test_support::makeDirectory(work / name);
        return std::make_unique<Router>(work / name, ns);
    }

    // A router namespace behind the server's card s0, and the router
    // started in it once installserver runs with the options given.
    std::unique_ptr<Router> routerOnTheLan(const std::vector<std::string>& options,
                                           std::unique_ptr<Background>& installserver)
    {
        std::string clientNs = lab->addNamespace("c");
        lab->addVeth(clientNs, "c0", serverNs, "s0");
        lab->run(serverNs, "ip link set s0 up");
        installserver = server(options);
        auto r = router("router", clientNs);
        r->start();
        return r;
    }

    std::unique_ptr<Background> server(const std::vector<std::string>& options)
    {
        std::vector<std::string> command = {INSTALLSERVER_BIN};
        command.insert(command.end(), options.begin(), options.end());
        for (const char* name : {"alpha.tpk", "beta.tpk", "config.scr"})
            command.push_back(work / name);
        return std::make_unique<Background>(serverNs, command, work / "server.log");
    }

    // The router's screen to the end, and everything on its disk.
    void expectInstalled(Router& r)
    {
        PtyRun& console = *r.console;
        ASSERT_TRUE(console.expect("\r\nWaiting for installation server...\r\n")) << console.screen();
        ASSERT_TRUE(console.expect("\r\nInstalling alpha.tpk...\r\n", 60)) << console.screen();
        ASSERT_TRUE(console.expect("\r\nInstalling beta.tpk...\r\n", 60)) << console.screen();
        ASSERT_TRUE(console.expect("\r\nWriting configuration...\r\n", 60)) << console.screen();
        // The server's "TERM" ends the last wait: no key needed.
        ASSERT_TRUE(console.expect("\r\nSoftware installed.\r\nPress ENTER to reboot\r\n\r\nRebooting...\r\n", 60))
            << console.screen();
        EXPECT_EQ(console.finish(), 0);
        EXPECT_EQ(readFile(r.copies + "/stream.0"), alpha);
        EXPECT_EQ(readFile(r.copies + "/stream.1"), beta);
        EXPECT_FALSE(test_support::exists(r.copies + "/stream.2"));
        EXPECT_EQ(readFile(r.mnt + "/config.scr"), script);
        EXPECT_EQ(readFile(r.mnt + "/etc/alpha.conf"), "alpha=1\n");
        EXPECT_EQ(readFile(r.mnt + "/bin/tool"), incompressible(20000, 3));
        EXPECT_EQ(readFile(r.mnt + "/usr/share/beta.data"), incompressible(300000, 4));
        EXPECT_TRUE(test_support::exists(r.mnt + "/var/pdb/beta/files"));
        std::string calls = readFile(r.copies + "/calls");
        EXPECT_NE(calls.find("shell chroot /mnt /etc/rc.d/rc.postinstall\n"), std::string::npos) << calls;
        EXPECT_NE(calls.find("shell init 6 2>&1 >/dev/zero\n"), std::string::npos) << calls;
    }

    test_support::TempDir work{TEST_WORK_DIR};
    std::unique_ptr<NetLab> lab;
    std::string serverNs;
    std::string alpha, beta;
    const std::string script = "#!/bin/sh\nhostname router-7\n";
};

TEST_F(InstallServer, InstallsARouterOverTheLan)
{
    std::unique_ptr<Background> installserver;
    auto r = routerOnTheLan({"-i", "s0", "--clients", "1"}, installserver);
    expectInstalled(*r);
    EXPECT_EQ(installserver->wait(30), 0) << installserver->output();
    std::string log = installserver->output();
    EXPECT_NE(log.find(": installed, 3 files, "), std::string::npos) << log;
    EXPECT_NE(log.find("installserver: 1 installation done"), std::string::npos) << log;
}

TEST_F(InstallServer, ThroughALossyLink)
{
    struct Case {
        const char* what;
        std::vector<std::string> impairments;
    };
    // The server's packets: the offer is 1, each file an announcement and
    // its data packets, so the last data packet of the script is this.
    unsigned lastData = 1;
    for (size_t size : {alpha.size(), beta.size(), script.size()})
        lastData += 1 + unsigned((size + 4075) / 4076);
    const Case cases[] = {
        {"10% dropped, 5% twice, 10% late", {"--drop", "10", "--duplicate", "5", "--reorder", "10", "--seed", "7"}},
        {"the start acknowledgement and the last data acknowledgement lost",
         {"--drop-ack", "b:3", "--drop-ack", "a:" + std::to_string(lastData)}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string clientNs = lab->addNamespace("c" + std::to_string(index));
        std::string relayNs = lab->addNamespace("r" + std::to_string(index));
        std::string serverCard = "s" + std::to_string(index);
        lab->addVeth(clientNs, "c0", relayNs, "r0", 9000);
        lab->addVeth(relayNs, "r1", serverNs, serverCard, 9000);
        lab->run(relayNs, "ip link set r0 up && ip link set r1 up");
        lab->run(serverNs, "ip link set " + serverCard + " up");
        std::vector<std::string> relayCommand = {RELAY_BIN, "r0", "r1"};
        relayCommand.insert(relayCommand.end(), c.impairments.begin(), c.impairments.end());
        Background relay(relayNs, relayCommand, work / ("relay" + std::to_string(index) + ".log"));
        auto installserver = server({"-i", serverCard, "--clients", "1"});
        auto r = router("router" + std::to_string(index), clientNs);
        r->start();
        expectInstalled(*r);
        // When the router's last acknowledgement is lost, the server
        // repeats the end of files for 20 s before it ends.
        EXPECT_EQ(installserver->wait(40), 0) << installserver->output();
        relay.stop();
        std::string counts = relay.output();
        if (c.impairments[0] == "--drop-ack")
            EXPECT_NE(counts.find(" 2 chosen dropped"), std::string::npos) << counts;
        else
            EXPECT_EQ(counts.find(" 0 dropped"), std::string::npos) << counts;
        index++;
    }
}

TEST_F(InstallServer, TwoRoutersAtOnce)
{
    std::string firstNs = lab->addNamespace("c0");
    std::string secondNs = lab->addNamespace("c1");
    lab->addVeth(firstNs, "c0", serverNs, "s0");
    lab->addVeth(secondNs, "c0", serverNs, "s1");
    lab->run(serverNs, "ip link set s0 up && ip link set s1 up");
    auto installserver = server({"--clients", "2"});
    auto first = router("first", firstNs);
    auto second = router("second", secondNs);
    first->start();
    second->start();
    expectInstalled(*first);
    expectInstalled(*second);
    EXPECT_EQ(installserver->wait(30), 0) << installserver->output();
    EXPECT_NE(installserver->output().find("installserver: 2 installations done"), std::string::npos)
        << installserver->output();
}

TEST_F(InstallServer, ALabelGivenAnswersOnlyThatLabelAndCtrlCEndsTheSearch)
{
    std::unique_ptr<Background> installserver;
    auto r = routerOnTheLan({"-i", "s0", "--label", "other"}, installserver);
    ASSERT_TRUE(r->console->expect("disk label: tarvolin\r\n")) << r->console->screen();
    ASSERT_TRUE(r->console->expect("Waiting for installation server...\r\n"));
    EXPECT_FALSE(r->console->expect("Found server", 4)) << r->console->screen();
    EXPECT_TRUE(installserver->running());
    // Searching on, with the waiting line shown once; Ctrl-C ends it.
    r->console->type("\x03");
    ASSERT_TRUE(r->console->expect("\r\n\r\nInstalltion aborted\r\n\r\nRebooting...\r\n")) << r->console->screen();
    EXPECT_EQ(r->console->finish(), 0);
    const std::string& screen = r->console->screen();
    EXPECT_EQ(screen.find("Waiting for installation server"), screen.rfind("Waiting for installation server"));
    EXPECT_EQ(screen.find("Press ENTER"), std::string::npos);
}

TEST_F(InstallServer, RefusesFilesTheProtocolCannotCarry)
{
    writeFile(work / "a-name-of-thirty-two-characters.", "x");
    Background refused(serverNs, {INSTALLSERVER_BIN, work / "a-name-of-thirty-two-characters."}, work / "refused.log");
    EXPECT_EQ(refused.wait(10), 1);
    EXPECT_NE(refused.output().find("the name must have 1 to 31 characters"), std::string::npos) << refused.output();
    Background usage(serverNs, {INSTALLSERVER_BIN}, work / "usage.log");
    EXPECT_EQ(usage.wait(10), 2);
    EXPECT_NE(usage.output().find("usage: installserver [-i IFACE] [--label WORD] [--clients N] FILE..."),
              std::string::npos);
}

} // namespace
