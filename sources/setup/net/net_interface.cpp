#include "net_interface.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/filter.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net_error.h"

namespace net {

NetInterface::NetInterface(const HardwareAddress& address, const char* name, unsigned port,
                           Clock& clock)
    : PacketPort(clock), address_(address)
{
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (socket_ < 0)
        throw error("socket() failed");
    // From here the destructor does not run if we throw: close by hand.
    try {
        int on = 1;
        if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
            throw error("setsockopt() SO_BROADCAST failed");
        // Bound to the card before the port, so every card's socket can
        // take port 5000.
        if (setsockopt(socket_, SOL_SOCKET, SO_BINDTODEVICE, name, socklen_t(strlen(name) + 1)) < 0)
            throw error("setsockopt() SO_BINDTODEVICE failed");

        struct ifreq request {};
        strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        if (ioctl(socket_, SIOCGIFFLAGS, &request) < 0)
            throw error("ioctl() SIOCGIFFLAGS failed");
        request.ifr_flags |= IFF_UP | IFF_RUNNING | IFF_PROMISC;
        if (ioctl(socket_, SIOCSIFFLAGS, &request) < 0)
            throw error("ioctl() SIOCSIFFLAGS failed");

        memset(&request.ifr_addr, 0, sizeof request.ifr_addr);
        if (ioctl(socket_, SIOCGIFADDR, &request) < 0) {
            struct sockaddr_in any {};
            any.sin_family = AF_INET;
            memcpy(&request.ifr_addr, &any, sizeof any);
            if (ioctl(socket_, SIOCSIFADDR, &request) < 0)
                throw error("cannot set ip addr for iface - ioctl() failed");
        }
        passOnlyOurs();

        struct sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(uint16_t(port));
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(socket_, (struct sockaddr*)&local, sizeof local) < 0)
            throw error("bind() failed");
    } catch (...) {
        int saved = errno;
        close(socket_);
        errno = saved;
        throw;
    }
    destination_.sin_family = AF_INET;
    destination_.sin_port = htons(uint16_t(port));
    destination_.sin_addr.s_addr = htonl(INADDR_BROADCAST);
}

// On a LAN of many routers every card sees every data packet the server
// sends to each of the others, and our own broadcasts come back: without
// a filter each of them wakes the client for nothing. The kernel drops
// them: a datagram passes only with a whole header, addressed to all
// (zero) or to this card, and not sent by this card. The Link rules still
// decide everything; a kernel without socket filters passes all as before.
// The filter sees the datagram from its UDP header (8 bytes) on.
void NetInterface::passOnlyOurs()
{
    const unsigned char* a = address_.data();
    const uint32_t first = uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3];
    const uint32_t last = uint32_t(a[4]) << 8 | a[5];
    constexpr unsigned sender = 8 + packet::senderAt, recipient = 8 + packet::recipientAt;
    // Jump offsets count the instructions skipped.
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 8 + headerSize, 0, 12),   // short: drop
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, recipient),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 2),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, recipient + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 4, 0),                 // to all
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, recipient),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, first, 0, 6),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, recipient + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, last, 0, 4),              // to another: drop
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, sender),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, first, 0, 3),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, sender + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, last, 0, 1),              // our own: drop
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
    };
    struct sock_fprog filter = {sizeof program / sizeof program[0], program};
    setsockopt(socket_, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
}

NetInterface::~NetInterface()
{
    if (socket_ > 0)
        close(socket_);
}

int NetInterface::sendPacket(const unsigned char* packet, int length)
{
    ssize_t sent = sendto(socket_, packet, size_t(length), 0, (struct sockaddr*)&destination_,
                          sizeof destination_);
    if (sent < 0)
        throw error("sendto() failed");
    return int(sent);
}

int NetInterface::receivePacket(unsigned char* buffer)
{
    socklen_t size = sizeof lastSource_;
    ssize_t length = recvfrom(socket_, buffer, maxPacketSize, 0, (struct sockaddr*)&lastSource_, &size);
    if (length < 0)
        throw error("recvfrom() failed");
    if (ntohs(lastSource_.sin_port) != protocolPort)
        return -1;
    return int(length);
}

int NetInterface::wait(unsigned char* buffer, uint32_t micros, bool orKey)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    if (orKey)
        FD_SET(0, &readable);
    struct timeval limit;
    limit.tv_sec = micros / 1000000;
    limit.tv_usec = micros % 1000000;
    int ready = clock_.select(socket_ + 1, &readable, &limit);
    if (ready < 0) {
        if (errno == EINTR)
            return -1;
        throw error("select() failed");
    }
    if (ready == 0)
        return -1;
    if (orKey && FD_ISSET(0, &readable))
        return -2;
    return receivePacket(buffer);
}

int NetInterface::waitPacket(unsigned char* buffer, uint32_t micros)
{
    return wait(buffer, micros, false);
}

int NetInterface::waitPacketOrKey(unsigned char* buffer, uint32_t micros)
{
    return wait(buffer, micros, true);
}
} // namespace net
