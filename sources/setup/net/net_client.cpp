/*
 * Finds an installation server through the machine's network cards and fetches files from it.
 * Construction collects the cards; discover queries through each of them, settles on the card and
 * peer of the first acceptable offer and creates the file channel. After that start sends its
 * request, and getPackage and read take the files one after another. These calls share link_, so
 * its addresses and sequence number must stay in step with the server. A net error is written to
 * the diagnostics stream and becomes a false or -1 result.
 */
#include "net_client.h"

#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net_error.h"

namespace net {

static constexpr uint32_t replyWait = 1000000;
static constexpr int tries = 5;
// In microseconds, so a tenth of a second for each packet listened for.
static constexpr uint32_t listenWait = 100000;
static constexpr int queryProtocol = 250;

// Six pairs of digits, five colons and the terminator make 18. macAddressText and peerAddressText
// both return this buffer, so a second call overwrites the text of the first.
static char addressText[18];

static const char* formatAddress(const HardwareAddress& a)
{
    snprintf(addressText, sizeof addressText, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2],
             a[3], a[4], a[5]);
    return addressText;
}

namespace {

// The stdio stream and the query socket of the enumeration, closed on
// every way out.
struct OpenFile {
    FILE* file;
    ~OpenFile() { if (file) fclose(file); }
};
struct OpenSocket {
    int fd;
    ~OpenSocket() { if (fd >= 0) close(fd); }
};

} // namespace

Client::Client(Clock& clock, FILE* diagnostics) : clock_(clock), diagnostics_(diagnostics)
{
    try {
        enumerateCards();
    } catch (const error& failure) {
        // Drops the cards found before the failure; with none left, discover returns false at
        // once.
        interfaces_.clear();
        report("Client()", failure);
    }
}

// Takes ownership of ready-made ports and skips the enumeration.
Client::Client(std::vector<std::unique_ptr<PacketPort>> ports, Clock& clock, FILE* diagnostics)
    : clock_(clock), diagnostics_(diagnostics), interfaces_(std::move(ports))
{
}

Client::~Client() = default;

void Client::enumerateCards()
{
    OpenFile devices{fopen("/proc/net/dev", "r")};
    if (!devices.file)
        throw error("fopen('/proc/net/dev') failed");
    char line[256];
    unsigned lines = 0;
    // The first pass only counts, to reserve room. A line longer than the buffer counts more than
    // once, which merely reserves more.
    while (fgets(line, sizeof line, devices.file))
        lines++;
    // The first two lines are headings, so four lines mean two cards. The test also keeps the
    // unsigned subtraction from wrapping on a shorter file.
    if (lines > 2)
        interfaces_.reserve(lines - 2);

    // Serves only the hardware address queries below; the packets themselves go through the ports.
    OpenSocket query{socket(AF_INET, SOCK_RAW, queryProtocol)};
    if (query.fd < 0)
        throw error("socket() failed, are you root?");

    rewind(devices.file);
    for (int heading = 0; heading < 2; heading++)
        if (!fgets(line, sizeof line, devices.file))
            return;
    while (fgets(line, sizeof line, devices.file)) {
        char* name = line + strspn(line, " \t");
        // Two cuts are needed because the counters may follow the colon directly: "  eth0: 12" is
        // cut to "eth0:" and then "eth0", while "eth0:12" is shortened by the second cut alone.
        name[strcspn(name, " \t\n")] = 0;
        name[strcspn(name, ":")] = 0;
        struct ifreq request {};
        strncpy(request.ifr_name, name, IFNAMSIZ);
        // strncpy leaves no terminator when the name fills the field.
        request.ifr_name[IFNAMSIZ - 1] = 0;
        if (ioctl(query.fd, SIOCGIFHWADDR, &request) < 0)
            throw error("ioctl() failed");
        HardwareAddress address;
        memcpy(address.data(), request.ifr_hwaddr.sa_data, 6);
        // The loopback interface reports an all-zero address and is left out here.
        if (isZero(address))
            continue;
        interfaces_.push_back(std::make_unique<NetInterface>(address, request.ifr_name, protocolPort, clock_));
    }
}

void Client::report(const char* label, const std::exception& failure)
{
    fprintf(diagnostics_, "%s exc: %s\n", label, failure.what());
    fflush(diagnostics_);
}

const char* Client::macAddressText(unsigned index) const
{
    // The null result lets a caller count upwards until the cards run out.
    if (index >= interfaces_.size())
        return nullptr;
    return formatAddress(interfaces_[index]->hardwareAddress());
}

const char* Client::peerAddressText() const
{
    return formatAddress(link_.peer);
}

bool Client::discover(const char* identifier, const char* heldToken, const char* label,
                      char* tokenOut, unsigned tokenOutSize)
{
    if (interfaces_.empty())
        return false;
    try {
        // The held token may be the same buffer as tokenOut: the payload
        // is made before an offer can overwrite it, and made again with
        // the token just received when the acceptance was not
        // acknowledged, so that the server knows the router again.
        char payload[maxPayloadSize];
        const char* token = heldToken;
        for (;;) {
            int length = snprintf(payload, sizeof payload, "DSCV\n%s\n%s\n%s\n", identifier, token, label);
            // The terminating zero is sent too: "a", "b" and "c" give 11 characters and a payload
            // of 12. Longer text is cut to the buffer, whose last byte is then the terminator.
            unsigned payloadLength = unsigned(length) + 1;
            if (length < 0 || payloadLength > sizeof payload)
                payloadLength = sizeof payload;
            link_.peer = link_.zero;
            // There is no limit on the passes: the loop ends with an offer or an exception. One
            // from interruptPoint_ that is not a net error passes through the catch below to the
            // caller.
            while (!discoveryPass(payload, payloadLength, tokenOut, tokenOutSize))
                if (interruptPoint_)
                    interruptPoint_();
            unsigned char packet[maxPacketSize] = {};
            unsigned char reply[maxPacketSize] = {};
            memcpy(packet::payload(packet), "YACK\n", 5);
            link_.makeHeader(packet, 5, true, controlChannel);
            // Without an acknowledgement the whole discovery starts again, and any server may then
            // make the offer.
            if (chosen_->transact(link_, packet, reply, headerSize + 5, replyWait, tries) >= 0)
                break;
            if (tokenOutSize > 0)
                token = tokenOut;
        }
        // Advanced only now that the acceptance has been acknowledged, so the next packet carries
        // a new number.
        link_.sequence++;
        channel_ = std::make_unique<FileChannel>(*chosen_, link_, clock_);
        return true;
    } catch (const error& failure) {
        report("discover()", failure);
        return false;
    }
}

bool Client::discoveryPass(const char* payload, unsigned payloadLength, char* tokenOut,
                           unsigned tokenOutSize)
{
    unsigned char packet[maxPacketSize] = {};
    for (auto& card : interfaces_) {
        // One link serves all cards in turn, so each query needs it reset and given that card's
        // own address.
        link_.reset();
        link_.own = card->hardwareAddress();
        memcpy(packet::payload(packet), payload, payloadLength);
        link_.makeHeader(packet, payloadLength, false, controlChannel);
        card->sendPacket(packet, int(headerSize + payloadLength));
    }
    // One pause serves all cards: the queries are already out, and the replies are collected
    // afterwards, card by card.
    clock_.sleep(1);
    for (auto& card : interfaces_) {
        int received;
        while ((received = card->waitPacket(packet, listenWait)) >= 0) {
            // Each packet is judged against a fresh link, so a rejected one leaves nothing behind
            // for the next.
            link_.reset();
            link_.own = card->hardwareAddress();
            if (takeOffer(packet, received, tokenOut, tokenOutSize)) {
                // Borrowed from interfaces_, which keeps ownership; the file channel refers to the
                // same port.
                chosen_ = card.get();
                return true;
            }
        }
    }
    return false;
}

// An offer from the all-zero address is no server: taking it would leave
// the link knowing none, open to packets from anyone.
bool Client::takeOffer(unsigned char* packet, int length, char* tokenOut, unsigned tokenOutSize)
{
    if (!link_.acceptsInOrder(packet, length) || isZero(packet::recipient(packet)) ||
        isZero(packet::sender(packet)) ||
        packet::acknowledgement(packet) != link_.acknowledged ||
        packet::channel(packet) != controlChannel || !packet::begins(packet, "OFFR"))
        return false;
    const char* text = (const char*)packet::payload(packet);
    unsigned payloadLength = packet::payloadLength(packet);
    // The payload is "OFFR", a line break, the token and another line break. At least five bytes
    // here keep the subtraction below from wrapping.
    if (payloadLength < 5 || text[4] != '\n')
        return false;
    const char* token = text + 5;
    const char* tokenEnd = (const char*)memchr(token, '\n', payloadLength - 5);
    // A token of 12 characters passes; one of 13 makes the whole offer ignored.
    if (!tokenEnd || tokenEnd - token > 12)
        return false;
    size_t tokenLength = size_t(tokenEnd - token);
    if (tokenOutSize > 0) {
        // A smaller buffer gets a shortened token: size 8 keeps seven characters and the
        // terminator.
        if (tokenLength > tokenOutSize - 1)
            tokenLength = tokenOutSize - 1;
        memcpy(tokenOut, token, tokenLength);
        tokenOut[tokenLength] = 0;
    }
    link_.peer = packet::sender(packet);
    link_.sequence++;
    return true;
}

bool Client::start()
{
    try {
        unsigned char packet[maxPacketSize] = {};
        unsigned char reply[maxPacketSize] = {};
        memcpy(packet::payload(packet), "STRT", 4);
        link_.makeHeader(packet, 4, false, controlChannel);
        // chosen_ stays null until a discovery has found an offer, so an earlier call returns
        // false without sending.
        if (!chosen_ || chosen_->transact(link_, packet, reply, headerSize + 4, replyWait, tries) < 0)
            return false;
        link_.sequence++;
        return true;
    } catch (const error& failure) {
        report("start()", failure);
        return false;
    }
}

bool Client::getPackage(char* name, unsigned nameSize, unsigned* size)
{
    try {
        if (!channel_) {
            *size = 0;
            return false;
        }
        if (channel_->open()) {
            *size = unsigned(channel_->size());
            if (nameSize > 0) {
                size_t length = strnlen(channel_->name(), nameSize - 1);
                memcpy(name, channel_->name(), length);
                name[length] = 0;
            }
            // Size 0 is how the channel reports the end of files, and it leaves that packet
            // unacknowledged, so the acknowledgement is sent here. The result is still true: the
            // caller must look at the size to know when to stop.
            if (*size == 0) {
                unsigned char packet[maxPacketSize] = {};
                link_.makeHeader(packet, 0, true, controlChannel);
                chosen_->sendPacket(packet, headerSize);
            }
            return true;
        }
        // A key press ends the transfer from this side, so the server is told. Its answer makes no
        // difference, as the result is false either way.
        if (channel_->keyPressed()) {
            unsigned char packet[maxPacketSize] = {};
            unsigned char reply[maxPacketSize] = {};
            memcpy(packet::payload(packet), "TERM", 4);
            link_.makeHeader(packet, 4, false, controlChannel);
            chosen_->transact(link_, packet, reply, headerSize + 4, replyWait, tries);
        }
        return false;
    } catch (const error& failure) {
        report("getPackage()", failure);
        *size = 0;
        return false;
    }
}

int Client::read(void* buffer, int n)
{
    try {
        // Failure is -1, here and below, which keeps it apart from the 0 that marks the end of a
        // file.
        if (!channel_)
            return -1;
        return channel_->read(buffer, n);
    } catch (const error& failure) {
        report("read()", failure);
        return -1;
    }
}

} // namespace net
