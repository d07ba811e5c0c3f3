#include "installations.h"

#include <algorithm>
#include <cstring>
#include <sys/random.h>
#include <time.h>

using namespace net;

Installations::Installations(const Options& options, const ServedFiles& files)
    : options_(options), files_(files)
{
    limits_.prepare = uint64_t(options.prepareLimit) * 1000000;
    limits_.giveUp = uint64_t(options.giveUp) * 1000000;
}

std::string Installations::freshToken()
{
    unsigned char bytes[8] = {};
    if (getrandom(bytes, 6, 0) != 6) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t nanoseconds = uint64_t(now.tv_sec) * 1000000000 + uint64_t(now.tv_nsec);
        memcpy(bytes, &nanoseconds, sizeof bytes);
    }
    char text[13];
    for (int i = 0; i < 6; i++)
        snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

// Network text shown on the server's screen: printable characters only.
static std::string printable(const std::string& text)
{
    std::string shown;
    for (char c : text)
        shown += c >= ' ' && c < 0x7f ? c : '?';
    return shown;
}

// The next line of a discovery's payload, or false past its end.
static bool nextLine(const char*& at, const char* end, std::string& line)
{
    const char* stop = (const char*)memchr(at, '\n', size_t(end - at));
    if (!stop)
        return false;
    line.assign(at, stop);
    at = stop + 1;
    return true;
}

// Under --clients, a place is held by every installation done and by every
// one under way, an offer not yet lapsed included.
bool Installations::placeFree() const
{
    if (options_.clients == 0)
        return true;
    unsigned long taken = served_;
    for (auto& [key, held] : sessions_)
        if (held.session->active() && !held.session->installed())
            taken++;
    return taken < options_.clients;
}

size_t Installations::opening() const
{
    size_t count = 0;
    for (auto& [key, held] : sessions_)
        count += held.session->opening();
    return count;
}

void Installations::discovery(Card& card, const unsigned char* p, uint64_t now)
{
    const char* at = (const char*)packet::payload(p);
    const char* end = at + packet::payloadLength(p);
    std::string word, identifier, token, label;
    if (!nextLine(at, end, word) || !nextLine(at, end, identifier) || !nextLine(at, end, token) ||
        !nextLine(at, end, label))
        return;
    if (!options_.label.empty() && label != options_.label)
        return;
    Key key{&card, packet::sender(p)};
    auto found = sessions_.find(key);
    // A client that searches again with the token we gave it continues
    // the same installation; anything else is a new one, in the place of
    // the card's earlier one if that was under way.
    bool continues = found != sessions_.end() && found->second.session->active() &&
                     found->second.session->token() == token;
    // From its acceptance on, the router holds our token and searches
    // only with it; one without it comes back only after a reboot. Until
    // then it is a copy the wire made of a discovery from before the
    // offer (a looped switch), which must not start the installation
    // afresh under the router's feet.
    if (!continues && found != sessions_.end() && found->second.session->accepted() &&
        now < found->second.session->acceptedAt() + lateCopies)
        return;
    if (!continues) {
        bool replaces = found != sessions_.end() && found->second.session->active() &&
                        !found->second.session->installed();
        bool room = found != sessions_.end() || opening() < maxOpening;
        if (!replaces && !(placeFree() && room)) {
            passedOver_++;
            return;
        }
        uint64_t serial = found != sessions_.end() ? found->second.serial : nextSerial_++;
        auto session = std::make_unique<Session>(files_, card.address(), key.second, card, freshToken(),
                                                 limits_, now);
        found = sessions_.insert_or_assign(key, Held{std::move(session), serial, 0}).first;
    }
    found->second.session->discovered(printable(identifier), printable(label), now);
}

void Installations::receive(Card& card, const unsigned char* p, int length, uint64_t now)
{
    if (length < int(headerSize) || unsigned(length) != headerSize + packet::payloadLength(p))
        return;
    HardwareAddress sender = packet::sender(p);
    if (sender == card.address())
        return;  // our own broadcast, back from the card
    HardwareAddress recipient = packet::recipient(p);
    if (isZero(recipient)) {
        if (packet::channel(p) == controlChannel && packet::begins(p, "DSCV"))
            discovery(card, p, now);
        return;
    }
    if (recipient != card.address())
        return;
    auto found = sessions_.find(Key{&card, sender});
    if (found == sessions_.end())
        return;
    Session& session = *found->second.session;
    bool wasInstalled = session.installed();
    session.receive(p, unsigned(length), now);
    if (!wasInstalled && session.installed())
        served_++;
}

void Installations::tick(uint64_t now)
{
    for (auto i = sessions_.begin(); i != sessions_.end();) {
        Held& held = i->second;
        held.session->tick(now);
        if (!held.session->active() && held.endedAt == 0)
            held.endedAt = now;
        bool forget = !held.session->active() &&
                      (held.session->phase() == Session::Phase::lapsed || now >= held.endedAt + keepEnded);
        i = forget ? sessions_.erase(i) : std::next(i);
    }
}

uint64_t Installations::nextDeadline() const
{
    uint64_t deadline = UINT64_MAX;
    for (auto& [key, held] : sessions_) {
        uint64_t next = held.session->active() ? held.session->nextDeadline() : held.endedAt + keepEnded;
        if (next < deadline)
            deadline = next;
    }
    return deadline;
}

bool Installations::finished() const
{
    if (options_.clients == 0 || served_ < options_.clients)
        return false;
    for (auto& [key, held] : sessions_)
        if (held.session->active())
            return false;
    return true;
}

std::vector<Installations::Entry> Installations::inOrder() const
{
    std::vector<Entry> entries;
    entries.reserve(sessions_.size());
    for (auto& [key, held] : sessions_)
        entries.push_back({held.serial, held.session.get()});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.serial < b.serial; });
    return entries;
}
