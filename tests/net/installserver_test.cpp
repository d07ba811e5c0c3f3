// installserver against "setup -net" (the installer's flow with its disk
// steps on the fake platform and a real pkgunpack behind the installer
// pipe), each in network namespaces of the test, on a pseudo-terminal:
// directly over veth, through a lossy relay, two clients at once, and a
// bench of routers on one bridged LAN.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <memory>
#include <set>
#include <net/if.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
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

    // A LAN: a bridge in a namespace of its own with the server's card s0
    // on it. Routers join it with lanRouter.
    void lan()
    {
        bridgeNs = lab->addNamespace("b");
        lab->run(bridgeNs, "ip link add br0 type bridge forward_delay 0 && ip link set br0 up");
        lab->addVeth(serverNs, "s0", bridgeNs, "p0");
        lab->run(bridgeNs, "ip link set p0 master br0 up");
        lab->run(serverNs, "ip link set s0 up");
    }
    std::unique_ptr<Router> lanRouter(unsigned n)
    {
        std::string ns = lab->addNamespace("c" + std::to_string(n));
        std::string port = "p" + std::to_string(n);
        lab->addVeth(ns, "c0", bridgeNs, port);
        lab->run(bridgeNs, "ip link set " + port + " master br0 up");
        return router("router" + std::to_string(n), ns);
    }

    // The router's screen to the end, and everything on its disk; from
    // the server found on, when the test has followed the search itself.
    void expectInstalled(Router& r, bool fromTheStart = true)
    {
        PtyRun& console = *r.console;
        if (fromTheStart) {
            ASSERT_TRUE(console.expect("\r\nWaiting for installation server...\r\n")) << console.screen();
        }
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
    std::string serverNs, bridgeNs;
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
        std::string relayCount;   // the relay's count that shows it did so
    };
    // The server's packets: the offer is 1, each file an announcement and
    // its data packets, so the last data packet of the script is this.
    unsigned lastData = 1;
    for (size_t size : {alpha.size(), beta.size(), script.size()})
        lastData += 1 + unsigned((size + 4075) / 4076);
    const Case cases[] = {
        {"10% dropped, 5% twice, 10% late", {"--drop", "10", "--duplicate", "5", "--reorder", "10", "--seed", "7"},
         "dropped"},
        {"the start acknowledgement and the last data acknowledgement lost",
         {"--drop-ack", "b:3", "--drop-ack", "a:" + std::to_string(lastData)}, "2 chosen dropped"},
        // The client is still waiting for its start when the first
        // announcement comes.
        {"the start acknowledgement and the repeated start request lost",
         {"--drop-ack", "b:3", "--drop-message", "a:STRT:2"}, "2 chosen dropped"},
        // A looped switch: the copy of the start request comes while the
        // router waits for its first file's data, which an acknowledgement
        // of it again would end.
        {"every frame of the router twice", {"--duplicate", "a:100"}, "duplicated"},
        // The discovery's copy comes after the router has accepted the
        // offer, the acceptance's while it takes its files.
        {"every frame of the router twice, the copy 1.2 s late", {"--duplicate", "a:100", "--copy-delay", "1200"},
         "duplicated"},
        {"every frame of the router twice, the copy up to 1.5 s late",
         {"--duplicate", "a:100", "--copy-delay", "0-1500", "--seed", "3"}, "duplicated"},
        {"every frame of the router twice, and 10% dropped",
         {"--drop", "10", "--duplicate", "a:100", "--seed", "11"}, "dropped"},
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
        if (isdigit((unsigned char)c.relayCount[0]))
            EXPECT_NE(counts.find(" " + c.relayCount), std::string::npos) << counts;
        else
            EXPECT_EQ(counts.find(" 0 " + c.relayCount), std::string::npos) << counts;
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

// Six routers on one wire and places for five: five are installed, the
// sixth is never offered one, and the server ends only once the five are.
TEST_F(InstallServer, NoMoreRoutersThanAskedForOnOneLan)
{
    lan();
    auto installserver = server({"-i", "s0", "--clients", "5"});
    std::vector<std::unique_ptr<Router>> routers;
    for (unsigned n = 1; n <= 6; n++) {
        routers.push_back(lanRouter(n));
        routers.back()->start();
    }
    // Which five come first is the wire's choice.
    std::vector<Router*> installed, left;
    for (auto& r : routers)
        ASSERT_TRUE(r->console->expect("Waiting for installation server...\r\n")) << r->console->screen();
    for (int second = 0; second < 60 && installed.size() < 5; second++) {
        installed.clear();
        left.clear();
        for (auto& r : routers) {
            r->console->expect("Found server at ", 1);
            bool found = r->console->screen().find("Found server at ") != std::string::npos;
            (found ? installed : left).push_back(r.get());
        }
    }
    ASSERT_EQ(installed.size(), 5u);
    for (Router* r : installed)
        expectInstalled(*r, false);
    EXPECT_EQ(installserver->wait(30), 0) << installserver->output();
    std::string log = installserver->output();
    EXPECT_NE(log.find("installserver: 5 installations done"), std::string::npos) << log;
    Router& surplus = *left.at(0);
    EXPECT_EQ(surplus.console->screen().find("Found server"), std::string::npos) << surplus.console->screen();
    surplus.console->type("\x03");
    ASSERT_TRUE(surplus.console->expect("Installtion aborted\r\n")) << surplus.console->screen();
    EXPECT_EQ(surplus.console->finish(), 0);
}

// 10,000 discoveries from made-up hardware addresses: the server's memory
// stays where it was, and a router that comes after is served.
TEST_F(InstallServer, AFloodOfDiscoveriesLeavesMemoryFlat)
{
    lan();
    auto installserver = server({"-i", "s0"});
    auto residentKilobytes = [&](const char* field) {
        std::ifstream status("/proc/" + std::to_string(installserver->pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0)
                return std::stol(line.substr(strlen(field)));
        return -1L;
    };
    std::string floodNs = lab->addNamespace("f");
    lab->addVeth(floodNs, "f0", bridgeNs, "pf");
    lab->run(bridgeNs, "ip link set pf master br0 up");
    lab->run(floodNs, "ip link set f0 up");
    lab->waitUntilUp(floodNs, "f0");
    usleep(200000);
    long before = residentKilobytes("VmRSS:");
    ASSERT_GT(before, 0);
    {
        Inside inside(floodNs);
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, "f0", 3);
        struct sockaddr_in local {}, all {};
        local.sin_family = all.sin_family = AF_INET;
        local.sin_port = all.sin_port = htons(5000);
        all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        ASSERT_EQ(bind(s, (struct sockaddr*)&local, sizeof local), 0) << strerror(errno);
        std::string packet(20, '\0');
        packet += std::string("DSCV\nFLOOD000\n\ntarvolin\n") + '\0';
        packet[14] = char(packet.size() - 20);
        packet[16] = 1;
        // The server's offers come back on the wire, among our own
        // broadcasts: it did hear the flood.
        std::set<std::string> offeredTo;
        auto collectOffers = [&] {
            char reply[4096];
            while (recv(s, reply, sizeof reply, MSG_DONTWAIT) >= 24)
                if (memcmp(reply + 20, "OFFR", 4) == 0)
                    offeredTo.insert(std::string(reply + 6, 6));
        };
        for (unsigned n = 0; n < 10000; n++) {
            unsigned char made[6] = {2, 0xf1, 0, (unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n};
            memcpy(packet.data(), made, 6);
            ASSERT_EQ(sendto(s, packet.data(), packet.size(), 0, (struct sockaddr*)&all, sizeof all),
                      ssize_t(packet.size()));
            if (n % 64 == 63) {
                usleep(2000);   // the server's socket holds only so many
                collectOffers();
            }
        }
        usleep(300000);
        collectOffers();
        close(s);
        EXPECT_GE(offeredTo.size(), 100u);
    }
    usleep(500000);
    long peak = residentKilobytes("VmHWM:");
    RecordProperty("resident_before_kB", std::to_string(before));
    RecordProperty("peak_after_flood_kB", std::to_string(peak));
    printf("installserver: resident %ld kB before 10,000 discoveries, peak %ld kB after\n", before, peak);
    EXPECT_LT(peak - before, 4096) << "memory grew with the flood";

    // The made-up routers' offers lapse; a real one is served.
    auto r = lanRouter(1);
    r->start();
    expectInstalled(*r);
    EXPECT_TRUE(installserver->running());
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
    EXPECT_NE(usage.output().find("usage: installserver [-i IFACE] [--label WORD] [--clients N] [--prepare-limit SECONDS]\n"
                                  "                     [--give-up SECONDS] [--pxe DIR [--pxe-append TEXT]] FILE..."),
              std::string::npos) << usage.output();
}

} // namespace
