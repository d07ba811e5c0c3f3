#ifndef NET_CLIENT_H
#define NET_CLIENT_H

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "file_channel.h"
#include "net_clock.h"
#include "net_interface.h"
#include "net_link.h"
#include "packet_port.h"

namespace net {

// The network installation client: every card of the machine, the link
// to the installation server and the channel its files come through. Each
// operation catches the transport's error, prints "LABEL exc: TEXT" on
// the diagnostics stream and reports failure its own way.
class Client {
public:
    // Sets up every card with a hardware address, in the order of
    // /proc/net/dev; any failure leaves the client with no cards.
    explicit Client(Clock& clock = systemClock(), FILE* diagnostics = stdout);
    // Over the given ports in place of the machine's cards, which are
    // neither looked for nor set up: the client driven without a network.
    Client(std::vector<std::unique_ptr<PacketPort>> ports, Clock& clock, FILE* diagnostics);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Called after each discovery pass that found no server; may throw to
    // end the search (the installer's Ctrl-C check).
    void setInterruptPoint(std::function<void()> check) { interruptPoint_ = std::move(check); }

    unsigned interfaceCount() const { return unsigned(interfaces_.size()); }
    // "XX:XX:XX:XX:XX:XX" of a card, or null past the last; one static
    // buffer, shared with peerAddressText.
    const char* macAddressText(unsigned index) const;
    // The server's address in the same form and the same buffer.
    const char* peerAddressText() const;

    // Broadcasts discoveries until a server offers and acknowledges the
    // acceptance; false only after an error or without cards.
    bool discover(const char* identifier, const char* heldToken, const char* label, char* tokenOut,
                  unsigned tokenOutSize);
    // Asks the server to begin sending files; false when it does not
    // acknowledge.
    bool start();
    // Waits for the next file; false when no further file will come (a
    // key sends the server the stop request "TERM" first).
    bool getPackage(char* name, unsigned nameSize, unsigned* size);
    // The announced file's bytes; 0 at its end, -1 after a failure.
    int read(void* buffer, int n);

    const Link& link() const { return link_; }

private:
    void enumerateCards();
    bool discoveryPass(const char* payload, unsigned payloadLength, char* tokenOut,
                       unsigned tokenOutSize);
    bool takeOffer(unsigned char* packet, int length, char* tokenOut, unsigned tokenOutSize);
    void report(const char* label, const std::exception& failure);

    Clock& clock_;
    FILE* diagnostics_;
    std::vector<std::unique_ptr<PacketPort>> interfaces_;
    PacketPort* chosen_ = nullptr;
    Link link_;
    std::unique_ptr<FileChannel> channel_;
    std::function<void()> interruptPoint_;
};

} // namespace net

#endif
