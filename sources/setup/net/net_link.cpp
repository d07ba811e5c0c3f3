/*
 * Builds headers from the link's numbers and addresses and checks received packets against them.
 * What acceptsInOrder records in acknowledged goes out in the next acknowledging header.
 */
#include "net_link.h"

namespace net {

void Link::reset()
{
    sequence = 1;
    acknowledged = 0;
}

void Link::makeHeader(unsigned char* p, unsigned payloadLength, bool withAcknowledgement,
                      unsigned channel) const
{
    p[packet::flagsAt] = (unsigned char)((p[packet::flagsAt] & ~flagAcknowledges) |
                                         (withAcknowledgement ? flagAcknowledges : 0));
    p[packet::channelAt] = (unsigned char)channel;
    packet::put16(p + packet::lengthAt, payloadLength);
    packet::put16(p + packet::acknowledgementAt, withAcknowledgement ? acknowledged : 0);
    packet::put16(p + packet::sequenceAt, sequence);
    packet::setSender(p, own);
    packet::setRecipient(p, peer);
}

bool Link::accepts(unsigned char* p, int length) const
{
    if (length < int(headerSize)) {
        memset(p, 0, 4);
        return false;
    }
    if (unsigned(length) != headerSize + packet::payloadLength(p))
        return false;
    if (packet::sender(p) == own)
        return false;
    HardwareAddress recipient = packet::recipient(p);
    // An unaddressed packet passes only while no peer is known; an addressed one must name our
    // card.
    if (recipient == zero ? peer != zero : recipient != own)
        return false;
    return peer == zero || packet::sender(p) == peer;
}

bool Link::acceptsInOrder(unsigned char* p, int length)
{
    if (!accepts(p, length))
        return false;
    // Refused before acknowledged moves: it confirms a number we have not reached.
    if (packet::acknowledges(p) && packet::acknowledgement(p) > sequence)
        return false;
    if (packet::payloadLength(p) == 0)
        return true;
    // The sum is wider than 16 bits: after 65535 it is 65536, which no packet can carry, so a
    // repeat or a gap never advances the count.
    if (packet::sequence(p) != unsigned(acknowledged) + 1)
        return false;
    acknowledged = (uint16_t)packet::sequence(p);
    return true;
}

} // namespace net
