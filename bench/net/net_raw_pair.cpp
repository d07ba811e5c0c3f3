// net_raw_pair send CARD BYTES | receive CARD BYTES
//
// The raw stop-and-wait figure that installserver and the client are
// measured against: datagrams of 4096 bytes (a 4076-byte payload behind a
// 20-byte header) broadcast on port 5000 from a socket bound to the card,
// each acknowledged by a 20-byte datagram before the next goes, exactly the
// traffic of the protocol, without its logic. The sender prints the
// throughput from its first datagram to the last acknowledgement.

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr size_t datagram = 4096;
constexpr size_t header = 20;
constexpr size_t payload = datagram - header;

int openCard(const char* name)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    struct sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(5000);
    struct timeval second = {1, 0};
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name, socklen_t(strlen(name) + 1)) < 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second) < 0 ||
        bind(fd, (struct sockaddr*)&local, sizeof local) < 0) {
        perror("net_raw_pair");
        exit(1);
    }
    return fd;
}

void broadcast(int fd, const unsigned char* data, size_t length)
{
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(5000);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    sendto(fd, data, length, 0, (struct sockaddr*)&to, sizeof to);
}

uint32_t numberOf(const unsigned char* p)
{
    uint32_t n;
    memcpy(&n, p + 16, 4);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: net_raw_pair send|receive CARD BYTES\n");
        return 2;
    }
    bool sending = std::string(argv[1]) == "send";
    int fd = openCard(argv[2]);
    unsigned long long total = strtoull(argv[3], nullptr, 10);
    uint32_t packets = uint32_t((total + payload - 1) / payload);
    unsigned char packet[datagram] = {}, reply[datagram];
    if (sending) {
        auto began = std::chrono::steady_clock::now();
        for (uint32_t number = 1; number <= packets; number++) {
            memcpy(packet + 16, &number, 4);
            broadcast(fd, packet, datagram);
            for (;;) {
                ssize_t n = recv(fd, reply, sizeof reply, 0);
                if (n < 0) {
                    broadcast(fd, packet, datagram);   // a second without answer
                    continue;
                }
                if (size_t(n) == header && numberOf(reply) == number)
                    break;   // our own data coming back is 4096 bytes long
            }
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        printf("%.1f\n", double(packets) * payload / 1e6 / seconds);
        return 0;
    }
    uint32_t expected = 1;
    while (expected <= packets) {
        ssize_t n = recv(fd, reply, sizeof reply, 0);
        if (n != ssize_t(datagram))
            continue;   // our own acknowledgements, or a time-out
        uint32_t number = numberOf(reply);
        memcpy(packet + 16, &number, 4);
        broadcast(fd, packet, header);
        if (number == expected)
            expected++;
    }
    return 0;
}
