#ifndef NET_PACKET_PORT_H
#define NET_PACKET_PORT_H

#include <cstdint>

#include <netproto/packet.h>

#include "net_clock.h"
#include "net_link.h"

namespace net {

// Where the client's packets meet one card: the sends and waits through
// which discovery, the exchanges and the file channel reach the network.
// NetInterface is the card's socket; a fuzzer hands out datagrams of its
// input instead. Each call throws error when the network fails.
class PacketPort {
public:
    virtual ~PacketPort() = default;

    virtual const HardwareAddress& hardwareAddress() const = 0;
    virtual int sendPacket(const unsigned char* packet, int length) = 0;
    // A datagram's length, or -1 when nothing (usable) came within micros.
    virtual int waitPacket(unsigned char* buffer, uint32_t micros) = 0;
    // As waitPacket, or -2 as soon as standard input is readable (a key);
    // nothing is read from standard input.
    virtual int waitPacketOrKey(unsigned char* buffer, uint32_t micros) = 0;

    // Sends packet up to tries times, timeout apart, until the peer
    // acknowledges the link's current sequence number; the reply's length,
    // or -1. Other packets that come meanwhile are dropped (an in-order
    // payload among them still counts as accepted).
    int transact(Link& link, unsigned char* packet, unsigned char* reply, int length,
                 uint32_t timeout, int tries);

protected:
    explicit PacketPort(Clock& clock) : clock_(clock) {}

    Clock& clock_;
};

} // namespace net

#endif
