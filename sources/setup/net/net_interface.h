#ifndef NET_INTERFACE_H
#define NET_INTERFACE_H

#include <cstdint>
#include <netinet/in.h>

#include <netproto/packet.h>

#include "net_clock.h"
#include "packet_port.h"

namespace net {

// One network card: a UDP socket bound to the card and to port 5000 that
// sends every datagram to the broadcast address. Setting it up brings the
// card up (promiscuous) and gives it 0.0.0.0 when it has no IPv4 address.
// Where the kernel can, a socket filter drops datagrams that are not for
// this card (see passOnlyOurs).
// Every operation throws error when a system call fails.
class NetInterface : public PacketPort {
public:
    NetInterface(const HardwareAddress& address, const char* name, unsigned port,
                 Clock& clock = systemClock());
    ~NetInterface();
    NetInterface(const NetInterface&) = delete;
    NetInterface& operator=(const NetInterface&) = delete;

    const HardwareAddress& hardwareAddress() const override { return address_; }

    int sendPacket(const unsigned char* packet, int length) override;
    // The datagram's length, or -1 for one that did not come from port 5000.
    int receivePacket(unsigned char* buffer);
    int waitPacket(unsigned char* buffer, uint32_t micros) override;
    int waitPacketOrKey(unsigned char* buffer, uint32_t micros) override;

private:
    int wait(unsigned char* buffer, uint32_t micros, bool orKey);
    void passOnlyOurs();

    HardwareAddress address_;
    int socket_ = -1;
    struct sockaddr_in destination_ {};
    struct sockaddr_in lastSource_ {};
};

} // namespace net

#endif
