#ifndef INSTALLSERVER_SESSION_H
#define INSTALLSERVER_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include <netproto/packet.h>

#include "served_files.h"

// Where a session's packets go: the card the client was found on.
class Transmitter {
public:
    virtual ~Transmitter() = default;
    virtual void send(const unsigned char* packet, unsigned length) = 0;
};

// How long a session waits for its client, in microseconds.
struct SessionLimits {
    // From the acknowledged acceptance to the start request: the client
    // partitions and formats its disk meanwhile and says nothing.
    uint64_t prepare = 3600000000;
    // During the files, without a word from the client: it may be blocked
    // writing into a slow pkgunpack.
    uint64_t giveUp = 1800000000;
};

// One installation: the exchange with one client card, from the offer to
// the end of files, stop-and-wait with a time-out that follows the
// measured round trip. It sends only from handlers and ticks; time comes
// in as a count of microseconds, so the logic runs without a network.
class Session {
public:
    enum class Phase { offered, accepted, sending, closing, done, stopped, failed, silent, lapsed };

    Session(const ServedFiles& files, const net::HardwareAddress& server,
            const net::HardwareAddress& client, Transmitter& transmitter, std::string token,
            const SessionLimits& limits, uint64_t now);

    // A discovery from this client: (again) the offer, the exchange from
    // its start.
    void discovered(const std::string& identifier, const std::string& label, uint64_t now);
    // A packet from this client addressed to the server's card, header
    // and length already checked.
    void receive(const unsigned char* packet, unsigned length, uint64_t now);
    // Time-outs: repeats, giving up.
    void tick(uint64_t now);
    // When tick has something to do next; UINT64_MAX for never.
    uint64_t nextDeadline() const;

    Phase phase() const { return phase_; }
    // Still exchanging packets (including the end of files and the
    // courtesy one after it, which lets the client reboot at once).
    bool active() const { return phase_ <= Phase::closing; }
    // Offered or accepted: the client has not asked for its files yet.
    bool opening() const { return phase_ <= Phase::accepted; }
    // The client has accepted the offer, and when it last did.
    bool accepted() const { return phase_ > Phase::offered && active(); }
    uint64_t acceptedAt() const { return acceptedAt_; }
    // Every byte of every file has been acknowledged.
    bool installed() const { return installed_; }
    // How the session looks on the server's screen.
    std::string statusLine(uint64_t now) const;
    // Changes with the phase and with each file: when a log gets a line.
    std::string stage() const
    {
        return std::to_string(int(phase_)) + "/" + std::to_string(file_) + (installed_ ? "/end" : "");
    }
    const std::string& token() const { return token_; }
    const std::string& failure() const { return failure_; }
    unsigned retransmissions() const { return retransmissions_; }
    uint32_t timeout() const { return timeout_; }

private:
    enum class Next { announcement, data, endOfFiles, closing, nothing };

    void sendOffer(uint64_t now);
    void acknowledge(unsigned clientSequence);
    void acknowledgeStart(uint64_t now);
    bool startRetried(uint64_t now) const;
    void beginFiles(uint64_t now);
    bool prepareNext();
    bool readAhead(const ServedFile& file, uint32_t chunk);
    void transmit(uint64_t now);
    void acknowledged(uint64_t now);
    void end(Phase phase);
    void measure(uint64_t sample);
    uint64_t silenceLimit() const;
    void header(unsigned payloadLength, unsigned channel, bool withAcknowledgement,
                unsigned sequence, unsigned acknowledgement);

    const ServedFiles& files_;
    net::HardwareAddress server_;
    net::HardwareAddress client_;
    Transmitter& transmitter_;
    std::string token_;
    SessionLimits limits_;
    std::string identifier_;
    std::string label_;
    std::string failure_;

    Phase phase_ = Phase::offered;
    bool installed_ = false;
    bool unanswered_ = false;
    uint64_t lastHeard_;
    uint64_t acceptedAt_ = 0;
    uint64_t offeredAt_ = 0;
    uint64_t began_ = 0;
    uint64_t gaveUpAfter_ = 0;
    uint64_t startAcknowledgedAt_ = 0;
    // The client has acknowledged a packet sent after the start.
    bool clientStarted_ = false;

    // The payload packet in flight, if any (the offer while offered).
    unsigned char packet_[net::maxPacketSize] = {};
    unsigned packetLength_ = 0;
    unsigned sequence_ = 1;
    bool outstanding_ = false;
    bool repeated_ = false;
    uint64_t sentAt_ = 0;

    // Where the next payload packet comes from.
    Next next_ = Next::announcement;
    size_t file_ = 0;
    uint32_t offset_ = 0;
    uint64_t bytesSent_ = 0;

    // Bytes of the current file read ahead of the packets; released when
    // the session ends.
    static constexpr uint32_t aheadSize = 16 * net::maxPayloadSize;
    std::vector<unsigned char> ahead_;
    size_t aheadFile_ = SIZE_MAX;
    uint32_t aheadAt_ = 0;
    uint32_t aheadLength_ = 0;

    // Round-trip estimate and the time-out it gives.
    uint64_t smoothed_ = 0;
    uint64_t variation_ = 0;
    uint32_t timeout_;
    unsigned retransmissions_ = 0;
};

#endif
