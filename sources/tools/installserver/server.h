#ifndef INSTALLSERVER_SERVER_H
#define INSTALLSERVER_SERVER_H

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <netproto/packet.h>

#include "options.h"
#include "served_files.h"
#include "session.h"

// One card of the server: a UDP socket on port 5000 bound to the card,
// sending to the broadcast address.
class ServerCard : public Transmitter {
public:
    // Throws std::runtime_error naming the card and the failing call.
    explicit ServerCard(const std::string& name);
    ~ServerCard() override;
    ServerCard(const ServerCard&) = delete;
    ServerCard& operator=(const ServerCard&) = delete;

    void send(const unsigned char* packet, unsigned length) override;
    int descriptor() const { return socket_; }
    const std::string& name() const { return name_; }
    const net::HardwareAddress& address() const { return address_; }

private:
    void dropOwnBroadcasts();

    std::string name_;
    net::HardwareAddress address_{};
    int socket_ = -1;
};

// Every card with a hardware address that is up, the loopback device
// passed over.
std::vector<std::string> usableCards();

// The server's loop: answers discoveries on its cards and runs one
// Session per client card, until enough installations are done (when a
// count was given) or until SIGINT or SIGTERM.
class Server {
public:
    Server(const Options& options, const ServedFiles& files, FILE* screen);
    // Opens the cards; false with a message when none can serve.
    bool openCards(std::string& problem);
    // 0 when the asked number of clients was served, 1 otherwise.
    int run();

    // One datagram as it came from a card (public for the tests).
    void handle(ServerCard& card, const unsigned char* packet, int length, uint64_t now);
    unsigned served() const { return served_; }

private:
    using Key = std::pair<const ServerCard*, net::HardwareAddress>;

    void receiveAll(ServerCard& card, uint64_t now);
    void discovery(ServerCard& card, const unsigned char* packet, int length, uint64_t now);
    void tickAll(uint64_t now);
    bool finished() const;
    void show(uint64_t now, bool force);
    std::string freshToken();

    const Options& options_;
    const ServedFiles& files_;
    FILE* screen_;
    bool terminal_;
    std::vector<std::unique_ptr<ServerCard>> cards_;
    std::map<Key, std::unique_ptr<Session>> sessions_;
    std::vector<Key> order_;
    std::map<Key, std::string> shown_;
    unsigned served_ = 0;
    unsigned linesDrawn_ = 0;
    uint64_t lastShown_ = 0;
};

uint64_t monotonicMicros();

#endif
