// lossy_relay CARD_A CARD_B [--drop PERCENT] [--duplicate [a|b:]PERCENT]...
//             [--copy-delay MS[-MS]] [--reorder PERCENT] [--seed N]
//             [--drop-ack a|b:NUMBER]... [--drop-message a|b:WORD:K]...
//
// Forwards Ethernet frames between two cards of its namespace through
// packet sockets, dropping, duplicating and reordering them at the rates
// given: the lossy LAN of the tests and benchmarks, since this kernel's
// traffic control cannot impair a link. --duplicate a:P copies only the
// frames that come in on card A (b: on card B); --copy-delay sends each
// copy that many milliseconds after its original, or after a time drawn
// evenly from the range, as a looped switch does. --drop-ack a:N drops the first
// pure acknowledgement of number N that comes in on card A (b: on card B);
// --drop-message a:STRT:2 the second packet whose payload begins with STRT.
// A reordered frame is held back until the next frame in its direction has
// passed, or for 2 ms. veth leaves UDP checksums unfinished; each frame's
// is computed anew. Ends on SIGTERM or SIGINT, with its counts on stderr.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <netproto/packet.h>

namespace {

volatile sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }

int openCard(const char* name)
{
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    unsigned index = if_nametoindex(name);
    if (fd < 0 || index == 0) {
        fprintf(stderr, "lossy_relay: %s: %s\n", name, strerror(errno));
        exit(1);
    }
    int on = 1;
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
    int buffer = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    struct sockaddr_ll address {};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = int(index);
    if (bind(fd, (struct sockaddr*)&address, sizeof address) < 0) {
        fprintf(stderr, "lossy_relay: bind %s: %s\n", name, strerror(errno));
        exit(1);
    }
    return fd;
}

uint32_t sum(const unsigned char* p, size_t n, uint32_t total = 0)
{
    for (size_t i = 0; i + 1 < n; i += 2)
        total += uint32_t(p[i]) << 8 | p[i + 1];
    if (n & 1)
        total += uint32_t(p[n - 1]) << 8;
    return total;
}

// The UDP header of an unfragmented IPv4 frame, or null.
unsigned char* udpOf(unsigned char* frame, size_t length, size_t& udpLength, unsigned char*& ip)
{
    if (length < 14 + 20 || frame[12] != 0x08 || frame[13] != 0x00)
        return nullptr;
    ip = frame + 14;
    size_t headerLength = size_t(ip[0] & 0x0f) * 4;
    unsigned fragment = unsigned(ip[6]) << 8 | ip[7];
    if (ip[9] != IPPROTO_UDP || (fragment & 0x3fff) || length < 14 + headerLength + 8)
        return nullptr;
    unsigned char* udp = ip + headerLength;
    udpLength = size_t(udp[4]) << 8 | udp[5];
    if (udpLength < 8 || 14 + headerLength + udpLength > length)
        return nullptr;
    return udp;
}

void finishChecksum(unsigned char* frame, size_t length)
{
    size_t udpLength;
    unsigned char* ip;
    unsigned char* udp = udpOf(frame, length, udpLength, ip);
    if (!udp)
        return;
    udp[6] = udp[7] = 0;
    uint32_t total = sum(ip + 12, 8);   // source and destination addresses
    total += IPPROTO_UDP + uint32_t(udpLength);
    total = sum(udp, udpLength, total);
    while (total >> 16)
        total = (total & 0xffff) + (total >> 16);
    uint16_t checksum = uint16_t(~total);
    if (checksum == 0)
        checksum = 0xffff;
    udp[6] = uint8_t(checksum >> 8);
    udp[7] = uint8_t(checksum);
}

// Whether the frame carries a pure acknowledgement of number.
bool isAcknowledgementOf(unsigned char* frame, size_t length, unsigned number)
{
    size_t udpLength;
    unsigned char* ip;
    unsigned char* udp = udpOf(frame, length, udpLength, ip);
    if (!udp || udpLength < 8 + net::headerSize)
        return false;
    const unsigned char* p = udp + 8;
    return net::packet::payloadLength(p) == 0 && net::packet::acknowledges(p) &&
           net::packet::acknowledgement(p) == number;
}

// Whether the frame carries a packet whose payload begins with word.
bool isMessage(unsigned char* frame, size_t length, const std::string& word)
{
    size_t udpLength;
    unsigned char* ip;
    unsigned char* udp = udpOf(frame, length, udpLength, ip);
    return udp && udpLength >= 8 + net::headerSize + word.size() &&
           memcmp(udp + 8 + net::headerSize, word.data(), word.size()) == 0;
}

struct MessageDrop {
    std::string word;
    unsigned nth;    // the copy to drop, from 1
    unsigned seen = 0;
};

struct Held {
    std::vector<unsigned char> frame;
    std::chrono::steady_clock::time_point until;
};

struct Direction {
    int from, to;
    double duplicate = 0;
    std::vector<unsigned> dropAcks;   // numbers still to drop once
    std::vector<MessageDrop> dropMessages;
    std::vector<Held> held;
    std::vector<Held> copies;   // due at their own times, whatever passes
};

// "a:VALUE" or "b:VALUE": the direction's index and the value; -1 otherwise.
int directionOf(const char* value)
{
    return (value[0] == 'a' || value[0] == 'b') && value[1] == ':' ? value[0] - 'a' : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: lossy_relay CARD_A CARD_B [--drop P] [--duplicate [a|b:]P]... [--copy-delay MS[-MS]] "
                        "[--reorder P] [--seed N] [--drop-ack a|b:N]... [--drop-message a|b:WORD:K]...\n");
        return 2;
    }
    double drop = 0, reorder = 0;
    long copyDelayLeast = 0, copyDelayMost = 0;
    unsigned seed = 1;
    Direction directions[2];
    directions[0].from = openCard(argv[1]);
    directions[0].to = openCard(argv[2]);
    directions[1].from = directions[0].to;
    directions[1].to = directions[0].from;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--drop")
            drop = atof(value) / 100;
        else if (option == "--duplicate" && directionOf(value) >= 0)
            directions[directionOf(value)].duplicate = atof(value + 2) / 100;
        else if (option == "--duplicate")
            directions[0].duplicate = directions[1].duplicate = atof(value) / 100;
        else if (option == "--copy-delay") {
            char* rest;
            copyDelayLeast = copyDelayMost = strtol(value, &rest, 10);
            if (*rest == '-')
                copyDelayMost = strtol(rest + 1, &rest, 10);
            if (*rest || copyDelayLeast < 0 || copyDelayMost < copyDelayLeast) {
                fprintf(stderr, "lossy_relay: bad copy delay %s\n", value);
                return 2;
            }
        }
        else if (option == "--reorder")
            reorder = atof(value) / 100;
        else if (option == "--seed")
            seed = unsigned(atoi(value));
        else if (option == "--drop-ack" && (value[0] == 'a' || value[0] == 'b') && value[1] == ':')
            directions[value[0] == 'a' ? 0 : 1].dropAcks.push_back(unsigned(atoi(value + 2)));
        else if (option == "--drop-message" && (value[0] == 'a' || value[0] == 'b') && value[1] == ':' &&
                 strchr(value + 2, ':'))
            directions[value[0] == 'a' ? 0 : 1].dropMessages.push_back(
                {std::string(value + 2, strchr(value + 2, ':')), unsigned(atoi(strchr(value + 2, ':') + 1))});
        else {
            fprintf(stderr, "lossy_relay: bad option %s\n", option.c_str());
            return 2;
        }
    }
    signal(SIGTERM, stop);
    signal(SIGINT, stop);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<long> copyDelay(copyDelayLeast, copyDelayMost);
    unsigned long forwarded = 0, dropped = 0, duplicated = 0, reordered = 0, chosen = 0;
    const auto holdTime = std::chrono::milliseconds(2);

    auto forward = [&](Direction& d, const unsigned char* frame, size_t length) {
        send(d.to, frame, length, 0);
        forwarded++;
    };
    auto release = [&](Direction& d, std::vector<Held>& frames, bool all) {
        auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < frames.size();) {
            if (all || frames[i].until <= now) {
                forward(d, frames[i].frame.data(), frames[i].frame.size());
                frames.erase(frames.begin() + long(i));
            } else {
                i++;
            }
        }
    };

    struct pollfd watched[2] = {{directions[0].from, POLLIN, 0}, {directions[1].from, POLLIN, 0}};
    unsigned char frame[65536];
    while (!stopping) {
        bool holding = false;
        for (Direction& d : directions)
            holding = holding || !d.held.empty() || !d.copies.empty();
        int ready = poll(watched, 2, holding ? 1 : 100);
        if (ready < 0 && errno != EINTR)
            break;
        for (int side = 0; side < 2; side++) {
            Direction& d = directions[side];
            while (watched[side].revents & POLLIN) {
                ssize_t length = recv(d.from, frame, sizeof frame, MSG_DONTWAIT);
                if (length <= 0)
                    break;
                bool chosenDrop = false;
                for (size_t i = 0; i < d.dropAcks.size(); i++)
                    if (isAcknowledgementOf(frame, size_t(length), d.dropAcks[i])) {
                        d.dropAcks.erase(d.dropAcks.begin() + long(i));
                        chosenDrop = true;
                        break;
                    }
                for (MessageDrop& m : d.dropMessages)
                    if (isMessage(frame, size_t(length), m.word) && ++m.seen == m.nth)
                        chosenDrop = true;
                if (chosenDrop) {
                    chosen++;
                    continue;
                }
                if (chance(random) < drop) {
                    dropped++;
                    continue;
                }
                finishChecksum(frame, size_t(length));
                if (chance(random) < reorder) {
                    reordered++;
                    d.held.push_back({std::vector<unsigned char>(frame, frame + length),
                                      std::chrono::steady_clock::now() + holdTime});
                    continue;
                }
                forward(d, frame, size_t(length));
                if (chance(random) < d.duplicate) {
                    duplicated++;
                    // A fixed delay draws nothing: seeded runs stay as they were.
                    long delay = copyDelayMost > copyDelayLeast ? copyDelay(random) : copyDelayLeast;
                    if (delay == 0)
                        forward(d, frame, size_t(length));
                    else
                        d.copies.push_back({std::vector<unsigned char>(frame, frame + length),
                                            std::chrono::steady_clock::now() + std::chrono::milliseconds(delay)});
                }
                // Frames held back go after the one that overtook them.
                release(d, d.held, true);
            }
        }
        for (Direction& d : directions) {
            release(d, d.held, false);
            release(d, d.copies, false);
        }
    }
    fprintf(stderr, "lossy_relay: %lu forwarded, %lu dropped, %lu duplicated, %lu reordered, %lu chosen dropped\n",
            forwarded, dropped, duplicated, reordered, chosen);
    return 0;
}
