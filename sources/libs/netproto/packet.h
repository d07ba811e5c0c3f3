#ifndef NETPROTO_PACKET_H
#define NETPROTO_PACKET_H

// The installation protocol's packet: one UDP datagram to port 5000 of the
// broadcast address, a 20-byte header and up to 4076 payload bytes. Both
// ends are named by hardware address inside the header; IP addresses are
// never used. All fields little-endian and unaligned.

#include <array>
#include <cstdint>
#include <cstring>

namespace net {

using HardwareAddress = std::array<unsigned char, 6>;

constexpr unsigned protocolPort = 5000;
constexpr unsigned headerSize = 20;
constexpr unsigned maxPacketSize = 4096;
constexpr unsigned maxPayloadSize = maxPacketSize - headerSize;

constexpr unsigned controlChannel = 0;
constexpr unsigned dataChannel = 1;
constexpr unsigned flagAcknowledges = 0x01;

// PacketHeader, field by field over the packet's bytes.
namespace packet {

constexpr unsigned senderAt = 0;
constexpr unsigned recipientAt = 6;
constexpr unsigned flagsAt = 12;
constexpr unsigned channelAt = 13;
constexpr unsigned lengthAt = 14;
constexpr unsigned sequenceAt = 16;
constexpr unsigned acknowledgementAt = 18;

inline unsigned get16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
inline void put16(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

inline HardwareAddress sender(const unsigned char* p)
{
    HardwareAddress a;
    memcpy(a.data(), p + senderAt, 6);
    return a;
}
inline HardwareAddress recipient(const unsigned char* p)
{
    HardwareAddress a;
    memcpy(a.data(), p + recipientAt, 6);
    return a;
}
inline void setSender(unsigned char* p, const HardwareAddress& a) { memcpy(p + senderAt, a.data(), 6); }
inline void setRecipient(unsigned char* p, const HardwareAddress& a) { memcpy(p + recipientAt, a.data(), 6); }
inline unsigned flags(const unsigned char* p) { return p[flagsAt]; }
inline bool acknowledges(const unsigned char* p) { return p[flagsAt] & flagAcknowledges; }
inline unsigned channel(const unsigned char* p) { return p[channelAt]; }
inline unsigned payloadLength(const unsigned char* p) { return get16(p + lengthAt); }
inline unsigned sequence(const unsigned char* p) { return get16(p + sequenceAt); }
inline unsigned acknowledgement(const unsigned char* p) { return get16(p + acknowledgementAt); }
inline unsigned char* payload(unsigned char* p) { return p + headerSize; }
inline const unsigned char* payload(const unsigned char* p) { return p + headerSize; }

// Whether the payload starts with the four bytes of a message name.
inline bool begins(const unsigned char* p, const char (&name)[5])
{
    return payloadLength(p) >= 4 && memcmp(payload(p), name, 4) == 0;
}

} // namespace packet

inline bool isZero(const HardwareAddress& a)
{
    return a == HardwareAddress{};
}

} // namespace net

#endif
