// installserver's decisions without a network: the command line, the
// files it refuses, and one client's exchange driven packet by packet with
// the time given by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <installations.h>
#include <net_link.h>
#include <options.h>
#include <served_files.h>
#include <session.h>

using namespace net;

namespace {

// A first byte of 2 marks a locally administered address, so these cannot be a real card's factory
// address.
const HardwareAddress serverCard = {2, 0, 0, 0, 0, 0x53};
const HardwareAddress clientCard = {2, 0, 0, 0, 0, 0x43};

// Copies each packet by pointer and length, so zero bytes are kept and the record does not depend
// on the session's buffer afterwards.
struct Recorder : Transmitter {
    std::vector<std::string> sent;
    void send(const unsigned char* p, unsigned length) override { sent.emplace_back((const char*)p, length); }
};

// The pointer is good only while the string lives and is not changed.
const unsigned char* bytes(const std::string& p) { return (const unsigned char*)p.data(); }
// A packet of exactly headerSize gives an empty payload; a shorter one makes substr() throw.
std::string payloadOf(const std::string& p) { return p.substr(headerSize); }

class Files {
public:
    Files()
    {
        // An array rather than a pointer to a literal, because mkdtemp() writes the chosen name
        // over the X's.
        char pattern[] = "/tmp/net-served-XXXXXX";
        directory = mkdtemp(pattern);
    }
    ~Files() { [[maybe_unused]] int status = std::system(("rm -rf '" + directory + "'").c_str()); }
    std::string add(const std::string& name, const std::string& data)
    {
        std::string path = directory + "/" + name;
        FILE* f = fopen(path.c_str(), "w");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        return path;
    }
    // Sets the size without writing the data, so a test can offer a file of 2 GB that takes up
    // hardly any room on a file system with holes.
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
    // The header starts out as zeros, so the channel is 0 unless a test changes the bytes itself.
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

// Sequence 4 is what follows the client's acceptance (2) and start request (3). A pure
// acknowledgement uses up no number, so a whole run of them goes out with the same 4.
std::string ack(unsigned number) { return fromClient(4, "", 1, number); }

// Drives one session by hand: packets go in through receive(), what it sends collects in wire, and
// time in microseconds moves only when a test adds to now. The members handed to the session are
// declared before it and so outlive it. A test may replace session to start afresh with the same
// files and wire.
class SessionTest : public ::testing::Test {
protected:
    void serve(std::vector<std::string> paths)
    {
        std::string problem;
        // A failed assertion here returns from serve() alone, not from the test that called it.
        ASSERT_TRUE(served.open(paths, problem)) << problem;
        session = std::make_unique<Session>(served, serverCard, clientCard, wire, "0123456789ab", limits, now);
    }
    void receive(const std::string& p) { session->receive(bytes(p), unsigned(p.size()), now); }
    // Discovery, acceptance and start: the wire then holds the first
    // announcement alone.
    void open()
    {
        // The client's numbers run 1 for the discovery, 2 for the acceptance and 3 for the start
        // request. The server's offer is its number 1, which the acceptance acknowledges, so the
        // announcement left on the wire is number 2.
        session->discovered("ABCD1234", "tarvolin", now);
        receive(fromClient(2, "YACK\n", 1, 1));
        receive(fromClient(3, "STRT"));
        ASSERT_EQ(payloadOf(wire.sent.back()).substr(0, 4), "FILE");
        wire.sent.erase(wire.sent.begin(), wire.sent.end() - 1);
    }

    Files files;
    ServedFiles served;
    Recorder wire;
    SessionLimits limits;
    std::unique_ptr<Session> session;
    uint64_t now = 1000000000;
};

TEST_F(SessionTest, TheOfferIsRepeatedUntilAcceptedAndLapsesWithoutIt)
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

    // A few times a second while the client does not accept.
    for (int i = 0; i < 8; i++) {
        now += 125000;
        session->tick(now);
    }
    ASSERT_EQ(wire.sent.size(), 5u);
    for (auto& p : wire.sent)
        EXPECT_EQ(p, wire.sent[0]);

    // Accepted: a pure acknowledgement of 2, also for the repeat, and no
    // offer since.
    receive(fromClient(2, "YACK\n", 1, 1));
    receive(fromClient(2, "YACK\n", 1, 1));
    ASSERT_EQ(wire.sent.size(), 7u);
    // The five offers are at 0 to 4, so these are the replies to the acceptance and its repeat.
    for (int i : {5, 6}) {
        EXPECT_EQ(wire.sent[i].size(), headerSize);
        EXPECT_EQ(packet::acknowledgement(bytes(wire.sent[i])), 2u);
    }
    // Two seconds would have brought eight more offers; an accepted client that is still preparing
    // is left alone.
    now += 2000000;
    session->tick(now);
    EXPECT_EQ(wire.sent.size(), 7u);
    EXPECT_EQ(session->phase(), Session::Phase::accepted);

    // A second client that never accepts: its offer lapses 5 s after its
    // last discovery, and nothing more is sent to it.
    Recorder other;
    Session unanswered(served, serverCard, {2, 0, 0, 0, 0, 0x44}, other, "t", limits, now);
    unanswered.discovered("ABCD0000", "tarvolin", now);
    // The second discovery comes 4 s after the first. The tick 4.9 s later is 8.9 s after the
    // first but still inside the 5 s counted from the second; another 0.2 s makes 5.1 s and the
    // offer lapses.
    now += 4000000;
    unanswered.discovered("ABCD0000", "tarvolin", now);
    now += 4900000;
    unanswered.tick(now);
    EXPECT_EQ(unanswered.phase(), Session::Phase::offered);
    now += 200000;
    unanswered.tick(now);
    EXPECT_EQ(unanswered.phase(), Session::Phase::lapsed);
    EXPECT_FALSE(unanswered.active());
    // Counted after the lapse, so the check that follows is about what is sent from then on.
    size_t sent = other.sent.size();
    now += 1000000;
    unanswered.tick(now);
    EXPECT_EQ(other.sent.size(), sent);
}

// The client of a router as the protocol has it: its link rules decide
// what it takes in while it waits for the start acknowledgement.
TEST_F(SessionTest, AClientStillWaitingForItsStartCannotTakeInTheFirstAnnouncement)
{
    serve({files.add("base.tpk", "0123456789")});
    // The client's side of the link, set by hand to where a router stands after sending its start
    // request: the server's number 1 taken in, its own number 3 out.
    Link client;
    client.own = clientCard;
    client.peer = serverCard;
    client.acknowledged = 1;   // the offer
    client.sequence = 3;       // the acceptance acknowledged
    // Works on a copy because acceptsInOrder() takes a pointer it may write through, while the
    // recorded packet is compared and delivered again later.
    auto deliver = [&](const std::string& p) {
        std::string copy = p;
        return client.acceptsInOrder((unsigned char*)copy.data(), int(copy.size()));
    };

    session->discovered("ABCD1234", "tarvolin", now);
    receive(fromClient(2, "YACK\n", 1, 1));
    wire.sent.clear();
    receive(fromClient(3, "STRT"));
    // The start acknowledgement and the first announcement at once.
    ASSERT_EQ(wire.sent.size(), 2u);
    EXPECT_EQ(packet::acknowledgement(bytes(wire.sent[0])), 3u);
    EXPECT_EQ(payloadOf(wire.sent[1]), "FILE\nbase.tpk\n10\n");
    EXPECT_EQ(packet::sequence(bytes(wire.sent[1])), 2u);

    // The acknowledgement is lost: the waiting client refuses the
    // announcement and leaves its numbers as they were.
    EXPECT_FALSE(deliver(wire.sent[1]));
    EXPECT_EQ(client.acknowledged, 1u);
    // Its repeated start request is acknowledged again.
    wire.sent.clear();
    // One second after the first acknowledgement is long enough for the request to count as a
    // retry. Only tick() repeats the announcement, so the acknowledgement stands alone on the
    // wire.
    now += 1000000;
    receive(fromClient(3, "STRT"));
    ASSERT_EQ(wire.sent.size(), 1u);
    ASSERT_TRUE(deliver(wire.sent[0]));
    EXPECT_EQ(packet::acknowledgement(bytes(wire.sent[0])), 3u);
    // The link leaves this step to its user, so the test takes it, as the router would on seeing
    // its number 3 acknowledged.
    client.sequence = 4;   // the start acknowledged
    // The announcement, sent again on its time-out, is now taken in.
    now += session->timeout();
    session->tick(now);
    ASSERT_EQ(wire.sent.size(), 2u);
    // The announcement is still number 2, and the client has taken in nothing beyond 1, so the
    // repeat fits in order where the first copy was refused.
    EXPECT_TRUE(deliver(wire.sent[1]));
    EXPECT_EQ(client.acknowledged, 2u);
}

// A repeated start request: the client's retry a second after a lost
// acknowledgement is acknowledged again, a copy made by the wire is not.
TEST_F(SessionTest, ARepeatedStartRequestIsAcknowledgedOnlyAsARetry)
{
    struct Repeat {
        uint64_t after;             // microseconds since the last start acknowledgement
        bool acknowledged;
    };
    struct Case {
        const char* what;
        bool announcementTaken;     // the client acknowledged the first announcement
        std::vector<Repeat> repeats;
    };
    // Each gap is added to the time of the repeat before it. In the fourth case the copy at 499999
    // us is ignored and one more microsecond makes 500000, which is answered: an ignored copy does
    // not start the gap again. In the last case 1.5 s would be long enough, but the client has
    // taken the announcement and so must have had its acknowledgement.
    const Case cases[] = {
        {"a copy right behind the request", false, {{2000, false}}},
        {"a copy 0.4 s late", false, {{400000, false}}},
        {"the client's retry", false, {{1000000, true}}},
        {"the retry at the shortest gap taken for one", false, {{499999, false}, {1, true}}},
        {"a copy of the retry, then the next retry", false, {{1000000, true}, {3000, false}, {1000000, true}}},
        {"a late copy once the client took the announcement", true, {{1500000, false}}},
    };
    serve({files.add("a.scr", "echo")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for every case, since the time of the last start acknowledgement is part
        // of its state.
        session = std::make_unique<Session>(served, serverCard, clientCard, wire, "0123456789ab", limits, now);
        open();
        if (c.announcementTaken) {
            now += 300;
            receive(ack(2));
        }
        for (const Repeat& r : c.repeats) {
            // Clears what the opening, the acknowledged announcement or the repeat before left on
            // the wire, so only the answer to this repeat is counted.
            wire.sent.clear();
            now += r.after;
            receive(fromClient(3, "STRT"));
            size_t acknowledgements = std::count_if(wire.sent.begin(), wire.sent.end(), [](const std::string& p) {
                return p.size() == headerSize && packet::acknowledgement(bytes(p)) == 3;
            });
            EXPECT_EQ(acknowledgements, r.acknowledged ? 1u : 0u) << "after " << r.after << " us";
            // Whatever was sent must be one of the acknowledgements counted above. The test does
            // not call tick(), so no timed repeat can mix in.
            EXPECT_EQ(wire.sent.size(), acknowledgements) << "a repeated start request sent a payload packet";
        }
    }
}

// The router as the protocol has it, strict: once it has taken an
// announcement, any packet it accepts must be file data, a pure
// acknowledgement included. It is served one file of the size given.
struct StrictRouter {
    explicit StrictRouter(unsigned size) : left(size)
    {
        link.own = clientCard;
        link.peer = serverCard;
        link.acknowledged = 1;   // the offer
        link.sequence = 3;       // the acceptance acknowledged, the start request out
    }
    // What the router makes of the packet: its acknowledgement, if it
    // sends one.
    std::string take(std::string p)
    {
        auto* b = (unsigned char*)p.data();
        if (!fault.empty() || !link.acceptsInOrder(b, int(p.size())))
            return "";
        switch (waits) {
        case Waits::start:
            // Until its start request is acknowledged the router goes no further, and it answers
            // nothing in this state.
            if (packet::acknowledgement(b) == 3) {
                link.sequence = 4;
                waits = Waits::announcement;
            }
            return "";
        case Waits::announcement:
            // A pure acknowledgement does no harm between files; the same packet in the data state
            // below is a fault.
            if (packet::payloadLength(b) == 0)
                return "";
            if (packet::channel(b) != controlChannel)
                fault = "file open: bad channel";
            else if (packet::begins(b, "FILE"))
                waits = Waits::data;
            else if (packet::begins(b, "TERM"))
                waits = Waits::end;
            return ack(packet::sequence(b));
        case Waits::data:
            if (packet::channel(b) != dataChannel) {
                fault = "file read: bad channel";
                return "";
            }
            // Bounded by what is left, because the unsigned count would wrap round if a packet
            // held more. Three packets of 4076 take 12228 down to 8152, 4076 and 0, after which
            // the router waits for an announcement or the end of files.
            left -= std::min(left, packet::payloadLength(b));
            if (left == 0)
                waits = Waits::announcement;
            return ack(packet::sequence(b));
        case Waits::end:
            return "";
        }
        return "";
    }

    enum class Waits { start, announcement, data, end } waits = Waits::start;
    Link link;
    unsigned left;
    std::string fault;
};

// Answering a copy of the start request would put a pure acknowledgement behind the announcement
// or behind a data packet. A router that is reading data by then stops with a fault on it, so the
// test passes only if the copy goes unanswered.
TEST_F(SessionTest, ACopyOfTheStartRequestDoesNotReachAReaderAsAStrayAcknowledgement)
{
    struct Case {
        const char* what;
        uint64_t copyAfter;          // the copy's arrival after the request's
        bool readsBeforeTheCopy;     // the router takes the announcement before the copy comes
    };
    // The first two copies come inside the half second in which a repeat is not taken for a retry.
    // The third comes after it, and is held back because the router has already acknowledged the
    // announcement.
    const Case cases[] = {
        {"the copy within a millisecond", 1000, false},
        {"the copy 0.3 s late", 300000, false},
        {"the copy 1.5 s late, the router reading data", 1500000, true},
    };
    // Three full data packets, so the router is still reading data after the first one.
    const unsigned size = 3 * 4076;
    serve({files.add("base.tpk", std::string(size, 'x'))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session = std::make_unique<Session>(served, serverCard, clientCard, wire, "0123456789ab", limits, now);
        session->discovered("ABCD1234", "tarvolin", now);
        receive(fromClient(2, "YACK\n", 1, 1));
        wire.sent.clear();
        StrictRouter router(size);
        // The router takes in what is on the wire in order, until it
        // waits as asked; its acknowledgements reach the server 50 us
        // after each packet.
        auto readWire = [&](StrictRouter::Waits until) {
            while (!wire.sent.empty() && router.waits != until && router.fault.empty()) {
                // Copied and taken off before the reply is delivered, since receive() may add to
                // the vector and move its contents.
                std::string p = wire.sent.front();
                wire.sent.erase(wire.sent.begin());
                std::string reply = router.take(p);
                if (!reply.empty()) {
                    now += 50;
                    receive(reply);
                }
            }
        };
        receive(fromClient(3, "STRT"));
        // Stops once the announcement is taken and acknowledged. The first data packet is then on
        // the wire, and an answer to the copy would stand right behind it.
        if (c.readsBeforeTheCopy)
            readWire(StrictRouter::Waits::data);
        now += c.copyAfter;
        receive(fromClient(3, "STRT"));
        readWire(StrictRouter::Waits::end);
        EXPECT_EQ(router.fault, "");
        EXPECT_EQ(router.left, 0u);
        EXPECT_EQ(router.waits, StrictRouter::Waits::end);
        // The router reports the end on taking the first end of files; the files count as
        // installed because their data has been acknowledged, whether or not the session has
        // closed.
        EXPECT_TRUE(session->installed());
    }
}

TEST_F(SessionTest, ARouterPreparingItsDiskOrWritingSlowlyIsWaitedFor)
{
    // Two long silences that must not end the installation: one before the start request, with
    // nothing to repeat, and one in the middle of a file, with a data packet in flight.
    serve({files.add("base.tpk", std::string(3 * 4076, 'x'))});
    session->discovered("ABCD1234", "tarvolin", now);
    receive(fromClient(2, "YACK\n", 1, 1));
    // Half an hour of mke2fs on a large disk.
    for (int minute = 0; minute < 30; minute++) {
        now += 60000000;
        session->tick(now);
    }
    EXPECT_EQ(session->phase(), Session::Phase::accepted);
    EXPECT_NE(session->statusLine(now).find(": preparing its disk, 30:00"), std::string::npos)
        << session->statusLine(now);
    wire.sent.clear();
    receive(fromClient(3, "STRT"));
    ASSERT_EQ(wire.sent.size(), 2u);
    EXPECT_EQ(packet::acknowledgement(bytes(wire.sent[0])), 3u);

    // Twenty-nine minutes without an acknowledgement: the data packet
    // goes out again about once a second, and the router is still served.
    receive(ack(2));
    wire.sent.clear();
    for (int second = 0; second < 29 * 60; second++) {
        now += 1000000;
        session->tick(now);
    }
    EXPECT_EQ(session->phase(), Session::Phase::sending);
    // 1740 ticks of one second bring about one repeat each; two are allowed to be missing.
    EXPECT_GE(wire.sent.size(), 29u * 60 - 2);
    EXPECT_NE(session->statusLine(now).find(", waiting for it 29:00"), std::string::npos)
        << session->statusLine(now);
    // The late acknowledgement is still good: the session goes on with number 4, the second data
    // packet.
    receive(ack(3));
    EXPECT_EQ(packet::sequence(bytes(wire.sent.back())), 4u);
}

TEST_F(SessionTest, TheTimeLimitsAreTheOnesGiven)
{
    struct Case {
        const char* what;
        bool started;          // the start request came
        uint64_t silence;      // microseconds without a word
        Session::Phase phase;
        const char* line;
    };
    // Ten minutes and two minutes, set before the sessions are made because they are given the
    // limits when constructed.
    limits.prepare = 600000000;
    limits.giveUp = 120000000;
    // Each limit is tried at its last microsecond and one past it: a silence of exactly 600000000
    // us is still accepted, 600000001 is not.
    const Case cases[] = {
        {"prepare within", false, 600000000, Session::Phase::accepted, "preparing its disk, 10:00"},
        {"prepare past", false, 600000001, Session::Phase::silent, "no answer for 10:00, given up"},
        {"files within", true, 120000000, Session::Phase::sending, "waiting for it 2:00"},
        {"files past", true, 120000001, Session::Phase::silent, "no answer for 2:00, given up"},
    };
    serve({files.add("a.tpk", "a")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session = std::make_unique<Session>(served, serverCard, clientCard, wire, "0123456789ab", limits, now);
        session->discovered("ABCD1234", "tarvolin", now);
        receive(fromClient(2, "YACK\n", 1, 1));
        if (c.started)
            receive(fromClient(3, "STRT"));
        // Ticks once a second up to, but not including, the end of the silence, so the session
        // makes its repeats on the way. They must not count as a word from the client. The times
        // are offsets from now, which moves on only afterwards.
        for (uint64_t t = 1000000; t < c.silence; t += 1000000)
            session->tick(now + t);
        now += c.silence;
        session->tick(now);
        EXPECT_EQ(session->phase(), c.phase);
        EXPECT_NE(session->statusLine(now).find(c.line), std::string::npos) << session->statusLine(now);
    }
}

TEST_F(SessionTest, RepeatsOnlyOnItsOwnTimeOutNeverForADuplicateAcknowledgement)
{
    // With more data to come, a session that took a duplicate acknowledgement for a new one would
    // show it by sending number 4.
    serve({files.add("base.tpk", std::string(3 * 4076, 'x'))});
    open();
    wire.sent.clear();
    receive(ack(2));
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(packet::sequence(bytes(wire.sent[0])), 3u);
    receive(ack(2));
    receive(ack(2));
    EXPECT_EQ(wire.sent.size(), 1u) << "a duplicate acknowledgement sent something";

    // Read after the new packet has gone out. One microsecond short of it nothing is sent; at the
    // exact time the same packet goes out again, and the time-out doubles, up to one second.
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
    // Seventy data packets, numbers 3 to 72. The loops stop at 59, so the file does not end while
    // the time-out is measured.
    serve({files.add("big", std::string(70 * 4076, 'x'))});
    open();
    // After the opening alone the time-out is still a full second.
    EXPECT_EQ(session->timeout(), 1000000u);
    // Twenty-eight round trips of 150 us bring the time-out down to 500 us, not lower.
    for (unsigned number = 2; number < 30; number++) {
        now += 150;
        receive(ack(number));
    }
    EXPECT_EQ(session->timeout(), 500u) << "a fast LAN is held to the floor";
    // Thirty round trips of 5 ms then raise it to between 10 and 12 ms, about twice the round
    // trip.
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
    // 5000 bytes need two packets, 4076 and 924. The announcements carry the bare file name,
    // without the directory it was opened from.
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
    // Where the last file is no script, a second end of files follows the acknowledged first one,
    // and only its acknowledgement closes the session.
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
    // Number 4 is the client's next after its start request; the answer must acknowledge it
    // without any payload.
    receive(fromClient(4, "TERM"));
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.sent[0].size(), headerSize);
    EXPECT_EQ(packet::acknowledgement(bytes(wire.sent[0])), 4u);
    EXPECT_EQ(session->phase(), Session::Phase::stopped);
    EXPECT_FALSE(session->installed());
    // The announcement was still unacknowledged when the stop came. Five seconds is well past its
    // time-out, so a session that kept repeating would show here.
    now += 5000000;
    session->tick(now);
    EXPECT_EQ(wire.sent.size(), 1u) << "sending after a stop";
}

TEST_F(SessionTest, AClientGoneWithTheLastAcknowledgementLostStillCountsAsInstalled)
{
    serve({files.add("a.scr", "echo")});
    open();
    // The announcement is number 2, the single data packet 3 and the end of files 4, which is left
    // unacknowledged for the rest of the test.
    receive(ack(2));
    EXPECT_FALSE(session->installed());
    receive(ack(3));
    EXPECT_TRUE(session->installed()) << "every byte acknowledged";
    ASSERT_EQ(payloadOf(wire.sent.back()), "TERM");
    // At 19 s the session is still active and at 21 s it has ended, as done and not as silent,
    // with a note in its status line.
    now += 19000000;
    session->tick(now);
    EXPECT_TRUE(session->active()) << "the end of files is repeated for a while";
    now += 2000000;
    session->tick(now);
    EXPECT_FALSE(session->active());
    EXPECT_EQ(session->phase(), Session::Phase::done);
    EXPECT_NE(session->statusLine(now).find("(the end of files not acknowledged)"), std::string::npos);
}

// A card of the server that records what it sends.
struct RecordingCard : Card {
    explicit RecordingCard(HardwareAddress address) : own(address) {}
    void send(const unsigned char* p, unsigned length) override { sent.emplace_back((const char*)p, length); }
    const HardwareAddress& address() const override { return own; }
    HardwareAddress own;
    std::vector<std::string> sent;
};

// Drives the whole set of installations through one card. Each test makes installations itself, so
// that it can set options first. The packets for all the routers collect in card.sent in the order
// they were sent, and the helpers pick them apart by recipient.
class InstallationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(served.open({files.add("a.tpk", "a")}, problem)) << problem;
    }
    // Spreads n over the last three bytes, so different numbers give different addresses up to
    // 16777215: router(20000) ends in 0, 0x4e, 0x20.
    static HardwareAddress router(unsigned n) { return {2, 1, 0, (unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n}; }
    // A packet from a router's card, to the server's card or to all.
    static std::string from(const HardwareAddress& sender, unsigned sequence, const std::string& payload,
                            bool toAll = false, unsigned acknowledgement = 0)
    {
        // An acknowledgement of 0 means none: the flag is then left clear. The sender that
        // fromClient() filled in is replaced below.
        std::string p = fromClient(sequence, payload, acknowledgement ? 1 : 0, acknowledgement);
        auto* b = (unsigned char*)p.data();
        packet::setSender(b, sender);
        if (toAll)
            packet::setRecipient(b, HardwareAddress{});
        return p;
    }
    static std::string discovery(const HardwareAddress& sender, const std::string& token = "")
    {
        // The token has a line of its own, empty for a router that has none. The closing zero byte
        // is added as a character, because a string literal would end at it.
        return from(sender, 1, std::string("DSCV\nABCD1234\n") + token + "\ntarvolin\n" + '\0', true);
    }
    void deliver(const std::string& p) { installations->receive(card, bytes(p), int(p.size()), now); }
    // The offers on the wire since the last look, by recipient.
    std::vector<HardwareAddress> offersSent()
    {
        std::vector<HardwareAddress> to;
        for (auto& p : card.sent)
            if (payloadOf(p).rfind("OFFR\n", 0) == 0)
                to.push_back(packet::recipient(bytes(p)));
        card.sent.clear();
        return to;
    }
    // The token offered to a router, from its last offer.
    std::string tokenOf(const HardwareAddress& client)
    {
        for (auto i = card.sent.rbegin(); i != card.sent.rend(); ++i)
            if (payloadOf(*i).rfind("OFFR\n", 0) == 0 && packet::recipient(bytes(*i)) == client)
                return payloadOf(*i).substr(5, payloadOf(*i).size() - 6);
        return "";
    }
    // Acceptance, start and every packet acknowledged up to the closing
    // end of files (5: after the announcement, the one data packet and the
    // end of files), which is left in flight.
    void install(const HardwareAddress& client)
    {
        deliver(from(client, 2, "YACK\n", false, 1));
        deliver(from(client, 3, "STRT"));
        for (int guard = 0; guard < 20; guard++) {
            const std::string& last = card.sent.back();
            if (packet::recipient(bytes(last)) != client || packet::sequence(bytes(last)) == 5)
                break;
            now += 100;
            deliver(from(client, 4, "", false, packet::sequence(bytes(last))));
        }
    }
    // Moves on in steps of 100 ms, so that time-outs fall due in turn as they would on a running
    // server, not all in one jump.
    void tickFor(uint64_t micros)
    {
        for (uint64_t end = now + micros; now < end;) {
            now += 100000;
            installations->tick(now);
        }
    }

    Files files;
    ServedFiles served;
    Options options;
    RecordingCard card{serverCard};
    std::unique_ptr<Installations> installations;
    uint64_t now = 1000000000;
};

TEST_F(InstallationsTest, NoMoreRoutersThanAskedForAndTheEndOnlyWhenAllAreDone)
{
    options.clients = 5;
    installations = std::make_unique<Installations>(options, served);
    for (unsigned n = 1; n <= 6; n++)
        deliver(discovery(router(n)));
    auto offered = offersSent();
    EXPECT_EQ(offered.size(), 5u) << "the sixth router was offered a place";
    EXPECT_EQ(std::count(offered.begin(), offered.end(), router(6)), 0);
    EXPECT_EQ(installations->passedOver(), 1u);

    // Four accept; the fifth never does. Its offer lapses and frees its
    // place for the sixth router's next discovery.
    for (unsigned n = 1; n <= 4; n++)
        deliver(from(router(n), 2, "YACK\n", false, 1));
    // Six seconds is past the 5 s of an unaccepted offer. The four that accepted keep their
    // places.
    tickFor(6000000);
    // Called for its side effect, to drop the offers repeated during the wait.
    offersSent();
    deliver(discovery(router(6)));
    EXPECT_EQ(offersSent(), std::vector<HardwareAddress>{router(6)});
    deliver(discovery(router(5)));
    EXPECT_TRUE(offersSent().empty()) << "a lapsed router was offered the sixth's place";

    // Four installed: the server does not end while the sixth is under way.
    for (unsigned n = 1; n <= 4; n++)
        install(router(n));
    // A router counts as served once its data is acknowledged, before its closing end of files is.
    EXPECT_EQ(installations->served(), 4u);
    deliver(from(router(6), 2, "YACK\n", false, 1));
    for (unsigned n = 1; n <= 4; n++)
        deliver(from(router(n), 4, "", false, 5));   // the closing end of files
    // Four are closed, but five were asked for and the sixth router has only accepted.
    EXPECT_FALSE(installations->finished());
    install(router(6));
    EXPECT_EQ(installations->served(), 5u);
    EXPECT_FALSE(installations->finished()) << "ended before the last end of files was acknowledged";
    deliver(from(router(6), 4, "", false, 5));
    EXPECT_TRUE(installations->finished());
}

TEST_F(InstallationsTest, AFloodOfDiscoveriesFromMadeUpAddressesHoldsNoMoreThanTheCap)
{
    installations = std::make_unique<Installations>(options, served);
    for (unsigned n = 1; n <= 10000; n++) {
        deliver(discovery(router(n)));
        // A hundred ticks of 1 ms come to 0.1 s in all, far less than an offer lasts, so no place
        // is freed during the flood.
        if (n % 100 == 0)
            installations->tick(now += 1000);
    }
    // Past the cap each new address is counted as passed over and nothing is held for it.
    EXPECT_EQ(installations->held(), Installations::maxOpening);
    EXPECT_EQ(installations->passedOver(), 10000u - Installations::maxOpening);
    // The offers lapse and are forgotten; a real router is served after.
    tickFor(6000000);
    EXPECT_EQ(installations->held(), 0u);
    card.sent.clear();
    deliver(discovery(router(20000)));
    EXPECT_EQ(offersSent(), std::vector<HardwareAddress>{router(20000)});
}

TEST_F(InstallationsTest, EndedInstallationsAreForgottenAfterAWhileAndATokenContinuesItsOwn)
{
    installations = std::make_unique<Installations>(options, served);
    deliver(discovery(router(1)));
    // Read while the offer is still on the card, to be compared with the offers that follow.
    std::string token = tokenOf(router(1));
    ASSERT_EQ(token.size(), 12u);
    deliver(from(router(1), 2, "YACK\n", false, 1));
    // Searching again with the token it was given: the same installation,
    // offered again under the same token.
    deliver(discovery(router(1), token));
    EXPECT_EQ(tokenOf(router(1)), token);
    // Without it, a reboot later (a router started afresh): a new token.
    now += Installations::lateCopies;
    deliver(discovery(router(1)));
    EXPECT_NE(tokenOf(router(1)), token);
    install(router(1));
    deliver(from(router(1), 4, "", false, 5));
    EXPECT_EQ(installations->served(), 1u);
    installations->tick(now);
    ASSERT_EQ(installations->inOrder().size(), 1u);
    EXPECT_EQ(installations->inOrder()[0].session->phase(), Session::Phase::done);
    // One microsecond before its time the ended installation is still held; at the exact time it
    // is forgotten.
    now += Installations::keepEnded - 1;
    installations->tick(now);
    EXPECT_EQ(installations->held(), 1u);
    now += 1;
    installations->tick(now);
    EXPECT_EQ(installations->held(), 0u);
}

// A looped switch delivers the router's discovery again after it has
// accepted the offer: the installation goes on as it was, whether the
// router is still preparing its disk or already taking its files.
TEST_F(InstallationsTest, ALateCopyOfADiscoveryDoesNotStartTheInstallationAfresh)
{
    installations = std::make_unique<Installations>(options, served);
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "taking its files" : "preparing its disk");
        // A second router for the second round, as both rounds share the same installations and
        // the first router is still held.
        HardwareAddress client = router(started ? 2 : 1);
        deliver(discovery(client));
        std::string token = tokenOf(client);
        // Puts the acceptance a second after the discovery, so the test can tell which of them the
        // time is counted from.
        now += 1000000;
        deliver(from(client, 2, "YACK\n", false, 1));
        if (started)
            deliver(from(client, 3, "STRT"));
        card.sent.clear();
        now += 500000;
        deliver(discovery(client));
        // Together with the half second before, this is one microsecond less than lateCopies since
        // the acceptance. Counted from the discovery it would already be past, and the copy
        // ignored before has not started the time again.
        now += Installations::lateCopies - 500001;
        deliver(discovery(client));
        EXPECT_TRUE(offersSent().empty()) << "a late copy of the discovery was answered";
        const Session* session = installations->inOrder().back().session;
        EXPECT_EQ(session->token(), token);
        EXPECT_EQ(session->phase(), started ? Session::Phase::sending : Session::Phase::accepted);
        // A reboot later the same router is a new installation.
        now += 1;
        deliver(discovery(client));
        // Exactly lateCopies after the acceptance the same discovery is taken for a reboot. The
        // session is looked up again below, as the earlier pointer belongs to the installation
        // before.
        EXPECT_EQ(offersSent(), std::vector<HardwareAddress>{client});
        EXPECT_EQ(installations->inOrder().back().session->phase(), Session::Phase::offered);
        EXPECT_NE(installations->inOrder().back().session->token(), token);
    }
}

TEST(ServedFiles, RefusesWhatTheProtocolCannotCarry)
{
    // All the cases share one directory, so each file needs a name of its own.
    Files files;
    struct Case {
        std::vector<std::string> paths;
        std::string problem;   // "" for accepted
    };
    // A name of just .scr is no script, so a file may follow it. 2147483648 is one byte over the
    // size limit. For the packet limit, the offer is number 1 and the announcement 2: 65533 data
    // packets end at 65535 and leave no number for the end of files, while 65531 end at 65533 and
    // the script's single end of files is 65534.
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
        // For an accepted list the text looked for is empty, which is found in any string, so the
        // check above decides those cases.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

// The suffix must be in lower case, at the very end and with at least one character before it.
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
        // Rows that leave these out expect the defaults, in seconds.
        unsigned long prepareLimit = 3600, giveUp = 1800;
    };
    // After -- even a name starting with a dash is a file. Numbers must be plain digits: -1, +5
    // and 2x are refused, though strtoul() alone would take a value from each. Zero is refused as
    // well, and 86400 is the largest --give-up accepted.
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
        {{"--prepare-limit", "7200", "--give-up", "60", "a"}, true, "", "", 0, 1, 7200, 60},
        {{"--give-up", "86400", "a"}, true, "", "", 0, 1, 3600, 86400},
        {{"--give-up", "86401", "a"}, false, "", "", 0, 0},
        {{"--prepare-limit", "0", "a"}, false, "", "", 0, 0},
        {{"--prepare-limit", "+5", "a"}, false, "", "", 0, 0},
        {{"--give-up"}, false, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        Options options;
        std::string problem;
        bool ok = parseOptions(c.arguments, options, problem);
        EXPECT_EQ(ok, c.ok) << problem;
        // A refused line leaves no options worth comparing, but it must come with an explanation.
        // If the result is not the one expected, the failure is already recorded and the row ends
        // here too.
        if (!ok || !c.ok) {
            EXPECT_EQ(problem.empty(), ok);
            continue;
        }
        EXPECT_EQ(options.interface, c.interface);
        EXPECT_EQ(options.label, c.label);
        EXPECT_EQ(options.clients, c.clients);
        EXPECT_EQ(options.files.size(), c.files);
        EXPECT_EQ(options.prepareLimit, c.prepareLimit);
        EXPECT_EQ(options.giveUp, c.giveUp);
    }
}

} // namespace
