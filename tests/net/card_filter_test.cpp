// The kernel's filter on a client card's socket, over a real veth pair:
// datagrams from the server's namespace, each followed by a marker that
// always passes, and what NetInterface::waitPacket hands over: the
// datagram itself, or the marker when the kernel dropped it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <net_interface.h>

#include "netlab.h"

using namespace net;
using namespace netlab;

namespace {

// Checks which datagrams a NetInterface on one end of a veth pair hands over when the other end,
// in a second namespace, broadcasts to it. The fixture reads both cards' hardware addresses, which
// go into the packet headers, then opens the interface on c0 and a UDP socket on s0. A test sends
// the datagram in question and then the marker, in that order, and before() gathers what arrives
// ahead of the marker. A dropped datagram thus shows as an empty list at once, with no time-out to
// wait for.
HardwareAddress addressOf(const std::string& ns, const std::string& card)
{
    // The ioctl looks the card up in the namespace its socket was created in, so the namespace has
    // to be entered before socket() is called.
    Inside inside(ns);
    int query = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq request {};
    // The request starts zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
    // terminated.
    strncpy(request.ifr_name, card.c_str(), IFNAMSIZ - 1);
    int result = ioctl(query, SIOCGIFHWADDR, &request);
    // Closed before the result is looked at, so that the throw below does not leave the descriptor
    // open.
    close(query);
    if (result < 0)
        throw std::runtime_error("no hardware address for " + card);
    HardwareAddress address;
    memcpy(address.data(), request.ifr_hwaddr.sa_data, 6);
    return address;
}

// Any bytes, broadcast to port 5000 from port 5000 of a card.
class RawSender {
public:
    RawSender(const std::string& ns, const std::string& card)
    {
        // A socket stays in the namespace it was created in, so send() can later be called from
        // outside it.
        Inside inside(ns);
        socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        struct sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(protocolPort);
        // The tests run left to right and stop at the first failure, whose errno goes into the
        // message. Broadcasting needs SO_BROADCAST, and binding to the device makes the broadcast
        // leave through this card.
        if (socket_ < 0 || setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0 ||
            setsockopt(socket_, SOL_SOCKET, SO_BINDTODEVICE, card.c_str(), socklen_t(card.size() + 1)) < 0 ||
            bind(socket_, (struct sockaddr*)&local, sizeof local) < 0)
            throw std::runtime_error("raw sender: " + std::string(strerror(errno)));
    }
    ~RawSender() { close(socket_); }
    // A copy would close the same descriptor a second time.
    RawSender(const RawSender&) = delete;
    RawSender& operator=(const RawSender&) = delete;

    void send(const std::string& bytes)
    {
        struct sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(protocolPort);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        if (sendto(socket_, bytes.data(), bytes.size(), 0, (struct sockaddr*)&to, sizeof to) < 0)
            throw std::runtime_error("raw sender: " + std::string(strerror(errno)));
    }

private:
    int socket_ = -1;
};

// A whole packet: header (length field matching) and payload.
std::string datagram(const HardwareAddress& sender, const HardwareAddress& recipient, const std::string& payload)
{
    // Filled with zeros, so header fields not set below are zero. The length field counts the
    // payload alone: "DATA 1" gives 6, and an empty payload gives 0.
    std::string bytes(headerSize + payload.size(), '\0');
    unsigned char* p = (unsigned char*)bytes.data();
    packet::setSender(p, sender);
    packet::setRecipient(p, recipient);
    packet::put16(p + packet::lengthAt, unsigned(payload.size()));
    packet::put16(p + packet::sequenceAt, 1);
    memcpy(p + headerSize, payload.data(), payload.size());
    return bytes;
}

class CardFilter : public ::testing::Test {
protected:
    // GTEST_SKIP returns from here with the pointers still null, and the test body is then not
    // run.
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
        own = addressOf(clientNs, "c0");
        server = addressOf(serverNs, "s0");
        {
            // The interface opens its socket while inside the client's namespace, where c0 exists.
            Inside inside(clientNs);
            card = std::make_unique<NetInterface>(own, "c0", protocolPort);
        }
        // A veth end has carrier only while its peer is up, so this wait has to follow the opening
        // of the card on c0.
        lab->waitUntilUp(serverNs, "s0");
        sender = std::make_unique<RawSender>(serverNs, "s0");
    }

    // What waitPacket hands over next, as bytes; empty when nothing came
    // within 5 s.
    std::string next()
    {
        unsigned char buffer[maxPacketSize];
        int length = card->waitPacket(buffer, 5000000);
        return length < 0 ? std::string() : std::string((char*)buffer, size_t(length));
    }

    // Everything handed over before marker (which must come).
    std::vector<std::string> before(const std::string& marker)
    {
        std::vector<std::string> handed;
        // The marker is recognised by comparing whole packets. On a time-out next() gives an empty
        // string, which ends the loop with a failure instead of waiting again.
        for (std::string received = next(); received != marker; received = next()) {
            if (received.empty()) {
                ADD_FAILURE() << "the marker did not come";
                break;
            }
            handed.push_back(received);
        }
        return handed;
    }

    // Members are destroyed in reverse order, so the sender and the card go before the lab whose
    // namespaces they use.
    std::unique_ptr<NetLab> lab;
    std::string clientNs, serverNs;
    HardwareAddress own{}, server{};
    std::unique_ptr<NetInterface> card;
    std::unique_ptr<RawSender> sender;
};

TEST_F(CardFilter, PassesOnlyWholePacketsForThisCardFromOthers)
{
    const HardwareAddress zero{};
    // Near misses for a comparison made in pieces: another differs from own in the first byte,
    // lastDiffers in the last, and tailOnly matches own in the last two bytes but is zero before
    // them.
    HardwareAddress another = own, lastDiffers = own, tailOnly{};
    another[0] ^= 0x40;
    lastDiffers[5] ^= 1;
    tailOnly[4] = own[4];
    tailOnly[5] = own[5];
    std::string whole = datagram(server, zero, "SHRT");
    struct Case {
        const char* what;
        std::string bytes;
        bool passes;
    } cases[] = {
        {"to this card", datagram(server, own, "DATA 1"), true},
        {"to all", datagram(server, zero, "OFFR 2"), true},
        {"to all, header only", datagram(server, zero, ""), true},
        {"to another card", datagram(server, another, "DATA 3"), false},
        {"to a card differing in the last byte", datagram(server, lastDiffers, "DATA 4"), false},
        {"to an address zero but for the last two bytes", datagram(server, tailOnly, "DATA 5"), false},
        {"from this card, to all", datagram(own, zero, "DSCV 6"), false},
        {"from this card, to itself", datagram(own, own, "DATA 7"), false},
        {"one byte short of a header", whole.substr(0, headerSize - 1), false},
        {"six bytes", whole.substr(0, 6), false},
    };
    // Its payload differs from those of the cases, so no case can be mistaken for it.
    const std::string marker = datagram(server, own, "MARK");
    for (const Case& c : cases) {
        sender->send(c.bytes);
        sender->send(marker);
        std::vector<std::string> handed = before(marker);
        // Comparing whole lists also catches a datagram that is handed over twice or changed on
        // the way.
        EXPECT_EQ(handed, c.passes ? std::vector<std::string>{c.bytes} : std::vector<std::string>{}) << c.what;
    }
}

TEST_F(CardFilter, OwnBroadcastsDoNotComeBack)
{
    // The packet carries this card's own address as sender. The marker comes from the other end
    // afterwards, so an echo of the broadcast would be counted before it.
    Link link;
    link.own = own;
    unsigned char packet[maxPacketSize] = {};
    memcpy(packet::payload(packet), "DSCV", 4);
    link.makeHeader(packet, 4, false, controlChannel);
    card->sendPacket(packet, int(headerSize) + 4);
    const std::string marker = datagram(server, own, "MARK");
    sender->send(marker);
    EXPECT_EQ(before(marker).size(), 0u);
}

} // namespace
