// installserver's decisions without a network: the command line, the
// files it refuses, and one client's exchange driven packet by packet with
// the time given by the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <options.h>
#include <served_files.h>
#include <session.h>

using namespace net;

namespace {

const HardwareAddress serverCard = {2, 0, 0, 0, 0, 0x53};
const HardwareAddress clientCard = {2, 0, 0, 0, 0, 0x43};

struct Recorder : Transmitter {
    std::vector<std::string> sent;
    void send(const unsigned char* p, unsigned length) override { sent.emplace_back((const char*)p, length); }
};

const unsigned char* bytes(const std::string& p) { return (const unsigned char*)p.data(); }
std::string payloadOf(const std::string& p) { return p.substr(headerSize); }

class Files {
public:
    Files()
    {
        char pattern[] = "/tmp/net-served-XXXXXX";
        directory = mkdtemp(pattern);
    }
    ~Files() { std::system(("rm -rf '" + directory + "'").c_str()); }
    std::string add(const std::string& name, const std::string& data)
    {
        std::string path = directory + "/" + name;
        FILE* f = fopen(path.c_str(), "w");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        return path;
    }
    std::string sparse(const std::string& name, off_t size)
    {
        std::string path = add(name, "");
        if (truncate(path.c_str(), size) != 0)
            throw std::runtime_error("truncate");
        return path;
    }
    std::string directory;
};

// A client's packet to the server.
std::string fromClient(unsigned sequence, const std::string& payload, unsigned flags = 0,
                       unsigned acknowledgement = 0)
{
    std::string p(headerSize, '\0');
    auto* b = (unsigned char*)p.data();
    packet::setSender(b, clientCard);
    packet::setRecipient(b, serverCard);
    b[packet::flagsAt] = (unsigned char)flags;
    packet::put16(b + packet::lengthAt, unsigned(payload.size()));
    packet::put16(b + packet::sequenceAt, sequence);
    packet::put16(b + packet::acknowledgementAt, acknowledgement);
    return p + payload;
}

std::string ack(unsigned number) { return fromClient(4, "", 1, number); }

class SessionTest : public ::testing::Test {
protected:
    void serve(std::vector<std::string> paths)
    {
        std::string problem;
        ASSERT_TRUE(served.open(paths, problem)) << problem;
        session = std::make_unique<Session>(served, serverCard, clientCard, wire, "0123456789ab", now);
    }
    void receive(const std::string& p) { session->receive(bytes(p), unsigned(p.size()), now); }
    // Discovery, acceptance, start and the quiet time after it: the
    // wire then holds the first announcement alone.
    void open()
    {
        session->discovered("ABCD1234", "tarvolin", now);
        receive(fromClient(2, "YACK\n", 1, 1));
        receive(fromClient(3, "STRT"));
        now += 1300000;
        wire.sent.clear();
        session->tick(now);
    }

    Files files;
    ServedFiles served;
    Recorder wire;
    std::unique_ptr<Session> session;
    uint64_t now = 1000000000;
};

TEST_F(SessionTest, OpeningAndTheQuietTimeBeforeTheFirstAnnouncement)
{
    serve({files.add("base.tpk", "0123456789")});
    session->discovered("ABCD1234", "tarvolin", now);
    ASSERT_EQ(wire.sent.size(), 1u);
    const auto* offer = bytes(wire.sent[0]);
    EXPECT_EQ(payloadOf(wire.sent[0]), "OFFR\n0123456789ab\n");
    EXPECT_EQ(packet::recipient(offer), clientCard);
    EXPECT_EQ(packet::sender(offer), serverCard);
    EXPECT_EQ(packet::sequence(offer), 1u);
    EXPECT_EQ(packet::flags(offer), 1u);
    EXPECT_EQ(packet::acknowledgement(offer), 1u);

    // Acceptance and its repeat: a pure acknowledgement of 2 each time.
    receive(fromClient(2, "YACK\n", 1, 1));
    receive(fromClient(2, "YACK\n", 1, 1));
    ASSERT_EQ(wire.sent.size(), 3u);
    for (int i : {1, 2}) {
        EXPECT_EQ(wire.sent[i].size(), headerSize);
        EXPECT_EQ(packet::acknowledgement(bytes(wire.sent[i])), 2u);
    }
    receive(fromClient(3, "STRT"));
    ASSERT_EQ(wire.sent.size(), 4u);
    EXPECT_EQ(packet::acknowledgement(bytes(wire.sent[3])), 3u);

    // The client repeats the start request (our acknowledgement lost):
    // acknowledged again, and the announcement waits for its silence.
    now += 1000000;
    session->tick(now);
    EXPECT_EQ(wire.sent.size(), 4u);
    receive(fromClient(3, "STRT"));
    EXPECT_EQ(wire.sent.size(), 5u);
    now += 1100000;
    session->tick(now);
    EXPECT_EQ(wire.sent.size(), 5u) << "announced while the client may still wait";
    now += 200000;
    session->tick(now);
    ASSERT_EQ(wire.sent.size(), 6u);
    EXPECT_EQ(payloadOf(wire.sent[5]), "FILE\nbase.tpk\n10\n");
    EXPECT_EQ(packet::sequence(bytes(wire.sent[5])), 2u);
    EXPECT_EQ(packet::channel(bytes(wire.sent[5])), 0u);
}

TEST_F(SessionTest, RepeatsOnlyOnItsOwnTimeOutNeverForADuplicateAcknowledgement)
{
    serve({files.add("base.tpk", std::string(3 * 4076, 'x'))});
    open();
    wire.sent.clear();
    receive(ack(2));
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(packet::sequence(bytes(wire.sent[0])), 3u);
    receive(ack(2));
    receive(ack(2));
    EXPECT_EQ(wire.sent.size(), 1u) << "a duplicate acknowledgement sent something";

    uint32_t timeout = session->timeout();
    now += timeout - 1;
    session->tick(now);
    EXPECT_EQ(wire.sent.size(), 1u);
    now += 1;
    session->tick(now);
    ASSERT_EQ(wire.sent.size(), 2u);
    EXPECT_EQ(wire.sent[1], wire.sent[0]);
    EXPECT_EQ(session->timeout(), std::min<uint32_t>(2 * timeout, 1000000));
    EXPECT_EQ(session->retransmissions(), 1u);
}

TEST_F(SessionTest, TheTimeOutFollowsTheRoundTrip)
{
    serve({files.add("big", std::string(70 * 4076, 'x'))});
    open();
    EXPECT_EQ(session->timeout(), 1000000u);
    for (unsigned number = 2; number < 30; number++) {
        now += 150;
        receive(ack(number));
    }
    EXPECT_EQ(session->timeout(), 500u) << "a fast LAN is held to the floor";
    for (unsigned number = 30; number < 60; number++) {
        now += 5000;
        receive(ack(number));
    }
    EXPECT_GE(session->timeout(), 10000u);
    EXPECT_LE(session->timeout(), 12000u);
}

// The packets of a whole list, each acknowledged at once.
std::vector<std::string> runToTheEnd(Session& session, Recorder& wire, uint64_t& now)
{
    std::vector<std::string> messages;
    for (int guard = 0; guard < 1000 && session.active(); guard++) {
        if (wire.sent.empty())
            break;
        std::string p = wire.sent.back();
        wire.sent.clear();
        unsigned channel = packet::channel(bytes(p));
        messages.push_back(channel == 1 ? "data " + std::to_string(p.size() - headerSize) : payloadOf(p));
        now += 100;
        std::string a = ack(packet::sequence(bytes(p)));
        session.receive(bytes(a), unsigned(a.size()), now);
    }
    return messages;
}

TEST_F(SessionTest, AListEndingInAScriptEndsWithOneTerm)
{
    serve({files.add("a.tpk", std::string(5000, 'a')), files.add("b.tpk", "b"),
           files.add("config.scr", "echo")});
    open();
    auto messages = runToTheEnd(*session, wire, now);
    EXPECT_EQ(messages, (std::vector<std::string>{"FILE\na.tpk\n5000\n", "data 4076", "data 924",
                                                  "FILE\nb.tpk\n1\n", "data 1", "FILE\nconfig.scr\n4\n",
                                                  "data 4", "TERM"}));
    EXPECT_EQ(session->phase(), Session::Phase::done);
    EXPECT_TRUE(session->installed());
}

TEST_F(SessionTest, AListOfPackagesAlsoEndsTheClientsLastWait)
{
    serve({files.add("a.tpk", "a")});
    open();
    auto messages = runToTheEnd(*session, wire, now);
    EXPECT_EQ(messages, (std::vector<std::string>{"FILE\na.tpk\n1\n", "data 1", "TERM", "TERM"}));
    EXPECT_EQ(session->phase(), Session::Phase::done);
}

TEST_F(SessionTest, TheClientsStopRequestIsAcknowledged)
{
    serve({files.add("a.tpk", "a")});
    open();
    wire.sent.clear();
    receive(fromClient(4, "TERM"));
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.sent[0].size(), headerSize);
    EXPECT_EQ(packet::acknowledgement(bytes(wire.sent[0])), 4u);
    EXPECT_EQ(session->phase(), Session::Phase::stopped);
    EXPECT_FALSE(session->installed());
    now += 5000000;
    session->tick(now);
    EXPECT_EQ(wire.sent.size(), 1u) << "sending after a stop";
}

TEST_F(SessionTest, ASilentClientIsGivenUp)
{
    serve({files.add("a.tpk", "a")});
    open();
    now += 121000000;
    session->tick(now);
    EXPECT_EQ(session->phase(), Session::Phase::silent);
    EXPECT_FALSE(session->active());
}

TEST_F(SessionTest, AClientGoneWithTheLastAcknowledgementLostStillCountsAsInstalled)
{
    serve({files.add("a.scr", "echo")});
    open();
    receive(ack(2));
    EXPECT_FALSE(session->installed());
    receive(ack(3));
    EXPECT_TRUE(session->installed()) << "every byte acknowledged";
    ASSERT_EQ(payloadOf(wire.sent.back()), "TERM");
    now += 19000000;
    session->tick(now);
    EXPECT_TRUE(session->active()) << "the end of files is repeated for a while";
    now += 2000000;
    session->tick(now);
    EXPECT_FALSE(session->active());
    EXPECT_EQ(session->phase(), Session::Phase::done);
    EXPECT_NE(session->statusLine(now).find("(the end of files not acknowledged)"), std::string::npos);
}

TEST(ServedFiles, RefusesWhatTheProtocolCannotCarry)
{
    Files files;
    struct Case {
        std::vector<std::string> paths;
        std::string problem;   // "" for accepted
    };
    const Case cases[] = {
        {{files.add(std::string(31, 'n'), "x")}, ""},
        {{files.add(std::string(32, 'n'), "x")}, "the name must have 1 to 31 characters"},
        {{files.add("s.scr", "x"), files.add("after.tpk", "x")}, "a configuration script (.scr) must be the last file"},
        {{files.add(".scr", "x"), files.add("after2.tpk", "x")}, ""},
        {{files.add("empty", "")}, "empty"},
        {{files.directory + "/missing"}, "No such file or directory"},
        {{files.directory}, "not a regular file"},
        {{files.sparse("huge", off_t(2147483648))}, "larger than 2147483647 bytes"},
        {{files.sparse("many", off_t(65533) * 4076)}, "packets, more than the 65535 of one installation"},
        {{files.sparse("most.scr", off_t(65531) * 4076)}, ""},
    };
    for (const Case& c : cases) {
        ServedFiles served;
        std::string problem;
        bool accepted = served.open(c.paths, problem);
        EXPECT_EQ(accepted, c.problem.empty()) << c.paths[0] << ": " << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST(ServedFiles, ScriptNames)
{
    EXPECT_TRUE(isScriptName("config.scr"));
    EXPECT_TRUE(isScriptName("a.scr"));
    EXPECT_FALSE(isScriptName(".scr"));
    EXPECT_FALSE(isScriptName("config.SCR"));
    EXPECT_FALSE(isScriptName("config.scr.tpk"));
}

TEST(Options, Table)
{
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        std::string interface, label;
        unsigned long clients;
        size_t files;
    };
    const Case cases[] = {
        {{"a.tpk"}, true, "", "", 0, 1},
        {{"-i", "eth1", "--label", "r1-a", "--clients", "3", "a.tpk", "b.scr"}, true, "eth1", "r1-a", 3, 2},
        {{"--", "-odd.tpk"}, true, "", "", 0, 1},
        {{}, false, "", "", 0, 0},
        {{"-i"}, false, "", "", 0, 0},
        {{"--label", "two words", "a"}, false, "", "", 0, 0},
        {{"--label", std::string(32, 'l'), "a"}, false, "", "", 0, 0},
        {{"--clients", "0", "a"}, false, "", "", 0, 0},
        {{"--clients", "-1", "a"}, false, "", "", 0, 0},
        {{"--clients", "2x", "a"}, false, "", "", 0, 0},
        {{"--bogus", "a"}, false, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        Options options;
        std::string problem;
        bool ok = parseOptions(c.arguments, options, problem);
        EXPECT_EQ(ok, c.ok) << problem;
        if (!ok || !c.ok) {
            EXPECT_EQ(problem.empty(), ok);
            continue;
        }
        EXPECT_EQ(options.interface, c.interface);
        EXPECT_EQ(options.label, c.label);
        EXPECT_EQ(options.clients, c.clients);
        EXPECT_EQ(options.files.size(), c.files);
    }
}

} // namespace
