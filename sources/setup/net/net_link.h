#ifndef NET_LINK_H
#define NET_LINK_H

#include <cstdint>

#include <netproto/packet.h>

namespace net {

// The client's numbering and addressing of its packets: how headers are
// made and which received packets are taken, in order or not.
class Link {
public:
    // Sequence 1, nothing accepted yet; addresses unchanged.
    void reset();
    // Writes the header into packet. Flag bits 1 to 7 stay as they are in
    // the buffer, so an acknowledgement built over a received packet
    // repeats them.
    void makeHeader(unsigned char* packet, unsigned payloadLength, bool withAcknowledgement,
                    unsigned channel) const;
    // A well-formed packet for us from the peer (or, while no peer is
    // known, an offer to anyone). A length below the header clears the
    // first four bytes of the buffer, so that an old packet left there is
    // not taken for a repeat later.
    bool accepts(unsigned char* packet, int length) const;
    // accepts, and for a payload packet exactly the next number; advances
    // acknowledged for it. Numbers do not wrap: after 65535 nothing more.
    bool acceptsInOrder(unsigned char* packet, int length);

    uint16_t sequence = 1;
    uint16_t acknowledged = 0;
    HardwareAddress own{};
    HardwareAddress peer{};
    const HardwareAddress zero{};
};

} // namespace net

#endif
