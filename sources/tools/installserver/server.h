#ifndef INSTALLSERVER_SERVER_H
#define INSTALLSERVER_SERVER_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <netproto/packet.h>

#include "installations.h"
#include "options.h"
#include "served_files.h"
#include "status_display.h"

// One card of the server: a UDP socket on port 5000 bound to the card,
// sending to the broadcast address.
class ServerCard : public Card {
public:
    // Throws std::runtime_error naming the card and the failing call.
    explicit ServerCard(const std::string& name);
    ~ServerCard() override;
    ServerCard(const ServerCard&) = delete;
    ServerCard& operator=(const ServerCard&) = delete;

    void send(const unsigned char* packet, unsigned length) override;
    int descriptor() const { return socket_; }
    const std::string& name() const { return name_; }
    const net::HardwareAddress& address() const override { return address_; }

private:
    void dropOwnBroadcasts();

    std::string name_;
    net::HardwareAddress address_{};
    int socket_ = -1;
};

// Every card with a hardware address that is up, the loopback device
// passed over.
std::vector<std::string> usableCards();

// The server's loop: waits on its cards and the sessions' time-outs,
// hands every datagram to the installations and keeps the screen, until
// the installations asked for are done or until SIGINT or SIGTERM.
class Server {
public:
    Server(const Options& options, const ServedFiles& files, FILE* screen);
    // Opens the cards; false with a message when none can serve.
    bool openCards(std::string& problem);
    // 0 when the asked number of clients was served, 1 otherwise.
    int run();

private:
    void receiveAll(ServerCard& card, uint64_t now);

    const Options& options_;
    const ServedFiles& files_;
    FILE* screen_;
    std::vector<std::unique_ptr<ServerCard>> cards_;
    Installations installations_;
    StatusDisplay display_;
};

uint64_t monotonicMicros();

#endif
