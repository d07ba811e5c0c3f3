/*
 * Carries the installation protocol over UDP broadcasts on one or more cards. openCards makes a
 * ServerCard for the card named in the options, or for each one usableCards finds, and has to
 * succeed before run, which polls what is in cards_. Each round of run sleeps until a datagram or
 * the next time-out, lets receiveAll empty the readable sockets into installations_, then calls
 * tick and refreshes the display. A signal handler ends the loop through a flag.
 */
#include "server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/filter.h>
#include <net/if.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace net;

static volatile sig_atomic_t stopRequested = 0;

// Sets just the flag, since little else is allowed in a signal handler; run tests it once per
// round.
static void requestStop(int)
{
    stopRequested = 1;
}

uint64_t monotonicMicros()
{
    // The monotonic clock does not jump when the date is set, which would fire or stall every
    // time-out. 2 s and 500999 ns give 2000500.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
}

ServerCard::ServerCard(const std::string& name) : name_(name)
{
    // The destructor does not run for an object whose constructor throws, so the socket is closed
    // here. The text is built first because close may change errno.
    auto fail = [&](const char* call) {
        std::string text = name_ + ": " + call + ": " + strerror(errno);
        if (socket_ >= 0)
            close(socket_);
        throw std::runtime_error(text);
    };
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        fail("socket");
    struct ifreq request {};
    // IFNAMSIZ counts the terminating zero. A longer name would be cut short by strncpy and could
    // match another card.
    if (name.size() >= IFNAMSIZ) {
        errno = ENODEV;
        fail("card name");
    }
    strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(socket_, SIOCGIFHWADDR, &request) < 0)
        fail("SIOCGIFHWADDR");
    memcpy(address_.data(), request.ifr_hwaddr.sa_data, 6);
    if (isZero(address_)) {
        errno = EADDRNOTAVAIL;
        fail("no hardware address");
    }
    int on = 1;
    if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
        fail("SO_BROADCAST");
    // Has to come before bind: sockets tied to different cards can each take port 5000 on
    // INADDR_ANY, while without the tie the second card's bind would fail as already in use.
    if (setsockopt(socket_, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), socklen_t(name.size() + 1)) < 0)
        fail("SO_BINDTODEVICE");
    int buffer = 1 << 20;
    // The result is ignored: a smaller buffer only makes losses in a burst more likely, and the
    // protocol repeats lost packets.
    setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    dropOwnBroadcasts();
    struct sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(protocolPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(socket_, (struct sockaddr*)&local, sizeof local) < 0)
        fail("bind to port 5000");
}

// Every broadcast we send comes back to our own socket, a 4 KB copy per
// data packet. A socket filter drops those in the kernel: a datagram whose
// sender field (just after the 8-byte UDP header) is our card. Without the
// filter they are still passed over in handle(), only slower.
void ServerCard::dropOwnBroadcasts()
{
    const unsigned char* a = address_.data();
    uint32_t first = uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3];
    uint32_t last = uint32_t(a[4]) << 8 | a[5];
    // The address is compared in two parts, as a filter loads at most four bytes at once, in
    // network order: 02:00:00:00:00:01 gives first 0x02000000 and last 0x0001. Jump counts start
    // after the jump itself, so a mismatch skips 3 or 1 instructions to the last return, which
    // keeps the whole datagram; two matches reach the return of 0, which drops it.
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 8 + packet::senderAt),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, first, 0, 3),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 8 + packet::senderAt + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, last, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
    };
    struct sock_fprog filter = {sizeof program / sizeof program[0], program};
    setsockopt(socket_, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
}

ServerCard::~ServerCard()
{
    if (socket_ >= 0)
        close(socket_);
}

void ServerCard::send(const unsigned char* packet, unsigned length)
{
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(protocolPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // A packet the card could not take (its queue full for a moment) is
    // as good as one lost on the wire: the time-out sends it again.
    sendto(socket_, packet, length, 0, (struct sockaddr*)&to, sizeof to);
}

std::vector<std::string> usableCards()
{
    std::vector<std::string> names;
    struct if_nameindex* list = if_nameindex();
    if (!list)
        return names;
    int query = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // An entry with index 0 ends the list. Without a query socket the loop does not run and the
    // result is empty.
    for (struct if_nameindex* i = list; query >= 0 && i->if_index; i++) {
        struct ifreq request {};
        strncpy(request.ifr_name, i->if_name, IFNAMSIZ - 1);
        if (ioctl(query, SIOCGIFFLAGS, &request) < 0 || !(request.ifr_flags & IFF_UP) ||
            (request.ifr_flags & IFF_LOOPBACK))
            continue;
        // Flags and hardware address share a union in ifreq, so the flags have to be tested before
        // this call overwrites them; the name stays in place.
        if (ioctl(query, SIOCGIFHWADDR, &request) < 0)
            continue;
        HardwareAddress address;
        memcpy(address.data(), request.ifr_hwaddr.sa_data, 6);
        if (!isZero(address))
            names.push_back(i->if_name);
    }
    if (query >= 0)
        close(query);
    if_freenameindex(list);
    return names;
}

Server::Server(const Options& options, const ServedFiles& files, FILE* screen)
    : options_(options), files_(files), screen_(screen), installations_(options, files), display_(screen)
{
}

bool Server::openCards(std::string& problem)
{
    std::vector<std::string> names;
    if (!options_.interface.empty())
        names.push_back(options_.interface);
    else
        names = usableCards();
    if (names.empty()) {
        problem = "no card that is up with a hardware address (name one with -i)";
        return false;
    }
    try {
        // One card that fails refuses the start, even if others opened; those stay in cards_ until
        // the Server is destroyed.
        for (auto& name : names)
            cards_.push_back(std::make_unique<ServerCard>(name));
    } catch (const std::runtime_error& failure) {
        problem = failure.what();
        return false;
    }
    return true;
}

void Server::receiveAll(ServerCard& card, uint64_t now)
{
    // One byte more than the largest packet: recvfrom cuts a longer datagram to the buffer, and
    // the extra byte still shows it as too long.
    unsigned char packet[maxPacketSize + 1];
    for (;;) {
        struct sockaddr_in from {};
        socklen_t size = sizeof from;
        ssize_t length = recvfrom(card.descriptor(), packet, sizeof packet, 0, (struct sockaddr*)&from, &size);
        // The socket does not block, so an empty queue ends the loop here as an error.
        if (length < 0)
            return;
        if (ntohs(from.sin_port) != protocolPort || length > ssize_t(maxPacketSize))
            continue;
        installations_.receive(card, packet, int(length), now);
    }
}

int Server::run()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    fprintf(screen_, "installserver: serving %zu file%s on", files_.files().size(),
            files_.files().size() == 1 ? "" : "s");
    for (auto& card : cards_)
        fprintf(screen_, " %s", card->name().c_str());
    if (!options_.label.empty())
        fprintf(screen_, " for label %s", options_.label.c_str());
    fprintf(screen_, "\n");
    fflush(screen_);

    std::vector<struct pollfd> watched;
    for (auto& card : cards_)
        watched.push_back({card->descriptor(), POLLIN, 0});
    while (!stopRequested && !installations_.finished()) {
        uint64_t now = monotonicMicros();
        // At most a quarter of a second per wait, so the display keeps moving and a signal that
        // lands just before ppoll is soon noticed.
        uint64_t deadline = now + 250000;
        if (installations_.nextDeadline() < deadline)
            deadline = installations_.nextDeadline();
        // Time-outs go below a millisecond on a fast LAN: ppoll's limit
        // is fine enough for them.
        struct timespec limit;
        // A deadline already past gives 0 and an immediate return instead of an unsigned wrap. 600
        // microseconds become 0 s and 600000 ns.
        uint64_t micros = deadline > now ? deadline - now : 0;
        limit.tv_sec = time_t(micros / 1000000);
        limit.tv_nsec = long(micros % 1000000) * 1000;
        int ready = ppoll(watched.data(), watched.size(), &limit, nullptr);
        if (ready < 0 && errno != EINTR) {
            perror("installserver: poll");
            return 1;
        }
        // The wait took time, so the clock is read again. Datagrams go in before tick, so that an
        // acknowledgement already queued can count before time-outs are judged. watched and cards_
        // share their order, hence the common index; after EINTR revents is not looked at.
        now = monotonicMicros();
        for (size_t i = 0; ready > 0 && i < watched.size(); i++)
            if (watched[i].revents & POLLIN)
                receiveAll(*cards_[i], now);
        installations_.tick(now);
        display_.show(installations_, now, false);
    }
    display_.show(installations_, monotonicMicros(), true);
    unsigned served = installations_.served();
    fprintf(screen_, "installserver: %u installation%s done\n", served, served == 1 ? "" : "s");
    // With clients 0 no number was asked for, and even a stop by signal returns 0; with 3 asked
    // and 2 served it returns 1.
    return options_.clients == 0 || served >= options_.clients ? 0 : 1;
}
