#ifndef TESTS_NET_SCRIPTED_PEER_H
#define TESTS_NET_SCRIPTED_PEER_H

// A stand-in installation server driven packet by packet by a test: it
// sends whatever header and payload the test asks for (wrong channels,
// repeats, gaps, bad announcements) from a socket on a card of the
// server's namespace, and hands back what the client sends.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/time.h>
#include <thread>

#include <net_clock.h>
#include <netproto/packet.h>

namespace netlab {

struct Header {
    net::HardwareAddress sender{};
    net::HardwareAddress recipient{};
    unsigned flags = 0;
    unsigned channel = 0;
    unsigned sequence = 0;
    unsigned acknowledgement = 0;
    int lengthError = 0;   // added to the payload length field
};

struct Packet {
    std::string bytes;
    const unsigned char* data() const { return (const unsigned char*)bytes.data(); }
    unsigned sequence() const { return net::packet::sequence(data()); }
    unsigned acknowledgement() const { return net::packet::acknowledgement(data()); }
    unsigned channel() const { return net::packet::channel(data()); }
    unsigned flags() const { return net::packet::flags(data()); }
    unsigned payloadLength() const { return net::packet::payloadLength(data()); }
    std::string payload() const { return bytes.substr(net::headerSize); }
    net::HardwareAddress sender() const { return net::packet::sender(data()); }
    net::HardwareAddress recipient() const { return net::packet::recipient(data()); }
    bool isAcknowledgementOf(unsigned number) const
    {
        return payloadLength() == 0 && (flags() & 1) && acknowledgement() == number;
    }
};

class ScriptedPeer {
public:
    // A socket on port (5000 unless a test wants another) bound to card in
    // namespace ns.
    ScriptedPeer(const std::string& ns, const std::string& card, unsigned port = net::protocolPort);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    const net::HardwareAddress& address() const { return address_; }
    // The client card it talks to, learnt from the discovery.
    net::HardwareAddress client{};

    void send(const Header& header, const std::string& payload);
    // A packet from the server to the client: sender and recipient filled.
    void sendToClient(unsigned sequence, unsigned channel, const std::string& payload,
                      unsigned flags = 0, unsigned acknowledgement = 0);
    void acknowledge(unsigned number, unsigned ownSequence = 1);
    // The next datagram from someone else within milliseconds.
    std::optional<Packet> receive(int milliseconds);
    // The next one whose payload starts with word (others dropped).
    std::optional<Packet> receiveMessage(const std::string& word, int milliseconds);
    // The next acknowledgement of number, others dropped.
    bool awaitAcknowledgement(unsigned number, int milliseconds);

    // Answers the client's discovery with an offer and acknowledges its
    // acceptance and its start request: the client is then at sequence 4
    // and the next server payload is number 2.
    bool serveOpening(const std::string& token = "tok", int milliseconds = 10000);
    // The same up to the acknowledged acceptance.
    bool offerUntilAccepted(const std::string& token = "tok", int milliseconds = 10000);

private:
    int socket_ = -1;
    net::HardwareAddress address_{};
};

// A clock that skips long waits: a wait that would last longer than a few
// milliseconds comes back after those milliseconds with the time of day
// moved on by the rest. It also records the longest wait asked for.
class FastClock : public net::Clock {
public:
    int gettimeofday(struct timeval* now) override;
    int select(int nfds, fd_set* readable, struct timeval* limit) override;
    void sleep(unsigned seconds) override;

    // Also cut the waits of a second and less to 20 ms: for the tests of
    // a silent peer, once the opening is done.
    bool skipShortWaits = false;
    uint64_t longestWait = 0;
    unsigned sleeps = 0;

private:
    uint64_t realCapFor(uint64_t asked) const;
    uint64_t skipped_ = 0;
};

// Standard input, where the client looks for a key, replaced by a pipe:
// empty (no key, whatever the test runner's own input is) or holding one
// key.
class Keyboard {
public:
    explicit Keyboard(bool keyPressed);
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

private:
    int saved_;
    int writer_;
};

// The scripted server's thread, always joined, also when a check of the
// test returns early.
class PeerThread {
public:
    template <class Script> explicit PeerThread(Script script) : thread_(script) {}
    ~PeerThread() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

} // namespace netlab

#endif
