#include "packet_port.h"

namespace net {

int PacketPort::transact(Link& link, unsigned char* packet, unsigned char* reply, int length,
                         uint32_t timeout, int tries)
{
    for (int attempt = 0; attempt < tries; attempt++) {
        sendPacket(packet, length);
        uint64_t deadline = nowMicros(clock_) + timeout;
        for (;;) {
            // A deadline just passed means no wait at all, not a wrapped
            // count of more than an hour.
            uint64_t now = nowMicros(clock_);
            uint32_t left = now < deadline ? uint32_t(deadline - now) : 0;
            int received = waitPacket(reply, left);
            if (link.acceptsInOrder(reply, received) && packet::acknowledgement(reply) == link.sequence)
                return received;
            if (nowMicros(clock_) > deadline)
                break;
        }
    }
    return -1;
}

} // namespace net
