// installserver fed with datagrams as they come off its cards: discoveries,
// acceptances, start requests, acknowledgements and stop requests, from
// any number of client cards, with time passing between them and the
// server's ticks, as its loop makes them. Two cards; two small
// files are served (a package and, when asked, a configuration script).
//
// The input is an options byte, then a list of records, a tag byte and its
// operands (u16 are little-endian):
//   'd' CARD(u8) LEN(u16) BYTES  a datagram off card CARD & 1
//   'f' COUNT(u8)                the last datagram again COUNT times, the
//                                sender's last byte counting up (a flood
//                                from made-up cards)
//   't' MILLIS(u16)              time passes
//   'n'                          time passes to the server's next deadline
// Other bytes are passed over. Options: bit 0 answers only the label
// "tarvolin"; bits 1 to 3 the count of clients to serve (0: any); bit 4
// ends the files with the script.
//
// What must hold, besides no access outside a buffer: every packet sent
// is whole (length field = datagram length - 20, at most 4096 bytes), from
// the card, to a client that searched on that card; each client's payload
// packets are numbered one up from its offer, and an acknowledgement
// carries the number of the last; the offer's token has at most 12
// characters; announcements name the served files in order with their
// sizes; data packets carry exactly the next bytes of the announced file;
// the end of files follows its last byte; at most Installations::maxOpening
// sessions are opening, and under a count no more are under way or done
// than the count.
#include <installations.h>
#include <options.h>
#include <served_files.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fuzz_input.h"

using namespace net;

namespace {

// The files served, made once in a directory of their own.
struct Served {
    std::vector<std::string> contents;
    ServedFiles withoutScript;
    ServedFiles withScript;

    Served()
    {
        char pattern[] = "/tmp/fuzz-served-XXXXXX";
        std::string directory = mkdtemp(pattern);
        std::string package(9000, '\0'), script = "echo configured\n";
        for (size_t i = 0; i < package.size(); i++)
            package[i] = char(i * 31 % 251);
        std::string packagePath = write(directory + "/base.tpk", package);
        std::string scriptPath = write(directory + "/config.scr", script);
        std::string problem;
        check(withoutScript.open({packagePath}, problem));
        check(withScript.open({packagePath, scriptPath}, problem));
        unlink(packagePath.c_str());
        unlink(scriptPath.c_str());
        rmdir(directory.c_str());
        contents = {package, script};
    }
    static std::string write(const std::string& path, const std::string& data)
    {
        FILE* f = fopen(path.c_str(), "w");
        check(f && fwrite(data.data(), 1, data.size(), f) == data.size() && fclose(f) == 0);
        return path;
    }
};

using Input = FuzzInput;

// What one client card has been sent so far.
struct Exchange {
    std::string last;            // the last payload packet
    unsigned sequence = 0;       // its number
    size_t file = SIZE_MAX;      // the file announced last
    size_t offset = 0;           // its bytes sent
    bool ended = false;          // the end of files sent
};

class CheckingCard : public Card {
public:
    CheckingCard(HardwareAddress address, const Served& served, const ServedFiles& files)
        : address_(address), served_(served), files_(files)
    {
    }
    const HardwareAddress& address() const override { return address_; }

    void send(const unsigned char* p, unsigned length) override
    {
        check(length >= headerSize && length <= maxPacketSize);
        check(length == headerSize + packet::payloadLength(p));
        check(packet::sender(p) == address_);
        auto found = exchanges.find(packet::recipient(p));
        check(found != exchanges.end());
        check(packet::acknowledges(p));
        Exchange& exchange = found->second;
        std::string sent((const char*)p, length);
        if (length == headerSize) {
            check(packet::channel(p) == controlChannel && packet::sequence(p) == exchange.sequence);
            return;
        }
        if (sent == exchange.last)
            return;  // sent again
        if (packet::begins(p, "OFFR")) {
            std::string payload = sent.substr(headerSize);
            check(packet::sequence(p) == 1 && packet::acknowledgement(p) == 1);
            check(payload.size() >= 6 && payload.size() <= 5 + 12 + 1 && payload[4] == '\n' &&
                  payload.back() == '\n' && payload.find('\n', 5) == payload.size() - 1);
            exchange = Exchange{};
        } else {
            check(packet::sequence(p) == exchange.sequence + 1 && packet::acknowledgement(p) == 4);
            following(exchange, p, sent.substr(headerSize));
        }
        exchange.last = sent;
        exchange.sequence = packet::sequence(p);
    }

    // The client cards that searched on this card, and what each was sent.
    std::map<HardwareAddress, Exchange> exchanges;

private:
    // The next file, its bytes in order, then the end of files.
    void following(Exchange& exchange, const unsigned char* p, const std::string& payload)
    {
        const auto& list = files_.files();
        bool fileDone = exchange.file == SIZE_MAX || exchange.offset == list[exchange.file].size;
        if (packet::channel(p) == dataChannel) {
            check(!exchange.ended && exchange.file != SIZE_MAX && !fileDone);
            const std::string& content = served_.contents[exchange.file];
            check(payload.size() <= maxPayloadSize && exchange.offset + payload.size() <= content.size());
            check(payload == content.substr(exchange.offset, payload.size()));
            exchange.offset += payload.size();
            return;
        }
        check(packet::channel(p) == controlChannel && fileDone);
        size_t next = exchange.file == SIZE_MAX ? 0 : exchange.file + 1;
        if (payload == "TERM") {
            check(next == list.size());
            exchange.ended = true;
            return;
        }
        check(!exchange.ended && next < list.size());
        const ServedFile& file = list[next];
        check(payload == "FILE\n" + file.name + "\n" + std::to_string(file.size) + "\n");
        exchange.file = next;
        exchange.offset = 0;
    }

    HardwareAddress address_;
    const Served& served_;
    const ServedFiles& files_;
};

// The counts after each datagram; the screen's lines as time passes.
void checkCounts(const Installations& installations, const Options& options, uint64_t now, bool shown)
{
    size_t opening = 0, taken = installations.served();
    for (auto& entry : installations.inOrder()) {
        opening += entry.session->opening();
        taken += entry.session->active() && !entry.session->installed();
        if (shown)
            check(!entry.session->statusLine(now).empty());
    }
    check(opening <= Installations::maxOpening);
    check(installations.inOrder().size() == installations.held());
    if (options.clients)
        check(taken <= options.clients);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Served served;
    Input input(data, size);
    unsigned choice = input.byte();
    Options options;
    if (choice & 1)
        options.label = "tarvolin";
    options.clients = (choice >> 1) & 7;
    options.prepareLimit = 60;
    options.giveUp = 30;
    const ServedFiles& files = choice & 16 ? served.withScript : served.withoutScript;
    CheckingCard cards[2] = {{{2, 0, 0, 0, 0, 0x53}, served, files}, {{2, 0, 0, 0, 1, 0x53}, served, files}};
    Installations installations(options, files);
    uint64_t now = 1000000000;
    std::string last;
    unsigned lastCard = 0;

    // A datagram as the server's loop hands it over, in a buffer of its
    // size; the loop ticks once it has taken all that came.
    auto deliver = [&](unsigned on, const std::string& datagram) {
        CheckingCard& card = cards[on];
        std::unique_ptr<unsigned char[]> p(new unsigned char[datagram.size()]);
        memcpy(p.get(), datagram.data(), datagram.size());
        if (datagram.size() >= headerSize && isZero(packet::recipient(p.get())))
            card.exchanges.try_emplace(packet::sender(p.get()));
        installations.receive(card, p.get(), int(datagram.size()), now);
    };
    while (!input.done()) {
        switch (input.byte()) {
        case 'd': {
            lastCard = input.byte() & 1;
            unsigned length = input.u16();
            const uint8_t* bytes = input.take(length);
            last.assign((const char*)bytes, length);
            deliver(lastCard, last);
            installations.tick(now);
            checkCounts(installations, options, now, false);
            break;
        }
        case 'f': {
            unsigned count = input.byte();
            std::string datagram = last;
            for (unsigned i = 1; i <= count && datagram.size() >= headerSize; i++) {
                datagram[packet::senderAt + 5] = char(i);
                deliver(lastCard, datagram);
            }
            installations.tick(now);
            checkCounts(installations, options, now, false);
            break;
        }
        case 't':
            now += uint64_t(input.u16()) * 1000;
            installations.tick(now);
            checkCounts(installations, options, now, true);
            break;
        case 'n':
            if (installations.nextDeadline() != UINT64_MAX && installations.nextDeadline() > now)
                now = installations.nextDeadline();
            installations.tick(now);
            checkCounts(installations, options, now, true);
            break;
        }
        (void)installations.finished();
    }
    return 0;
}
