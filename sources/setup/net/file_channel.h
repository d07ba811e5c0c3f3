#ifndef NET_FILE_CHANNEL_H
#define NET_FILE_CHANNEL_H

#include <cstdint>

#include <netproto/packet.h>

#include "net_clock.h"
#include "net_link.h"
#include "packet_port.h"

namespace net {

// The receiving side of the file transfer: waits for a file announcement
// ("FILE", name, size) or the end of files ("TERM") on the control
// channel, then hands out the file's bytes from data-channel packets,
// acknowledging each packet as soon as it is accepted. Throws error.
class FileChannel {
public:
    FileChannel(PacketPort& interface, Link& link, Clock& clock = systemClock());

    // True with name and size for a file, or with size 0 and an empty name
    // for the end of files; false when a key was pressed or when something
    // other than an announcement came.
    bool open();
    // Up to n bytes of the file, fewer only at its end, 0 once it has all
    // been delivered. Never more than the announced size.
    int read(void* buffer, int n);

    const char* name() const { return name_; }
    int32_t size() const { return size_; }
    bool keyPressed() const { return keyPressed_; }

private:
    void parseAnnouncement();
    // Acknowledges the packet in the buffer: the header rewritten over it.
    void acknowledge();
    bool isRepeatFromPeer() const;

    char name_[80] = {};
    int32_t size_ = 0;
    bool keyPressed_ = false;
    unsigned packetLength_ = 0;
    int64_t delivered_ = 0;
    unsigned packetOffset_ = 0;
    unsigned char packet_[maxPacketSize] = {};
    PacketPort& interface_;
    Link& link_;
    Clock& clock_;
};

} // namespace net

#endif
