// The network client of "setup -net" fed with datagrams as they come off
// its card: the offer among the discoveries, the replies to the acceptance
// and the start request, file announcements, file data and the end of
// files, all through the Link rules and the file channel, with the
// caller's getPackage and read between them. One card, whose socket is
// replaced by the input; time is virtual.
//
// The input is a list of records, a tag byte and its operands (u16 are
// little-endian):
//   'd' LEN(u16) BYTES  a datagram from port 5000 (cut to 4096 bytes, as
//                       recvfrom cuts it)
//   'x'                 a wait ended at once without a datagram (one from
//                       another port, or a signal)
//   'w'                 nothing comes: the wait runs out
//   's' SECONDS(u8)     time passes, then the next record
//   'k'                 a key: waitPacketOrKey ends with -2; waitPacket
//                       does not watch the keyboard and goes on
//   'o' SIZE(u8)        the caller: getPackage into a name buffer of SIZE
//   'r' N(u16)          the caller: read of N bytes
// Other bytes are passed over. A wait meeting a caller record runs out
// and leaves it to the caller. Between its calls the caller obeys a
// caller record; before any other it does what the remote installation
// does: read(4096) while a file has bytes to come, getPackage(32)
// otherwise. The run begins with discover and start; the end of the input
// ends it, and any search for a server.
//
// What must hold, besides no access outside a buffer: every packet sent
// has a whole, true header of at most 4096 bytes, from the card to the
// peer, with the link's numbers (an acknowledgement the last accepted, a
// message sent again the one of when it was made); the link's
// acknowledged number changes only by one, for a payload packet that
// meets the Link rules (or is reset while a server is searched for); a
// server settled on has an address, and the link keeps it and sequence 4
// from the start on; a read returns at most what was asked, short only at
// the file's end, never past the announced size, and exactly the bytes of
// the data packets accepted meanwhile; the name and the token handed out
// end within their buffers.
#include <net_client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "fuzz_input.h"

using namespace net;

namespace {

const HardwareAddress cardAddress = {2, 0, 0, 0, 0, 0x43};

struct EndOfInput {};

using Input = FuzzInput;

class VirtualClock : public Clock {
public:
    int gettimeofday(struct timeval* t) override
    {
        t->tv_sec = time_t(now / 1000000);
        t->tv_usec = suseconds_t(now % 1000000);
        return 0;
    }
    // The port below never selects.
    int select(int, fd_set*, struct timeval*) override { abort(); }
    void sleep(unsigned seconds) override { now += uint64_t(seconds) * 1000000; }

    uint64_t now = 1700000000000000;
};

// What the client's link must look like, checked at every call the client
// makes to its card and after every call the caller makes.
class InputPort : public PacketPort {
public:
    InputPort(Input& input, VirtualClock& clock) : PacketPort(clock), input_(input), time_(clock) {}

    const HardwareAddress& hardwareAddress() const override { return cardAddress; }

    int sendPacket(const unsigned char* p, int length) override
    {
        checkLink();
        check(length >= int(headerSize) && length <= int(maxPacketSize));
        check(unsigned(length) == headerSize + packet::payloadLength(p));
        check(packet::sender(p) == cardAddress && packet::recipient(p) == link->peer);
        check(packet::channel(p) == controlChannel);
        check(packet::sequence(p) == link->sequence);
        // A message sent again carries the number of when it was made.
        if (!packet::acknowledges(p))
            check(packet::acknowledgement(p) == 0);
        else if (length == int(headerSize))
            check(packet::acknowledgement(p) == link->acknowledged);
        else
            check(packet::acknowledgement(p) <= link->acknowledged);
        return length;
    }
    int waitPacket(unsigned char* buffer, uint32_t micros) override { return wait(buffer, micros, false); }
    int waitPacketOrKey(unsigned char* buffer, uint32_t micros) override { return wait(buffer, micros, true); }

    // Acknowledged may move only for the last datagram handed out, by the
    // rules of the link.
    void checkLink()
    {
        unsigned now = link->acknowledged;
        if (now != seen_) {
            bool reset = searching && now == 0;
            bool accepted = fresh_ && (now == seen_ + 1 || (searching && now == 1)) && takenByRules(now);
            check(reset || accepted);
            if (accepted && reading && packet::channel(last_.data()) == dataChannel)
                acceptedData.insert(acceptedData.end(), last_.begin() + headerSize, last_.end());
        }
        if (started)
            check(link->sequence == 4 && link->peer == peer_);
        seen_ = now;
        fresh_ = false;
    }
    void start()
    {
        started = true;
        peer_ = link->peer;
    }

    const Link* link = nullptr;
    bool searching = false;
    bool started = false;
    bool reading = false;
    // Data bytes of the packets accepted while the caller reads, in order.
    std::deque<unsigned char> acceptedData;

private:
    // Every wait takes a little time, even one that finds a datagram
    // waiting or has no time left.
    int wait(unsigned char* buffer, uint32_t micros, bool orKey)
    {
        checkLink();
        time_.now++;
        for (;;) {
            if (input_.done() || input_.peek() == 'o' || input_.peek() == 'r') {
                time_.now += micros;
                return -1;
            }
            switch (input_.byte()) {
            case 'd': {
                unsigned length = input_.u16();
                const uint8_t* bytes = input_.take(length);
                if (length > maxPacketSize)
                    length = maxPacketSize;
                memcpy(buffer, bytes, length);
                last_.assign(bytes, bytes + length);
                fresh_ = true;
                return int(length);
            }
            case 'x':
                return -1;
            case 'w':
                time_.now += micros;
                return -1;
            case 's':
                time_.now += uint64_t(input_.byte()) * 1000000;
                break;
            case 'k':
                if (orKey)
                    return -2;
                break;
            }
        }
    }

    // The Link rules, restated: a whole payload packet numbered `number`,
    // not our own, for us from the peer (or to anyone while none is known).
    bool takenByRules(unsigned number) const
    {
        const unsigned char* p = last_.data();
        if (last_.size() < headerSize || last_.size() != headerSize + packet::payloadLength(p))
            return false;
        if (packet::payloadLength(p) == 0 || packet::sequence(p) != number)
            return false;
        if (packet::sender(p) == cardAddress)
            return false;
        bool toUs = packet::recipient(p) == cardAddress || (isZero(packet::recipient(p)) && isZero(link->peer));
        return toUs && (isZero(link->peer) || packet::sender(p) == link->peer);
    }

    Input& input_;
    VirtualClock& time_;
    std::vector<unsigned char> last_;
    bool fresh_ = false;
    unsigned seen_ = 0;
    HardwareAddress peer_{};
};

// The caller's view of the file being received.
struct File {
    bool open = false;
    bool certain = true;    // no failed read since it was announced
    uint64_t size = 0;
    uint64_t delivered = 0;
};

void getPackage(Client& client, InputPort& port, File& file, unsigned nameSize)
{
    std::unique_ptr<char[]> name(new char[nameSize]);
    memset(name.get(), 'X', nameSize);
    unsigned size = 0;
    port.acceptedData.clear();
    bool announced = client.getPackage(name.get(), nameSize, &size);
    port.checkLink();
    file = File{};
    if (!announced)
        return;
    check(size <= INT32_MAX);
    if (nameSize > 0)
        check(memchr(name.get(), 0, nameSize) != nullptr);
    file.open = size > 0;
    file.size = size;
}

void read(Client& client, InputPort& port, File& file, unsigned n)
{
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[n]);
    port.reading = true;
    int got = client.read(buffer.get(), int(n));
    port.checkLink();
    port.reading = false;
    check(got >= -1 && got <= int(n));
    if (got < 0) {
        // How much of the file went before the failure is not known.
        file.open = false;
        file.certain = false;
        return;
    }
    file.delivered += unsigned(got);
    check(file.delivered <= file.size);
    if (!file.certain)
        return;
    check(unsigned(got) == n || file.delivered == file.size);
    check(port.acceptedData.size() >= unsigned(got));
    for (int i = 0; i < got; i++) {
        check(buffer[i] == port.acceptedData.front());
        port.acceptedData.pop_front();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* diagnostics = fopen("/dev/null", "w");
    Input input(data, size);
    VirtualClock clock;
    auto card = std::make_unique<InputPort>(input, clock);
    InputPort& port = *card;
    std::vector<std::unique_ptr<PacketPort>> cards;
    cards.push_back(std::move(card));
    Client client(std::move(cards), clock, diagnostics);
    port.link = &client.link();
    // The search for a server ends only with the input; caller records
    // met meanwhile are passed over.
    client.setInterruptPoint([&] {
        if (input.done())
            throw EndOfInput{};
        if (input.peek() == 'o')
            input.u16();
        else if (input.peek() == 'r')
            input.u16(), input.byte();
    });

    std::unique_ptr<char[]> token(new char[13]);
    memcpy(token.get(), "heldtoken", 10);
    port.searching = true;
    try {
        if (!client.discover("fuzzfuzz", token.get(), "tarvolin", token.get(), 13))
            return 0;
    } catch (const EndOfInput&) {
        return 0;
    }
    port.searching = false;
    port.checkLink();
    check(strnlen(token.get(), 13) <= 12);
    check(client.link().sequence == 3 && !isZero(client.link().peer));
    if (!client.start())
        return 0;
    port.start();

    File file;
    while (!input.done()) {
        if (input.peek() == 'o') {
            input.byte();
            getPackage(client, port, file, input.byte());
        } else if (input.peek() == 'r') {
            input.byte();
            read(client, port, file, input.u16());
        } else if (file.open && file.delivered < file.size) {
            read(client, port, file, 4096);
        } else {
            getPackage(client, port, file, 32);
        }
    }
    return 0;
}
