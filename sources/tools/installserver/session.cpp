#include "session.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace net;

// An offer goes out again a few times a second until the client accepts
// it: a lost one would otherwise wait for the client's next discovery. It
// lapses a few seconds after the client's last discovery.
static constexpr uint64_t offerRepeat = 250000;
static constexpr uint64_t offerLapse = 5000000;
// Once every byte is through, only the end of files is left: the client
// may have taken it and gone, its acknowledgement lost, so the wait is
// short. A client still in its post-install step after that ends its last
// wait by a key or after 100 s instead.
static constexpr uint64_t endGiveUpAfter = 20000000;
static constexpr uint32_t initialTimeout = 1000000;
static constexpr uint32_t maxTimeout = 1000000;
static constexpr uint32_t minTimeout = 500;

// The client's sequence numbers: the acceptance, the start request, and
// the number it keeps once the start is acknowledged.
static constexpr unsigned acceptanceNumber = 2;
static constexpr unsigned startNumber = 3;
static constexpr unsigned startedNumber = 4;
// The client repeats its start request only after a second without our
// acknowledgement, so a repeat that follows our last acknowledgement by
// less than half that is a copy the wire made (those come within
// milliseconds). Half a second leaves room for a retry that travels
// faster than the request before it; a retry taken for a copy costs the
// client one more second, a copy taken for a retry stops it.
static constexpr uint64_t startRetryGap = 500000;

Session::Session(const ServedFiles& files, const HardwareAddress& server, const HardwareAddress& client,
                 Transmitter& transmitter, std::string token, const SessionLimits& limits, uint64_t now)
    : files_(files), server_(server), client_(client), transmitter_(transmitter),
      token_(std::move(token)), limits_(limits), lastHeard_(now), timeout_(initialTimeout)
{
}

void Session::header(unsigned payloadLength, unsigned channel, bool withAcknowledgement,
                     unsigned sequence, unsigned acknowledgement)
{
    packet::setSender(packet_, server_);
    packet::setRecipient(packet_, client_);
    packet_[packet::flagsAt] = withAcknowledgement ? flagAcknowledges : 0;
    packet_[packet::channelAt] = (unsigned char)channel;
    packet::put16(packet_ + packet::lengthAt, payloadLength);
    packet::put16(packet_ + packet::sequenceAt, sequence);
    packet::put16(packet_ + packet::acknowledgementAt, acknowledgement);
    packetLength_ = headerSize + payloadLength;
}

void Session::discovered(const std::string& identifier, const std::string& label, uint64_t now)
{
    identifier_ = identifier;
    label_ = label;
    lastHeard_ = now;
    phase_ = Phase::offered;
    outstanding_ = false;
    sendOffer(now);
}

void Session::sendOffer(uint64_t now)
{
    int length = snprintf((char*)packet::payload(packet_), maxPayloadSize, "OFFR\n%s\n", token_.c_str());
    sequence_ = 1;
    header(unsigned(length), controlChannel, true, sequence_, 1);
    transmitter_.send(packet_, packetLength_);
    offeredAt_ = now;
}

// A pure acknowledgement, built aside so the packet in flight stays.
void Session::acknowledge(unsigned clientSequence)
{
    unsigned char ack[headerSize] = {};
    packet::setSender(ack, server_);
    packet::setRecipient(ack, client_);
    ack[packet::flagsAt] = flagAcknowledges;
    ack[packet::channelAt] = controlChannel;
    packet::put16(ack + packet::sequenceAt, sequence_);
    packet::put16(ack + packet::acknowledgementAt, clientSequence);
    transmitter_.send(ack, headerSize);
}

void Session::receive(const unsigned char* p, unsigned length, uint64_t now)
{
    (void)length;
    lastHeard_ = now;
    unsigned payloadLength = packet::payloadLength(p);
    unsigned number = packet::sequence(p);
    if (payloadLength == 0) {
        // Only the acknowledgement of the packet in flight moves on; a
        // second copy of it finds nothing in flight and changes nothing.
        if (packet::acknowledges(p) && outstanding_ && packet::acknowledgement(p) == sequence_)
            acknowledged(now);
        return;
    }
    if (packet::begins(p, "YACK") && number == acceptanceNumber) {
        if (phase_ == Phase::offered) {
            phase_ = Phase::accepted;
            acceptedAt_ = now;
        }
        if (phase_ == Phase::accepted)
            acknowledge(number);
    } else if (packet::begins(p, "STRT") && number == startNumber) {
        if (phase_ == Phase::accepted) {
            acknowledgeStart(now);
            beginFiles(now);
        } else if (startRetried(now)) {
            acknowledgeStart(now);
        }
    } else if (packet::begins(p, "TERM")) {
        // The client's stop request: it wants no more files.
        acknowledge(number);
        if (active())
            end(installed_ ? Phase::done : Phase::stopped);
    }
}

void Session::acknowledgeStart(uint64_t now)
{
    acknowledge(startNumber);
    startAcknowledgedAt_ = now;
}

// A repeated start request is the client's retry when our acknowledgement
// was lost: it still waits for it, whatever we have sent since. A copy of
// the request made by the wire is not: a second acknowledgement would reach
// a client that has moved on and now waits for file data, which takes any
// pure acknowledgement in and stops at its channel. Once the client has
// acknowledged one of the files' packets it has the start for certain.
bool Session::startRetried(uint64_t now) const
{
    return (phase_ == Phase::sending || phase_ == Phase::closing) && !clientStarted_ &&
           now >= startAcknowledgedAt_ + startRetryGap;
}

void Session::beginFiles(uint64_t now)
{
    phase_ = Phase::sending;
    clientStarted_ = false;
    began_ = now;
    sequence_ = 1;
    next_ = Next::announcement;
    file_ = 0;
    bytesSent_ = 0;
    aheadFile_ = SIZE_MAX;
    if (prepareNext())
        transmit(now);
}

// The next payload packet into the buffer; false when none is left. Every
// one acknowledges the number the client takes on once it has the start
// acknowledgement: a client still waiting for that acknowledgement refuses
// such a packet as acknowledging what it has not sent, instead of taking
// it in as the reply's by-catch and losing it. The first announcement can
// so follow the start acknowledgement at once, lost or not.
bool Session::prepareNext()
{
    const auto& list = files_.files();
    for (;;) {
        switch (next_) {
        case Next::announcement: {
            if (file_ == list.size()) {
                next_ = Next::endOfFiles;
                continue;
            }
            const ServedFile& file = list[file_];
            int length = snprintf((char*)packet::payload(packet_), maxPayloadSize, "FILE\n%s\n%u\n",
                                  file.name.c_str(), unsigned(file.size));
            header(unsigned(length), controlChannel, true, ++sequence_, startedNumber);
            next_ = Next::data;
            offset_ = 0;
            return true;
        }
        case Next::data: {
            const ServedFile& file = list[file_];
            if (offset_ == file.size) {
                file_++;
                next_ = Next::announcement;
                continue;
            }
            uint32_t chunk = file.size - offset_ < maxPayloadSize ? file.size - offset_ : maxPayloadSize;
            if (!readAhead(file, chunk))
                return false;
            memcpy(packet::payload(packet_), ahead_.data() + (offset_ - aheadAt_), chunk);
            header(chunk, dataChannel, true, ++sequence_, startedNumber);
            offset_ += chunk;
            bytesSent_ += chunk;
            return true;
        }
        case Next::endOfFiles:
            installed_ = true;
            [[fallthrough]];
        case Next::closing:
            memcpy(packet::payload(packet_), "TERM", 4);
            header(4, controlChannel, true, ++sequence_, startedNumber);
            next_ = next_ == Next::endOfFiles && !files_.endsWithScript() ? Next::closing : Next::nothing;
            return true;
        case Next::nothing:
            return false;
        }
    }
}

// The file is read sixteen packets at a time: one system call instead of
// sixteen on the path that paces a fast LAN.
bool Session::readAhead(const ServedFile& file, uint32_t chunk)
{
    if (aheadFile_ == file_ && offset_ >= aheadAt_ && offset_ + chunk <= aheadAt_ + aheadLength_)
        return true;
    uint32_t want = file.size - offset_ < aheadSize ? file.size - offset_ : aheadSize;
    ahead_.resize(aheadSize);
    ssize_t got = pread(file.descriptor, ahead_.data(), want, off_t(offset_));
    if (got != ssize_t(want)) {
        failure_ = file.path + ": cannot be read any more";
        end(Phase::failed);
        return false;
    }
    aheadFile_ = file_;
    aheadAt_ = offset_;
    aheadLength_ = want;
    return true;
}

void Session::transmit(uint64_t now)
{
    transmitter_.send(packet_, packetLength_);
    outstanding_ = true;
    repeated_ = false;
    sentAt_ = now;
}

void Session::acknowledged(uint64_t now)
{
    outstanding_ = false;
    clientStarted_ = true;
    if (!repeated_)
        measure(now - sentAt_);
    // The end of files acknowledged: everything is installed.
    bool endOfFiles = packet::begins(packet_, "TERM") && packet::channel(packet_) == controlChannel;
    if (endOfFiles && phase_ == Phase::sending && next_ == Next::closing)
        phase_ = Phase::closing;
    else if (endOfFiles)
        end(Phase::done);
    if (active() && prepareNext())
        transmit(now);
}

void Session::end(Phase phase)
{
    phase_ = phase;
    outstanding_ = false;
    std::vector<unsigned char>().swap(ahead_);
    aheadFile_ = SIZE_MAX;
}

// Round-trip smoothing as TCP does it (RFC 6298), in microseconds; only
// packets sent once give samples.
void Session::measure(uint64_t sample)
{
    if (smoothed_ == 0) {
        smoothed_ = sample ? sample : 1;
        variation_ = sample / 2;
    } else {
        uint64_t difference = smoothed_ > sample ? smoothed_ - sample : sample - smoothed_;
        variation_ = (3 * variation_ + difference) / 4;
        smoothed_ = (7 * smoothed_ + sample) / 8;
    }
    uint64_t timeout = 2 * smoothed_ + 2 * variation_;
    timeout_ = uint32_t(timeout < minTimeout ? minTimeout : timeout > maxTimeout ? maxTimeout : timeout);
}

// How long the client may stay silent in the present phase.
uint64_t Session::silenceLimit() const
{
    if (installed_)
        return endGiveUpAfter;
    switch (phase_) {
    case Phase::offered: return offerLapse;
    case Phase::accepted: return limits_.prepare;
    default: return limits_.giveUp;
    }
}

void Session::tick(uint64_t now)
{
    if (!active())
        return;
    if (now > lastHeard_ + silenceLimit()) {
        unanswered_ = installed_;
        gaveUpAfter_ = silenceLimit();
        end(installed_ ? Phase::done : phase_ == Phase::offered ? Phase::lapsed : Phase::silent);
        return;
    }
    if (phase_ == Phase::offered && now >= offeredAt_ + offerRepeat) {
        sendOffer(now);
        return;
    }
    if (outstanding_ && now >= sentAt_ + timeout_) {
        transmitter_.send(packet_, packetLength_);
        retransmissions_++;
        repeated_ = true;
        sentAt_ = now;
        timeout_ = timeout_ * 2 > maxTimeout ? maxTimeout : timeout_ * 2;
    }
}

uint64_t Session::nextDeadline() const
{
    if (!active())
        return UINT64_MAX;
    uint64_t deadline = lastHeard_ + silenceLimit() + 1;
    if (phase_ == Phase::offered && offeredAt_ + offerRepeat < deadline)
        deadline = offeredAt_ + offerRepeat;
    if (outstanding_ && sentAt_ + timeout_ < deadline)
        deadline = sentAt_ + timeout_;
    return deadline;
}

static std::string addressText(const HardwareAddress& a)
{
    char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

// "2:05", or "1:02:05" past an hour.
static std::string duration(uint64_t micros)
{
    uint64_t seconds = micros / 1000000;
    char text[32];
    if (seconds >= 3600)
        snprintf(text, sizeof text, "%llu:%02u:%02u", (unsigned long long)(seconds / 3600),
                 unsigned(seconds / 60 % 60), unsigned(seconds % 60));
    else
        snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return text;
}

std::string Session::statusLine(uint64_t now) const
{
    std::string line = addressText(client_) + " " + identifier_ + " " + label_ + ": ";
    const auto& list = files_.files();
    char text[160];
    switch (phase_) {
    case Phase::offered: return line + "offered";
    case Phase::accepted: return line + "preparing its disk, " + duration(now - acceptedAt_);
    case Phase::sending: {
        if (installed_ || file_ >= list.size())
            return line + "ending";
        const ServedFile& file = list[file_];
        double seconds = double(now - began_) / 1e6;
        snprintf(text, sizeof text, "%zu/%zu %s %3u%%  %.1f MB/s", file_ + 1, list.size(),
                 file.name.c_str(), unsigned(uint64_t(offset_) * 100 / file.size),
                 seconds > 0 ? double(bytesSent_) / 1e6 / seconds : 0.0);
        line += text;
        // A client writing into a slow disk answers late.
        if (now > lastHeard_ + 5000000)
            line += ", waiting for it " + duration(now - lastHeard_);
        return line;
    }
    case Phase::closing:
    case Phase::done:
        snprintf(text, sizeof text, "installed, %zu files, %llu bytes, %u repeats, round trip %llu us%s",
                 list.size(), (unsigned long long)bytesSent_, retransmissions_, (unsigned long long)smoothed_,
                 unanswered_ ? " (the end of files not acknowledged)" : "");
        return line + text;
    case Phase::stopped: return line + "stopped by the client";
    case Phase::failed: return line + "failed: " + failure_;
    case Phase::silent: return line + "no answer for " + duration(gaveUpAfter_) + ", given up";
    case Phase::lapsed: return line + "offer not taken";
    }
    return line;
}
