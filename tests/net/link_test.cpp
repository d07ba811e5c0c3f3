// The Link's header and acceptance rules on packets made in memory.

#include <gtest/gtest.h>

#include <net_link.h>

using namespace net;

namespace {

// The three differ only in their last byte, so a packet is refused for whose address it carries
// and not for its form.
const HardwareAddress own = {2, 0, 0, 0, 0, 1};
const HardwareAddress server = {2, 0, 0, 0, 0, 2};
const HardwareAddress stranger = {2, 0, 0, 0, 0, 3};

// The defaults make a packet that a link with server as its peer accepts, so a case names only the
// fields it is about. Designated initializers must follow declaration order, so moving a field
// breaks the tables below.
struct Built {
    HardwareAddress sender = server;
    HardwareAddress recipient = own;
    unsigned flags = 0;
    unsigned sequence = 1;
    unsigned acknowledgement = 0;
    unsigned payload = 4;
    // Added to the length make returns but not to the header's length field, so the two disagree.
    int lengthError = 0;
};

// Clears maxPacketSize bytes, so p must have that much room. Returns the datagram length to hand
// to the link: no payload and a lengthError of -1 give 20 - 1 = 19.
int make(unsigned char* p, const Built& b)
{
    memset(p, 0, maxPacketSize);
    packet::setSender(p, b.sender);
    packet::setRecipient(p, b.recipient);
    p[packet::flagsAt] = (unsigned char)b.flags;
    packet::put16(p + packet::lengthAt, b.payload);
    packet::put16(p + packet::sequenceAt, b.sequence);
    packet::put16(p + packet::acknowledgementAt, b.acknowledgement);
    return int(headerSize + b.payload) + b.lengthError;
}

// The two default numbers differ, so a mix-up of sent and accepted counts shows.
Link linkWith(const HardwareAddress& peer, unsigned sequence = 4, unsigned acknowledged = 5)
{
    Link link;
    link.own = own;
    link.peer = peer;
    link.sequence = uint16_t(sequence);
    link.acknowledged = uint16_t(acknowledged);
    return link;
}

TEST(Link, MakeHeaderLaysOutFieldsAndKeepsOtherFlagBits)
{
    Link link = linkWith(server, 4, 9);
    unsigned char p[maxPacketSize] = {};
    // Flag bits set beforehand show that only the lowest one is changed: F0 becomes F1, then F0
    // again.
    p[packet::flagsAt] = 0xF0;
    link.makeHeader(p, 0, true, 0);
    EXPECT_EQ(p[packet::flagsAt], 0xF1);
    EXPECT_EQ(packet::acknowledgement(p), 9u);
    EXPECT_EQ(packet::sequence(p), 4u);
    EXPECT_EQ(packet::sender(p), own);
    EXPECT_EQ(packet::recipient(p), server);
    // The buffer is reused on purpose: the acknowledgement 9 and its flag from the first call must
    // be gone.
    link.makeHeader(p, 4076, false, 1);
    EXPECT_EQ(p[packet::flagsAt], 0xF0);
    EXPECT_EQ(packet::acknowledgement(p), 0u);
    EXPECT_EQ(packet::channel(p), 1u);
    EXPECT_EQ(packet::payloadLength(p), 4076u);
    EXPECT_EQ(link.sequence, 4);  // making a header does not advance it
}

TEST(Link, AcceptsTable)
{
    struct Case {
        const char* what;
        HardwareAddress peer;
        Built packet;
        bool accepted;
    };
    // The all-zero address stands for no known server as a peer, and for anyone as a recipient.
    const HardwareAddress nobody{};
    // The default packet is 20 + 4 = 24 bytes, and 23 or 25 are both refused: the length must
    // match exactly.
    const Case cases[] = {
        {"well formed", server, {}, true},
        {"19 bytes", server, {.payload = 0, .lengthError = -1}, false},
        {"one byte short of its payload", server, {.lengthError = -1}, false},
        {"one byte over its payload", server, {.lengthError = 1}, false},
        {"our own broadcast back", nobody, {.sender = own, .recipient = nobody}, false},
        {"to anyone while no server is known", nobody, {.recipient = nobody}, true},
        {"to anyone once a server is known", server, {.recipient = nobody}, false},
        {"for another card", server, {.recipient = stranger}, false},
        {"from another server", server, {.sender = stranger}, false},
        {"any sender while no server is known", nobody, {.sender = stranger}, true},
    };
    for (const Case& c : cases) {
        Link link = linkWith(c.peer);
        unsigned char p[maxPacketSize];
        int length = make(p, c.packet);
        EXPECT_EQ(link.accepts(p, length), c.accepted) << c.what;
    }
}

TEST(Link, ShortOrMissingDatagramClearsTheOldPacketsStart)
{
    Link link = linkWith(server);
    for (int length : {-2, -1, 0, 19}) {
        // Built afresh each round, since the refusal before it has cleared the start.
        unsigned char p[maxPacketSize];
        make(p, {});
        EXPECT_FALSE(link.accepts(p, length));
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << length;
        EXPECT_EQ(p[4], 0) << "only four bytes cleared";
    }
}

TEST(Link, AcceptsInOrderTable)
{
    struct Case {
        const char* what;
        Built packet;
        bool accepted;
        unsigned acknowledgedAfter;
    };
    // The link is at sequence 4 and has accepted the peer's number 5.
    const Case cases[] = {
        {"the next payload", {.sequence = 6}, true, 6},
        {"a repeat of the last", {.sequence = 5}, false, 5},
        {"a gap", {.sequence = 7}, false, 5},
        {"a pure acknowledgement, any number", {.sequence = 999, .payload = 0}, true, 5},
        {"acknowledging what we have not sent", {.flags = 1, .sequence = 6, .acknowledgement = 5}, false, 5},
        {"acknowledging our current number", {.flags = 1, .sequence = 6, .acknowledgement = 4}, true, 6},
        {"a high acknowledgement without its flag", {.sequence = 6, .acknowledgement = 9}, true, 6},
    };
    for (const Case& c : cases) {
        Link link = linkWith(server);
        unsigned char p[maxPacketSize];
        int length = make(p, c.packet);
        EXPECT_EQ(link.acceptsInOrder(p, length), c.accepted) << c.what;
        // Checked for refused packets too, which must not move the count.
        EXPECT_EQ(link.acknowledged, c.acknowledgedAfter) << c.what;
    }
}

TEST(Link, NumbersDoNotWrap)
{
    // 65535 is the most 16 bits hold, so neither 0 nor 1 counts as its successor.
    Link link = linkWith(server, 4, 65535);
    unsigned char p[maxPacketSize];
    EXPECT_FALSE(link.acceptsInOrder(p, make(p, {.sequence = 0})));
    EXPECT_FALSE(link.acceptsInOrder(p, make(p, {.sequence = 1})));
    EXPECT_EQ(link.acknowledged, 65535);
}

TEST(Link, ResetKeepsAddresses)
{
    Link link = linkWith(server, 4, 5);
    // With 0 accepted, the peer's next payload must be number 1 again.
    link.reset();
    EXPECT_EQ(link.sequence, 1);
    EXPECT_EQ(link.acknowledged, 0);
    EXPECT_EQ(link.own, own);
    EXPECT_EQ(link.peer, server);
}

} // namespace
