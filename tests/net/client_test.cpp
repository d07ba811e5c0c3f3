// The network client against a scripted server over real sockets: a
// client namespace with two veth cards left down and without an address,
// the server's namespace behind them. Long time-outs pass through a clock
// that skips waits.

#include <gtest/gtest.h>

#include <atomic>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include <net_client.h>
#include <net_error.h>
#include <test_support/memory_file.h>

#include "netlab.h"
#include "scripted_peer.h"

using namespace net;
using namespace netlab;
using test_support::MemoryFile;

namespace {

// Drives Client and NetInterface through discovery, start, announcements, reads and the stop
// request while a ScriptedPeer plays the server. The test's main thread calls the client and a
// PeerThread runs the script; results the script leaves in plain variables are looked at after
// join(). Most transfer tests begin with open(), after which the client's next own number is 4 and
// the server's next is 2, so their scripts count from there. Failures inside the client are judged
// by return values and by the lines it writes to diagnostics.
std::string text(const HardwareAddress& a)
{
    // Twelve hex digits and five colons make 17 characters, and the terminating zero makes 18.
    char buffer[18];
    snprintf(buffer, sizeof buffer, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return buffer;
}

// Interface flags and IPv4 address of a card, asked inside its namespace.
struct CardState {
    short flags = 0;
    std::string address;   // empty: none
};

// A query that fails leaves its field at the default, so a card without an IPv4 address gives an
// empty string.
CardState cardState(const std::string& ns, const std::string& card)
{
    Inside inside(ns);
    CardState state;
    int query = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq request {};
    strncpy(request.ifr_name, card.c_str(), IFNAMSIZ - 1);
    // Flags and address share a union in ifreq, so the flags are copied out before the next query
    // overwrites them. The name lies outside the union and serves both queries.
    if (ioctl(query, SIOCGIFFLAGS, &request) == 0)
        state.flags = request.ifr_flags;
    if (ioctl(query, SIOCGIFADDR, &request) == 0)
        state.address = inet_ntoa(((struct sockaddr_in*)&request.ifr_addr)->sin_addr);
    close(query);
    return state;
}

class ClientNet : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!NetLab::available(reason))
            GTEST_SKIP() << reason;
        lab = std::make_unique<NetLab>();
        clientNs = lab->addNamespace("c");
        serverNs = lab->addNamespace("s");
        lab->addVeth(clientNs, "c0", serverNs, "s0");
        lab->addVeth(clientNs, "c1", serverNs, "s1");
        // The server's ends alone are brought up here; c0 and c1 stay down, so a test can see the
        // client raise them.
        lab->run(serverNs, "ip link set s0 up && ip link set s1 up");
    }

    // The client brings its cards up; the server's ends then get their
    // carrier, and until the kernel has activated them (which it may put
    // off for up to a second) they drop what they send.
    std::unique_ptr<Client> makeClient(Clock& clock)
    {
        std::unique_ptr<Client> client;
        {
            // The client finds its cards and opens its sockets in the namespace the thread is in,
            // so it is built inside the client's.
            Inside inside(clientNs);
            client = std::make_unique<Client>(clock, diagnostics.file());
        }
        lab->waitUntilUp(serverNs, "s0");
        lab->waitUntilUp(serverNs, "s1");
        return client;
    }

    // Discovery and start against the peer on the second card.
    void open(Client& client, ScriptedPeer& peer)
    {
        bool served = false;
        // The peer has to be answering before discover() is called, because discovery and start
        // both wait for its replies.
        PeerThread server([&] { served = peer.serveOpening(); });
        // Room for a token of 12 characters and the terminating zero. The same array is the token
        // sent and the place for the one received.
        char token[13] = "";
        bool discovered = client.discover("00000001", token, "tarvolin", token, sizeof token);
        bool started = discovered && client.start();
        server.join();
        ASSERT_TRUE(served && discovered && started) << diagnostics.text();
        // Discovery took number 1, the acceptance 2 and the start request 3. Later scripts rely on
        // 4 being next.
        ASSERT_EQ(client.link().sequence, 4);
    }

    Keyboard noKey{false};
    std::unique_ptr<NetLab> lab;
    std::string clientNs, serverNs;
    MemoryFile diagnostics;
    FastClock clock;
};

TEST_F(ClientNet, OnlyLoopbackMeansNoCards)
{
    // The fixture's veth cards live in another namespace, so loopback is the one interface to be
    // found here, and it is not counted. With no card, discover() returns false instead of
    // searching on.
    std::string bare = lab->addNamespace("bare");
    Inside inside(bare);
    Client client(clock, diagnostics.file());
    EXPECT_EQ(client.interfaceCount(), 0u);
    EXPECT_EQ(client.macAddressText(0), nullptr);
    char token[13] = "";
    EXPECT_FALSE(client.discover("00000001", token, "tarvolin", token, sizeof token));
}

TEST_F(ClientNet, CardsComeUpInFileOrderAndKeepTheirAddress)
{
    // Set while the card is still down, so the checks below show that bringing it up leaves the
    // address alone.
    lab->run(clientNs, "ip addr add 10.9.8.7/24 dev c1");
    auto client = makeClient(clock);
    ASSERT_EQ(client->interfaceCount(), 2u) << diagnostics.text();
    EXPECT_EQ(client->macAddressText(0), hardwareAddress(clientNs, "c0"));
    EXPECT_EQ(client->macAddressText(1), hardwareAddress(clientNs, "c1"));
    EXPECT_EQ(client->macAddressText(2), nullptr);
    for (const char* card : {"c0", "c1"}) {
        CardState state = cardState(clientNs, card);
        // Masking with both flags and comparing with both requires the two together; either one
        // alone fails.
        EXPECT_EQ(state.flags & (IFF_UP | IFF_PROMISC), IFF_UP | IFF_PROMISC) << card;
    }
    // The card without an address works without one (0.0.0.0); the other
    // keeps its own.
    EXPECT_EQ(cardState(clientNs, "c0").address, "");
    EXPECT_EQ(cardState(clientNs, "c1").address, "10.9.8.7");
    EXPECT_EQ(diagnostics.text(), "");
}

TEST_F(ClientNet, DiscoveryGoesOutOnEveryCardAndTakesOnlyAValidOffer)
{
    ScriptedPeer first(serverNs, "s0");
    ScriptedPeer second(serverNs, "s1");
    // Sends from port 5001 on the same card, so its offer is wrong in the port it comes from and
    // not in its contents.
    ScriptedPeer otherPort(serverNs, "s1", 5001);
    auto client = makeClient(clock);
    HardwareAddress card0, card1;
    PeerThread server([&] {
        // Waiting on both peers shows that discovery left through both cards. The senders are kept
        // to tell later which card was chosen.
        auto seen0 = first.receiveMessage("DSCV", 10000);
        auto seen = second.receiveMessage("DSCV", 10000);
        ASSERT_TRUE(seen0 && seen);
        card0 = seen0->sender();
        card1 = seen->sender();
        // The payload ends in a zero byte, so its length is given: 5 + 9 + 5 + 5 characters and
        // the zero make 25. Without it the string would stop before the zero.
        EXPECT_EQ(seen->payload(), std::string("DSCV\nABCD1234\nheld\nr1-a\n\0", 25));
        EXPECT_EQ(seen->sequence(), 1u);
        EXPECT_EQ(seen->flags(), 0u);
        EXPECT_EQ(seen->acknowledgement(), 0u);
        EXPECT_EQ(seen->recipient(), HardwareAddress{});
        second.client = card1;
        otherPort.client = card1;
        // Offers the client must pass over, then a good one.
        const HardwareAddress me = second.address();
        // Thirteen characters and a terminating zero need 14 bytes, one more than the token buffer
        // the client was given.
        second.send({.sender = me, .recipient = card1, .flags = 1, .sequence = 1, .acknowledgement = 1},
                    "OFFR\n1234567890123\n");
        // A recipient of zeros means everyone and passes the card's filter, so the client itself
        // has to refuse this offer.
        second.send({.sender = me, .recipient = {}, .flags = 1, .sequence = 1, .acknowledgement = 1}, "OFFR\nx\n");
        second.send({.sender = me, .recipient = card1, .flags = 1, .channel = 1, .sequence = 1,
                     .acknowledgement = 1}, "OFFR\nx\n");
        // The discovery had number 1, so an acknowledgement of 0 does not answer it.
        second.send({.sender = me, .recipient = card1, .flags = 1, .sequence = 1, .acknowledgement = 0}, "OFFR\nx\n");
        second.send({.sender = me, .recipient = card1, .sequence = 1, .acknowledgement = 1}, "OFFX\nx\n");
        second.send({.sender = {}, .recipient = card1, .flags = 1, .sequence = 1, .acknowledgement = 1},
                    "OFFR\nnobody\n");
        otherPort.sendToClient(1, 0, "OFFR\nx\n", 1, 1);
        // One acceptance covers the bad offers together: had any of them been taken, a YACK would
        // arrive within these 400 ms.
        EXPECT_FALSE(second.receiveMessage("YACK", 400)) << "a bad offer was taken";
        // The token is the empty line after OFFR, and the text behind it is ignored. It replaces
        // "held", which is why the token is expected to be empty at the end.
        second.sendToClient(1, 0, "OFFR\n\nignored after the token", 1, 1);
        auto acceptance = second.receiveMessage("YACK", 5000);
        ASSERT_TRUE(acceptance);
        EXPECT_EQ(acceptance->payload(), "YACK\n");
        EXPECT_EQ(acceptance->sequence(), 2u);
        // The acceptance also acknowledges the offer, whose number was 1.
        EXPECT_EQ(acceptance->flags(), 1u);
        EXPECT_EQ(acceptance->acknowledgement(), 1u);
        EXPECT_EQ(acceptance->recipient(), me);
        // Until its acceptance is acknowledged the client does not go on to the start request.
        second.acknowledge(2);
        auto start = second.receiveMessage("STRT", 5000);
        ASSERT_TRUE(start);
        EXPECT_EQ(start->payload(), "STRT");
        EXPECT_EQ(start->sequence(), 3u);
        EXPECT_EQ(start->flags(), 0u);
        second.acknowledge(3);
        // Everything after the offer went out on the second card alone.
        while (auto other = first.receive(100))
            EXPECT_EQ(other->payload().substr(0, 4), "DSCV");
    });
    char token[13] = "held";
    bool discovered = client->discover("ABCD1234", token, "r1-a", token, sizeof token);
    bool started = discovered && client->start();
    server.join();
    ASSERT_TRUE(discovered) << diagnostics.text();
    EXPECT_TRUE(started);
    EXPECT_STREQ(token, "");
    EXPECT_EQ(client->peerAddressText(), text(second.address()));
    EXPECT_EQ(client->link().sequence, 4);
    EXPECT_EQ(client->link().own, card1);
    EXPECT_NE(card0, card1);
}

TEST_F(ClientNet, NoServerMeansADiscoveryAboutEverySecondOnEveryCard)
{
    ScriptedPeer first(serverNs, "s0");
    ScriptedPeer second(serverNs, "s1");
    // Real time, because this test measures how often discovery is repeated.
    auto client = makeClient(systemClock());
    volatile bool stop = false;
    // With no server, discover() would go on searching; an exception thrown from the interrupt
    // point is what ends it.
    client->setInterruptPoint([&] {
        if (stop)
            throw std::runtime_error("interrupted");
    });
    std::thread watcher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        stop = true;
    });
    auto began = std::chrono::steady_clock::now();
    char token[13] = "";
    EXPECT_THROW(client->discover("00000001", token, "tarvolin", token, sizeof token), std::runtime_error);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    watcher.join();
    unsigned on0 = 0, on1 = 0;
    // The peers' sockets have queued the discoveries meanwhile, so they can be counted afterwards
    // with short waits.
    while (first.receiveMessage("DSCV", 10))
        on0++;
    while (second.receiveMessage("DSCV", 10))
        on1++;
    // A pass takes 1 s and 0.1 s per card: three passes in about 3.6 s.
    EXPECT_EQ(on0, on1);
    // With two cards a pass takes 1 + 2 * 0.1 = 1.2 s, so 3.6 s hold three. One more is allowed
    // because the measured time can end partway through a pass.
    EXPECT_GE(on0, unsigned(seconds / 1.2));
    EXPECT_LE(on0, unsigned(seconds / 1.2) + 1);
}

TEST_F(ClientNet, SilentServerGetsTheRequestFiveTimes)
{
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    bool served = false;
    PeerThread server([&] {
        served = peer.offerUntilAccepted("t");
    });
    char token[13] = "";
    ASSERT_TRUE(client->discover("00000001", token, "tarvolin", token, sizeof token));
    server.join();
    ASSERT_TRUE(served);
    // Set after the opening, which needs real time for the peer thread to answer. From here on
    // nobody answers, so the waits can be skipped.
    clock.skipShortWaits = true;
    EXPECT_FALSE(client->start());
    unsigned requests = 0;
    // The requests wait in the peer's socket until they are counted here, after start() has given
    // up.
    while (peer.receiveMessage("STRT", 50))
        requests++;
    EXPECT_EQ(requests, 5u);
    // The silence is made of separate waits, none of them longer than one second.
    EXPECT_LE(clock.longestWait, 1000000u);
}

// A clock whose time moves 0.4 s at every reading and whose waits return
// at once: a deadline passes between the check and the next wait.
class SteppingClock : public Clock {
public:
    int gettimeofday(struct timeval* now) override
    {
        // Reading the time is what moves it. From the start value of 1,000 s the first reading
        // gives 1000 s and 400000 microseconds.
        micros += 400000;
        now->tv_sec = time_t(micros / 1000000);
        now->tv_usec = suseconds_t(micros % 1000000);
        return 0;
    }
    int select(int, fd_set*, struct timeval* limit) override
    {
        // A negative time left turns into a huge unsigned number, so it breaks the upper bound in
        // the test. With a deadline 1 s away, readings at 0.4 and 0.8 s are still before it and
        // the next, at 1.2 s, would leave -0.2 s.
        uint64_t asked = uint64_t(limit->tv_sec) * 1000000 + uint64_t(limit->tv_usec);
        longestWait = std::max(longestWait, asked);
        // Zero is select's answer for a time-out: no descriptor is ready.
        return 0;
    }
    void sleep(unsigned) override {}
    uint64_t micros = 1000000000;
    uint64_t longestWait = 0;
};

TEST_F(ClientNet, TransactNeverWaitsPastItsDeadline)
{
    SteppingClock stepping;
    Inside inside(clientNs);
    // A locally administered address, not that of c0. Nothing is sent to it here, so transact()
    // can end only by running out of time.
    NetInterface card(HardwareAddress{2, 0, 0, 0, 0, 9}, "c0", protocolPort, stepping);
    Link link;
    unsigned char packet[maxPacketSize] = {}, reply[maxPacketSize] = {};
    link.makeHeader(packet, 4, false, 0);
    EXPECT_EQ(card.transact(link, packet, reply, 24, 1000000, 5), -1);
    EXPECT_LE(stepping.longestWait, 1000000u);
}

// The type a signal handler may write to while the main code reads it.
volatile sig_atomic_t alarms = 0;
void countAlarm(int) { alarms = alarms + 1; }

TEST_F(ClientNet, ASignalDoesNotEndTheWaitEarly)
{
    Inside inside(clientNs);
    NetInterface card(HardwareAddress{2, 0, 0, 0, 0, 9}, "c0", protocolPort);
    struct sigaction action {}, old;
    action.sa_handler = countAlarm;   // no SA_RESTART: select returns EINTR
    sigaction(SIGALRM, &action, &old);
    // The first alarm comes after 100 ms and the next ones at the same interval. The zeroed off
    // value disarms the timer later.
    struct itimerval every100ms = {{0, 100000}, {0, 100000}}, off = {};
    setitimer(ITIMER_REAL, &every100ms, nullptr);
    Link link;
    unsigned char packet[maxPacketSize] = {}, reply[maxPacketSize] = {};
    link.makeHeader(packet, 4, false, 0);
    auto began = std::chrono::steady_clock::now();
    int result = card.transact(link, packet, reply, 24, 1000000, 1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The timer is stopped before the old handler returns, because an alarm arriving under the
    // default action would end the test program.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(result, -1);
    // About ten alarms fit into the second. Requiring five leaves room for a slow machine and
    // still shows that the wait was interrupted many times.
    EXPECT_GE(alarms, 5);
    // Returning at the first alarm would take about 0.1 s. The bound lies slightly under 1 s to
    // allow for rounding.
    EXPECT_GE(seconds, 0.99);
}

std::string pattern(size_t size, unsigned seed)
{
    std::string bytes(size, 0);
    // i * 131 alone would repeat after 256 bytes; adding i >> 8 shifts each block by one. With
    // seed 1, byte 0 is 7 and byte 256 is 8, so data moved by a block is noticed.
    for (size_t i = 0; i < size; i++)
        bytes[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xff);
    return bytes;
}

TEST_F(ClientNet, ReadsStopAtTheFilesEndAcrossPackets)
{
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    open(*client, peer);
    std::string file = pattern(10000, 1);
    PeerThread server([&] {
        // Number 2, because the offer was the server's packet 1. The announcement goes on channel
        // 0 and the file's data on channel 1.
        peer.sendToClient(2, 0, "FILE\nbase.tpk\n10000\n");
        ASSERT_TRUE(peer.awaitAcknowledgement(2, 5000));
        unsigned number = 3;
        // 10,000 bytes go out as packets 3, 4 and 5 with 4076, 4076 and 1848 bytes. Each waits for
        // its acknowledgement before the next is sent.
        for (size_t at = 0; at < file.size(); at += 4076, number++) {
            peer.sendToClient(number, 1, file.substr(at, 4076));
            ASSERT_TRUE(peer.awaitAcknowledgement(number, 5000)) << number;
        }
    });
    char name[32];
    unsigned size = 0;
    ASSERT_TRUE(client->getPackage(name, sizeof name, &size)) << diagnostics.text();
    EXPECT_STREQ(name, "base.tpk");
    EXPECT_EQ(size, 10000u);
    std::string got;
    char buffer[4096];
    std::vector<int> counts;
    int n;
    // The announced size tells read() where the file ends: after 10,000 bytes it returns 0, though
    // the server sends nothing to mark the end.
    while ((n = client->read(buffer, sizeof buffer)) > 0) {
        counts.push_back(n);
        got.append(buffer, size_t(n));
    }
    server.join();
    EXPECT_EQ(n, 0);
    // Reads are filled across packet borders: the first takes the 4076 bytes of packet 3 and 20 of
    // packet 4. The last gets the remaining 10000 - 8192 = 1808.
    EXPECT_EQ(counts, (std::vector<int>{4096, 4096, 1808}));
    EXPECT_EQ(got, file);
}

TEST_F(ClientNet, RepeatsAreAcknowledgedAgainAndGapsWaitForTheMissingPacket)
{
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    open(*client, peer);
    std::string file = pattern(3 * 4076, 2);
    // Data starts with packet 3, so packet 3 is cut at offset 0 and packet 5 at 2 * 4076 = 8152.
    auto chunk = [&](unsigned number) { return file.substr((number - 3) * 4076, 4076); };
    PeerThread server([&] {
        peer.sendToClient(2, 0, "FILE\ndata\n12228\n");
        ASSERT_TRUE(peer.awaitAcknowledgement(2, 5000));
        peer.sendToClient(3, 1, chunk(3));
        ASSERT_TRUE(peer.awaitAcknowledgement(3, 5000));
        peer.sendToClient(3, 1, chunk(3));   // our acknowledgement "was lost"
        EXPECT_TRUE(peer.awaitAcknowledgement(3, 5000)) << "a repeat is acknowledged again";
        peer.sendToClient(5, 1, chunk(5));   // a gap
        EXPECT_FALSE(peer.awaitAcknowledgement(5, 300)) << "a gap is taken";
        peer.sendToClient(4, 1, chunk(4));
        ASSERT_TRUE(peer.awaitAcknowledgement(4, 5000));
        // Packet 5 is sent again, since its first copy came too early and was not acknowledged.
        peer.sendToClient(5, 1, chunk(5));
        ASSERT_TRUE(peer.awaitAcknowledgement(5, 5000));
    });
    char name[32];
    unsigned size = 0;
    ASSERT_TRUE(client->getPackage(name, sizeof name, &size));
    std::string got;
    // Smaller than a packet, so what is left of one has to be kept for the following calls.
    char buffer[1000];
    int n;
    while ((n = client->read(buffer, sizeof buffer)) > 0)
        got.append(buffer, size_t(n));
    server.join();
    EXPECT_EQ(n, 0);
    // Equality also shows that the repeated packet 3 was not added twice and that the early packet
    // 5 did not get in ahead of 4.
    EXPECT_EQ(got, file);
}

TEST_F(ClientNet, AnnouncementsTable)
{
    struct Case {
        std::string payload;
        bool result;
        std::string name;
        unsigned size;
        std::string diagnostic;   // start of the line, "" for none
        bool acknowledged;
    };
    const std::string forty(40, 'n');
    // The sizes lie around the limits: 2147483647 is the largest accepted, 2147483648 is one too
    // many, and 4294967301 is 2^32 + 5, which would pass as 5 if cut to 32 bits. The name of 40
    // characters is cut to 31 to fit a buffer of 32 with its zero.
    const Case cases[] = {
        {"FILE\n" + forty + "\n5\n", true, forty.substr(0, 31), 5, "", true},
        {"FILE\nx.tpk\n2147483647\n", true, "x.tpk", 2147483647u, "", true},
        {"FILE\nnoend\n12", true, "noend", 12, "", true},
        {"FILE\nneg\n-5\n", false, "", 0, "getPackage() exc: file read: bad size", false},
        {"FILE\nbig\n2147483648\n", false, "", 0, "getPackage() exc: file read: bad size", false},
        {"FILE\nwrap\n4294967301\n", false, "", 0, "getPackage() exc: file read: bad size", false},
        {"FILE\nletters\n12ab\n", false, "", 0, "getPackage() exc: file read: bad size", false},
        {"FILE no line break", false, "", 0, "getPackage() exc: file read: bad format, no name", false},
        {"FILE\nname only", false, "", 0, "getPackage() exc: file read: bad format, no size", false},
        {"TERM", true, "", 0, "", true},
        {"HELO\n", false, "", 77, "", false},  // size left as it was
    };
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    open(*client, peer);
    unsigned number = 2;
    // One client goes through the whole table, so each row also depends on the rows before it
    // leaving the connection usable. The announced files are not read before the next call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        std::string before = diagnostics.text();
        bool acknowledged = false;
        PeerThread server([&] {
            peer.sendToClient(number, 0, c.payload);
            acknowledged = peer.awaitAcknowledgement(number, 300);
        });
        // The preset name and size show what a call writes: a bad announcement sets the size to 0,
        // while an unknown message leaves it at 77.
        char name[32] = "unchanged";
        unsigned size = 77;
        bool result = client->getPackage(name, sizeof name, &size);
        server.join();
        EXPECT_EQ(result, c.result);
        if (c.result) {
            EXPECT_EQ(name, c.name);
        }
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(acknowledged, c.acknowledged);
        // The diagnostics pile up over the table, so what was there before this call is cut off.
        std::string said = diagnostics.text().substr(before.size());
        if (c.diagnostic.empty())
            EXPECT_EQ(said, "");
        else
            EXPECT_EQ(said.compare(0, c.diagnostic.size(), c.diagnostic), 0) << said;
        // A refused announcement still uses up its number. Packets 5 to 10 are refused without an
        // acknowledgement, yet TERM as packet 11 is taken and acknowledged.
        number++;
    }
}

TEST_F(ClientNet, APacketPastTheAnnouncedSizeGivesOnlyTheAnnouncedBytes)
{
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    open(*client, peer);
    PeerThread server([&] {
        peer.sendToClient(2, 0, "FILE\nshort\n10\n");
        ASSERT_TRUE(peer.awaitAcknowledgement(2, 5000));
        // Eighteen bytes where ten were announced. The packet is acknowledged all the same.
        peer.sendToClient(3, 1, "0123456789NEXTFILE");
        ASSERT_TRUE(peer.awaitAcknowledgement(3, 5000));
    });
    char name[32];
    unsigned size;
    ASSERT_TRUE(client->getPackage(name, sizeof name, &size));
    char buffer[4096];
    int n = client->read(buffer, sizeof buffer);
    server.join();
    ASSERT_EQ(n, 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // The file is used up, so the eight bytes too many are dropped and not given out by a later
    // read.
    EXPECT_EQ(client->read(buffer, sizeof buffer), 0);
}

TEST_F(ClientNet, OwnAcknowledgementsComingBackAreNotAcknowledgedAgain)
{
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    open(*client, peer);
    // The client's own number is 4: its acknowledgements come back with
    // sequence 4, and the server's packet 4 is the last one accepted.
    unsigned repeats = 0;
    PeerThread server([&] {
        peer.sendToClient(2, 0, "FILE\ntwo\n8\n");
        ASSERT_TRUE(peer.awaitAcknowledgement(2, 5000));
        peer.sendToClient(3, 1, "abcd");
        ASSERT_TRUE(peer.awaitAcknowledgement(3, 5000));
        peer.sendToClient(4, 1, "efgh");
        ASSERT_TRUE(peer.awaitAcknowledgement(4, 5000));
        // Runs until 300 ms pass in silence. A client that took its own returning acknowledgement
        // for a repeat of packet 4 would answer it, and that answer would be counted here.
        while (auto more = peer.receive(300))
            repeats += more->isAcknowledgementOf(4);
        // Sent after the count, because getPackage() is listening meanwhile and TERM ends its
        // wait.
        peer.sendToClient(5, 0, "TERM");
        EXPECT_TRUE(peer.awaitAcknowledgement(5, 5000));
    });
    char name[32];
    unsigned size;
    ASSERT_TRUE(client->getPackage(name, sizeof name, &size));
    char buffer[16];
    // One read joins the two packets of four bytes and stops at the announced size, although the
    // buffer has room for 16.
    EXPECT_EQ(client->read(buffer, sizeof buffer), 8);
    EXPECT_TRUE(client->getPackage(name, sizeof name, &size));
    // TERM counts as success, and a size of 0 tells the caller that no package follows.
    EXPECT_EQ(size, 0u);
    server.join();
    EXPECT_EQ(repeats, 0u);
}

TEST_F(ClientNet, WrongChannelsFail)
{
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    open(*client, peer);
    PeerThread server([&] {
        // Packet 2 is refused for its channel, but its number is used up, so the announcement has
        // to be number 3. It is sent without waiting for an acknowledgement of 2.
        peer.sendToClient(2, 1, "data where an announcement belongs");
        peer.sendToClient(3, 0, "FILE\nf\n100\n");
        ASSERT_TRUE(peer.awaitAcknowledgement(3, 5000));
        peer.sendToClient(4, 0, "control data");
    });
    char name[32];
    unsigned size = 5;
    EXPECT_FALSE(client->getPackage(name, sizeof name, &size));
    EXPECT_EQ(size, 0u);
    // rfind with position 0 looks at the start alone, so nothing may have been written before this
    // line.
    EXPECT_EQ(diagnostics.text().rfind("getPackage() exc: file open: bad channel: ", 0), 0u) << diagnostics.text();
    ASSERT_TRUE(client->getPackage(name, sizeof name, &size));
    char buffer[100];
    // The announcement was accepted, so the failure comes from packet 4, which carries file data
    // on the control channel.
    EXPECT_EQ(client->read(buffer, sizeof buffer), -1);
    server.join();
    // The line break in front shows that the second message begins a line of its own after the
    // first.
    EXPECT_NE(diagnostics.text().find("\nread() exc: file read: bad channel: "), std::string::npos);
}

TEST_F(ClientNet, SilenceEndsTheWaitsAfterAHundredSeconds)
{
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    open(*client, peer);
    char name[32];
    unsigned size = 5;
    // Nothing has been sent since the opening, so this call ends by time-out.
    EXPECT_FALSE(client->getPackage(name, sizeof name, &size));
    EXPECT_EQ(diagnostics.text().rfind("getPackage() exc: file open: no file: ", 0), 0u) << diagnostics.text();
    PeerThread server([&] {
        // Still number 2: the wait that timed out used up none of the server's numbers.
        peer.sendToClient(2, 0, "FILE\nf\n100\n");
        ASSERT_TRUE(peer.awaitAcknowledgement(2, 5000));
    });
    ASSERT_TRUE(client->getPackage(name, sizeof name, &size));
    server.join();
    // Set once the announcement has arrived, since the peer thread needs real time to send it. The
    // read that follows gets no data, so its waits can be skipped.
    clock.skipShortWaits = true;
    char buffer[100];
    EXPECT_EQ(client->read(buffer, sizeof buffer), -1);
    EXPECT_NE(diagnostics.text().find("\nread() exc: file read: no data: "), std::string::npos);
}

// Data packets without data are acknowledged, but a server that sends
// nothing else cannot keep a read from ever ending.
TEST_F(ClientNet, EmptyDataPacketsDoNotHoldAReadForEver)
{
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    open(*client, peer);
    // Atomic because the server thread tests it while the main thread sets it.
    std::atomic<bool> readEnded = false;
    unsigned sent = 0;
    PeerThread server([&] {
        peer.sendToClient(2, 0, "FILE\nf\n100\n");
        ASSERT_TRUE(peer.awaitAcknowledgement(2, 5000));
        // Each sent while the client's waits run out: its time moves
        // about two seconds on between two of them. 2,000 would take the
        // read past an hour of its time.
        for (; sent < 2000 && !readEnded; sent++) {
            // The same number each time, so after the first these are repeats, and none brings the
            // file any further.
            peer.sendToClient(3, 1, "");
            usleep(50000);
        }
    });
    char name[32];
    unsigned size = 0;
    ASSERT_TRUE(client->getPackage(name, sizeof name, &size));
    clock.skipShortWaits = true;
    char buffer[100];
    EXPECT_EQ(client->read(buffer, sizeof buffer), -1);
    // Has to be set before join(), or the server would go on through its 2,000 packets at 50 ms
    // each, about 100 s.
    readEnded = true;
    server.join();
    // The server stops early only if the read ended by itself. A count of 2,000 would mean that
    // the packets had kept it going.
    EXPECT_LT(sent, 2000u) << "the read ended only when the server stopped";
    EXPECT_NE(diagnostics.text().find("read() exc: file read: no data: "), std::string::npos) << diagnostics.text();
}

// After an acceptance that was never acknowledged, the client searches
// again with the token of the offer it had taken.
TEST_F(ClientNet, TheNextDiscoveryCarriesTheTokenJustReceived)
{
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    std::string secondDiscovery;
    PeerThread server([&] {
        auto discovery = peer.receiveMessage("DSCV", 10000);
        ASSERT_TRUE(discovery);
        EXPECT_EQ(discovery->payload(), std::string("DSCV\nABCD1234\nheld\ntarvolin\n\0", 29));
        peer.client = discovery->sender();
        peer.sendToClient(1, 0, "OFFR\nnewtoken\n", 1, 1);
        // The five acceptances are received and left without an answer, after which the client
        // gives up on this offer and sends a discovery again.
        for (int i = 0; i < 5; i++)
            ASSERT_TRUE(peer.receiveMessage("YACK", 10000));
        auto again = peer.receiveMessage("DSCV", 10000);
        ASSERT_TRUE(again);
        secondDiscovery = again->payload();
        // The new search counts from 1 again, so this offer has the same numbers as the first, and
        // the acceptance that follows is acknowledged as 2.
        peer.sendToClient(1, 0, "OFFR\nnewtoken\n", 1, 1);
        ASSERT_TRUE(peer.receiveMessage("YACK", 10000));
        peer.acknowledge(2);
    });
    clock.skipShortWaits = true;
    char token[13] = "held";
    // The array is both the token sent and the place for the one received, so the first offer's
    // token replaces "held" and goes into the second search.
    EXPECT_TRUE(client->discover("ABCD1234", token, "tarvolin", token, sizeof token)) << diagnostics.text();
    server.join();
    // The token "newtoken" is four characters longer than "held", so the payload grows from 29 to
    // 33 bytes, the closing zero included.
    EXPECT_EQ(secondDiscovery, std::string("DSCV\nABCD1234\nnewtoken\ntarvolin\n\0", 33));
    EXPECT_STREQ(token, "newtoken");
}

TEST_F(ClientNet, AKeyWhileWaitingSendsTheStopRequestUntilAcknowledged)
{
    ScriptedPeer peer(serverNs, "s1");
    auto client = makeClient(clock);
    open(*client, peer);
    unsigned requests = 0;
    PeerThread server([&] {
        auto first = peer.receiveMessage("TERM", 5000);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->payload(), "TERM");
        // The stop request takes the client's next own number, the 4 that open() left.
        EXPECT_EQ(first->sequence(), 4u);
        EXPECT_EQ(first->flags(), 0u);
        requests = 1;
        ASSERT_TRUE(peer.receiveMessage("TERM", 5000));   // not acknowledged: again
        requests++;
        peer.acknowledge(4);
        // Listens until 200 ms pass in silence, so a request sent after the acknowledgement would
        // raise the count above 2.
        while (peer.receiveMessage("TERM", 200))
            requests++;
    });
    // Made after the opening, so that discovery and start run without a key.
    Keyboard key(true);
    char name[32];
    unsigned size = 5;
    EXPECT_FALSE(client->getPackage(name, sizeof name, &size));
    server.join();
    EXPECT_EQ(requests, 2u);
    // Stopping by key makes getPackage() return false as a failure does, but it writes no
    // diagnostic.
    EXPECT_EQ(diagnostics.text(), "");
}

} // namespace
