/*
 * Plays the server's side of the install protocol over a real UDP socket, and supplies a clock and
 * a standard input that a test controls. Packets go out through send(), for which the shorter
 * senders fill in a header, and come in through receive(), on which the waiting methods are built.
 * The client's address is learnt from its discovery in offerUntilAccepted(), so sendToClient() and
 * acknowledge() have a real recipient once a discovery has come. The clock is the real time plus a
 * running total of the time it has skipped.
 */
#include "scripted_peer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netlab.h"

namespace netlab {

using net::HardwareAddress;

ScriptedPeer::ScriptedPeer(const std::string& ns, const std::string& card, unsigned port)
{
    // A socket stays in the network namespace it was created in, so the later calls on it need not
    // be made from ns.
    Inside inside(ns);
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    struct ifreq request {};
    // The request starts out zeroed and the copy stops one byte short, so the name stays
    // terminated.
    strncpy(request.ifr_name, card.c_str(), IFNAMSIZ - 1);
    struct sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(port));
    // The chain stops at the first call that fails, so errno belongs to that call. Without
    // SO_BROADCAST the sendto() to the broadcast address would be refused. The local address is
    // left at zero, any address, so that broadcasts are received too.
    if (socket_ < 0 || setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0 ||
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 ||
        setsockopt(socket_, SOL_SOCKET, SO_BINDTODEVICE, card.c_str(), socklen_t(card.size() + 1)) < 0 ||
        ioctl(socket_, SIOCGIFHWADDR, &request) < 0 ||
        bind(socket_, (struct sockaddr*)&local, sizeof local) < 0)
        throw std::runtime_error("scripted peer: cannot open " + card + ": " + strerror(errno));
    memcpy(address_.data(), request.ifr_hwaddr.sa_data, 6);
}

ScriptedPeer::~ScriptedPeer()
{
    if (socket_ >= 0)
        close(socket_);
}

void ScriptedPeer::send(const Header& header, const std::string& payload)
{
    // Zeroed, so header bytes that are not set below go out as zero.
    unsigned char packet[65536] = {};
    net::packet::setSender(packet, header.sender);
    net::packet::setRecipient(packet, header.recipient);
    packet[net::packet::flagsAt] = (unsigned char)header.flags;
    packet[net::packet::channelAt] = (unsigned char)header.channel;
    // Only the length field carries the error: a payload of 10 bytes with a lengthError of -3
    // announces 7, while sendto() still sends all 10.
    net::packet::put16(packet + net::packet::lengthAt, unsigned(int(payload.size()) + header.lengthError));
    net::packet::put16(packet + net::packet::sequenceAt, header.sequence);
    net::packet::put16(packet + net::packet::acknowledgementAt, header.acknowledgement);
    memcpy(packet + net::headerSize, payload.data(), payload.size());
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(net::protocolPort);
    // The datagram goes to every host on the card's network; the client it is meant for is named
    // in the packet's own header.
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (sendto(socket_, packet, net::headerSize + payload.size(), 0, (struct sockaddr*)&to, sizeof to) < 0)
        throw std::runtime_error(std::string("scripted peer: sendto: ") + strerror(errno));
}

void ScriptedPeer::sendToClient(unsigned sequence, unsigned channel, const std::string& payload,
                                unsigned flags, unsigned acknowledgement)
{
    Header header;
    header.sender = address_;
    header.recipient = client;
    header.sequence = sequence;
    header.channel = channel;
    header.flags = flags;
    header.acknowledgement = acknowledgement;
    send(header, payload);
}

void ScriptedPeer::acknowledge(unsigned number, unsigned ownSequence)
{
    sendToClient(ownSequence, 0, "", 1, number);
}

std::optional<Packet> ScriptedPeer::receive(int milliseconds)
{
    // The deadline is fixed once, so datagrams dropped below do not lengthen the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        struct pollfd watched = {socket_, POLLIN, 0};
        if (left.count() < 0 || poll(&watched, 1, int(left.count())) <= 0)
            return std::nullopt;
        char buffer[65536];
        ssize_t length = recv(socket_, buffer, sizeof buffer, 0);
        // Drops what is too short to hold a header, which the accessors of Packet rely on; a
        // failed recv(), -1, is dropped here as well.
        if (length < ssize_t(net::headerSize))
            continue;
        Packet packet{std::string(buffer, size_t(length))};
        // Goes by the sender in the header, so a packet sent with a different sender is not
        // recognised as our own.
        if (packet.sender() == address_)
            continue;  // our own broadcast
        return packet;
    }
}

std::optional<Packet> ScriptedPeer::receiveMessage(const std::string& word, int milliseconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return std::nullopt;
        auto packet = receive(int(left.count()));
        if (!packet)
            return std::nullopt;
        // Compares a prefix; a payload shorter than word does not match, and an empty word matches
        // any payload.
        if (packet->payload().compare(0, word.size(), word) == 0)
            return packet;
    }
}

bool ScriptedPeer::awaitAcknowledgement(unsigned number, int milliseconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return false;
        auto packet = receive(int(left.count()));
        if (!packet)
            return false;
        if (packet->isAcknowledgementOf(number))
            return true;
    }
}

bool ScriptedPeer::serveOpening(const std::string& token, int milliseconds)
{
    // The time applies to each wait separately, not to the whole opening. The comma expression
    // lets acknowledge(), which returns nothing, end the condition with true.
    return offerUntilAccepted(token, milliseconds) && receiveMessage("STRT", milliseconds) &&
           (acknowledge(3), true);
}

bool ScriptedPeer::offerUntilAccepted(const std::string& token, int milliseconds)
{
    // An offer on each discovery: the first ones can be lost while the
    // kernel activates the card the client has just brought up.
    while (auto received = receive(milliseconds)) {
        std::string payload = received->payload();
        if (payload.compare(0, 4, "DSCV") == 0) {
            client = received->sender();
            // The offer is the server's number 1 and acknowledges the client's number 1, the
            // discovery, in the same packet.
            sendToClient(1, 0, "OFFR\n" + token + "\n", 1, 1);
        } else if (payload.compare(0, 4, "YACK") == 0) {
            acknowledge(2);
            return true;
        }
    }
    return false;
}

// Waits longer than a second (the 100-second waits for an announcement)
// last 500 ms for real, so that a peer thread on a busy machine still has
// time to answer; shorter ones only when asked for.
uint64_t FastClock::realCapFor(uint64_t asked) const
{
    if (asked > 1000000)
        return 500000;
    return skipShortWaits ? 20000 : asked;
}

int FastClock::gettimeofday(struct timeval* now)
{
    struct timeval real;
    ::gettimeofday(&real, nullptr);
    // Summed in microseconds so that the carry comes out right: 0.9 s of real time plus 0.3 s
    // skipped gives one more second and 200000 us.
    uint64_t micros = uint64_t(real.tv_sec) * 1000000 + uint64_t(real.tv_usec) + skipped_;
    now->tv_sec = time_t(micros / 1000000);
    now->tv_usec = suseconds_t(micros % 1000000);
    return 0;
}

int FastClock::select(int nfds, fd_set* readable, struct timeval* limit)
{
    uint64_t asked = uint64_t(limit->tv_sec) * 1000000 + uint64_t(limit->tv_usec);
    if (asked > longestWait)
        longestWait = asked;
    uint64_t cap = realCapFor(asked);
    // A copy, because Linux writes the time left into the timeval; the caller's limit stays as it
    // was.
    struct timeval capped = *limit;
    if (asked > cap) {
        // A cap below the time asked is 500000 or 20000, so the seconds are zero.
        capped.tv_sec = 0;
        capped.tv_usec = suseconds_t(cap);
    }
    int ready = ::select(nfds, readable, nullptr, nullptr, &capped);
    // Only a wait that ran out moves the clock on: 100 s asked and 0.5 s really waited adds 99.5
    // s. If input came earlier, just the real time has passed.
    if (ready == 0 && asked > cap)
        skipped_ += asked - cap;
    return ready;
}

void FastClock::sleep(unsigned seconds)
{
    sleeps++;
    skipped_ += uint64_t(seconds) * 1000000;
}

Keyboard::Keyboard(bool keyPressed)
{
    int ends[2];
    if (pipe(ends) < 0)
        throw std::runtime_error("pipe");
    // Keeps the real standard input for the destructor, since dup2() closes descriptor 0 before
    // reusing it.
    saved_ = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
    if (keyPressed && write(ends[1], "x", 1) != 1)
        throw std::runtime_error("write");
    // The writing end stays open: once closed, an empty pipe would read as end of file and
    // select() would report it as readable, as if a key were there.
    writer_ = ends[1];
}

Keyboard::~Keyboard()
{
    dup2(saved_, 0);
    close(saved_);
    close(writer_);
}

} // namespace netlab
