#include "file_channel.h"

#include <cstring>

#include "net_error.h"

namespace net {

static constexpr uint32_t announcementWait = 100000000;  // 100 s
static constexpr uint32_t dataWait = 1000000;
static constexpr uint64_t giveUpAfter = 100000000;

FileChannel::FileChannel(PacketPort& interface, Link& link, Clock& clock)
    : interface_(interface), link_(link), clock_(clock)
{
}

void FileChannel::acknowledge()
{
    link_.makeHeader(packet_, 0, true, controlChannel);
    interface_.sendPacket(packet_, headerSize);
}

// A packet the server sent again because our acknowledgement was lost.
// Only the server's packets count: our own acknowledgements come back as
// broadcasts with the same number.
bool FileChannel::isRepeatFromPeer() const
{
    return packet::sender(packet_) == link_.peer && packet::sequence(packet_) == link_.acknowledged;
}

bool FileChannel::open()
{
    keyPressed_ = false;
    size_ = 0;
    packetLength_ = 0;
    delivered_ = 0;
    packetOffset_ = 0;
    uint64_t start = nowMicros(clock_);
    for (;;) {
        int received = interface_.waitPacketOrKey(packet_, announcementWait);
        if (received == -2) {
            keyPressed_ = true;
            return false;
        }
        if (link_.acceptsInOrder(packet_, received) && packet::payloadLength(packet_) != 0) {
            if (packet::channel(packet_) != controlChannel)
                throw error("file open: bad channel");
            if (packet::begins(packet_, "FILE")) {
                parseAnnouncement();
                acknowledge();
                return true;
            }
            if (packet::begins(packet_, "TERM")) {
                size_ = 0;
                name_[0] = 0;
                return true;
            }
            return false;
        }
        if (isRepeatFromPeer())
            acknowledge();
        if (nowMicros(clock_) > start + giveUpAfter)
            throw error("file open: no file");
    }
}

void FileChannel::parseAnnouncement()
{
    const char* text = (const char*)packet::payload(packet_);
    const char* end = text + packet::payloadLength(packet_);
    const char* nameStart = (const char*)memchr(text, '\n', size_t(end - text));
    if (!nameStart)
        throw error("file read: bad format, no name");
    nameStart++;
    const char* nameEnd = (const char*)memchr(nameStart, '\n', size_t(end - nameStart));
    if (!nameEnd)
        throw error("file read: bad format, no size");
    size_t nameLength = size_t(nameEnd - nameStart);
    if (nameLength > sizeof name_ - 1)
        nameLength = sizeof name_ - 1;
    memcpy(name_, nameStart, nameLength);
    name_[nameLength] = 0;

    // The size runs to the third line break, or to the end of the payload
    // when the server left it out. Only digits, and no more than a signed
    // 32-bit count: anything else would wrap into a wrong size.
    const char* digits = nameEnd + 1;
    const char* digitsEnd = (const char*)memchr(digits, '\n', size_t(end - digits));
    if (!digitsEnd)
        digitsEnd = end;
    if (digits == digitsEnd)
        throw error("file read: bad size");
    int64_t size = 0;
    for (const char* c = digits; c < digitsEnd; c++) {
        if (*c < '0' || *c > '9')
            throw error("file read: bad size");
        size = size * 10 + (*c - '0');
        if (size > INT32_MAX)
            throw error("file read: bad size");
    }
    size_ = int32_t(size);
}

int FileChannel::read(void* buffer, int n)
{
    if (delivered_ >= size_)
        return 0;
    // One limit for the whole call: data packets without data are taken
    // and acknowledged, but must not keep the call from ever ending.
    uint64_t start = nowMicros(clock_);
    int total = 0;
    for (;;) {
        if (packetOffset_ == packetLength_) {
            for (;;) {
                int received = interface_.waitPacket(packet_, dataWait);
                if (link_.acceptsInOrder(packet_, received))
                    break;
                if (isRepeatFromPeer())
                    acknowledge();
                if (nowMicros(clock_) > start + giveUpAfter)
                    throw error("file read: no data");
            }
            if (packet::channel(packet_) != dataChannel)
                throw error("file read: bad channel");
            packetLength_ = packet::payloadLength(packet_);
            // Acknowledged before the copy: the header goes over the
            // header only, the payload stays.
            acknowledge();
            packetOffset_ = 0;
        }
        // A packet that runs past the announced size gives only the
        // announced bytes: the rest would be taken for the next file's.
        int64_t take = n - total;
        if (take > int64_t(packetLength_ - packetOffset_))
            take = packetLength_ - packetOffset_;
        if (take > size_ - delivered_)
            take = size_ - delivered_;
        memcpy((char*)buffer + total, packet::payload(packet_) + packetOffset_, size_t(take));
        total += int(take);
        delivered_ += take;
        packetOffset_ += unsigned(take);
        if (total == n)
            return n;
        if (delivered_ >= size_)
            return total;
    }
}

} // namespace net
