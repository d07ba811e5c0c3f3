#ifndef INSTALLSERVER_INSTALLATIONS_H
#define INSTALLSERVER_INSTALLATIONS_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <netproto/packet.h>

#include "options.h"
#include "served_files.h"
#include "session.h"

// A card of the server as the installations see it: where their packets
// go and the hardware address they are sent from.
class Card : public Transmitter {
public:
    virtual const net::HardwareAddress& address() const = 0;
};

// Every session of the server, one per client card: datagrams handed to
// the session they concern, discoveries answered while a place is free,
// ended sessions forgotten after a while. Time comes in as a count of
// microseconds, so all of it runs without a network.
class Installations {
public:
    // Sessions that have not asked for their files yet, at most: beyond
    // it a discovery is passed over, so that a flood of them from made-up
    // addresses cannot grow memory.
    static constexpr size_t maxOpening = 128;
    // An ended installation stays on the screen this long; a lapsed offer
    // is forgotten at once.
    static constexpr uint64_t keepEnded = 600000000;
    // How long after a router accepted its offer a discovery without the
    // token it was given is taken for a late copy of one it sent before:
    // far beyond any delay of a wire, far below a reboot of the router.
    static constexpr uint64_t lateCopies = 5000000;

    Installations(const Options& options, const ServedFiles& files);

    // One datagram as it came from a card, of any length.
    void receive(Card& card, const unsigned char* packet, int length, uint64_t now);
    // Time-outs of every session; forgets ended ones.
    void tick(uint64_t now);
    // When tick has something to do next.
    uint64_t nextDeadline() const;
    // The installations asked for (--clients) are done and none is under
    // way; never without a count.
    bool finished() const;
    unsigned served() const { return served_; }
    size_t held() const { return sessions_.size(); }
    unsigned long passedOver() const { return passedOver_; }

    // The sessions in the order their clients first appeared; the serial
    // stays with a client card while its session is remembered.
    struct Entry {
        uint64_t serial;
        const Session* session;
    };
    std::vector<Entry> inOrder() const;

private:
    using Key = std::pair<const Card*, net::HardwareAddress>;
    struct Held {
        std::unique_ptr<Session> session;
        uint64_t serial;
        uint64_t endedAt;
    };

    void discovery(Card& card, const unsigned char* packet, uint64_t now);
    bool placeFree() const;
    size_t opening() const;
    std::string freshToken();

    const Options& options_;
    const ServedFiles& files_;
    SessionLimits limits_;
    std::map<Key, Held> sessions_;
    uint64_t nextSerial_ = 0;
    unsigned served_ = 0;
    unsigned long passedOver_ = 0;
};

#endif
