/*
 * Checks the text dump of a partition table and the naming of partitions. Sectors are built in
 * memory by entrySector(), dumpOf() catches what printDump() writes to a stream, and headerOf()
 * supplies the fixed opening that precedes the partition lines.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump.h"
#include "mbr.h"

namespace {

// printDump into a string; "<none>" when it declines.
std::string dumpOf(const char* device, const std::vector<uint8_t>& sector)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    bool printed = printDump(out, device, sector.data());
    // open_memstream() makes the text and size reliable only after a flush or close, so the stream
    // is closed before either is read.
    fclose(out);
    std::string result = printed ? std::string(text, size) : "<none>";
    // The buffer belongs to the caller, and the string above already holds its own copy.
    free(text);
    return result;
}

// Takes at most four entries of at least 16 bytes each. The table starts at byte 446, so a fifth
// entry would land at 510, on the signature, and run past the sector.
std::vector<uint8_t> entrySector(const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<uint8_t> sector(sectorBytes, 0);
    for (size_t i = 0; i < entries.size(); i++)
        memcpy(sector.data() + 446 + 16 * i, entries[i].data(), 16);
    sector[510] = 0x55;
    sector[511] = 0xaa;
    return sector;
}

// Used as a format string: the first %s takes the identifier as eight hex digits, the second the
// device name.
const char header[] = "label: dos\nlabel-id: 0x%s\ndevice: %s\nunit: sectors\nsector-size: 512\n\n";

std::string headerOf(const char* id, const char* device)
{
    char text[256];
    snprintf(text, sizeof text, header, id, device);
    return text;
}

TEST(PrintDump, SlotsInUseInTheirForm)
{
    const std::vector<uint8_t> empty(16, 0);
    // Numbers are stored low byte first: 0x21, 0x27 is 0x2721 = 10017 sectors. The last entry has
    // only a boot byte of 0x81, which makes the slot used, and so printed, but not bootable.
    std::vector<uint8_t> sector = entrySector({
        {0x80, 1, 1, 0, 0x83, 15, 63, 9, 63, 0, 0, 0, 0x21, 0x27, 0, 0},
        empty,
        {0, 0, 0, 0, 0x05, 0, 0, 0, 0x60, 0x27, 0, 0, 0, 0, 0, 1},
        {0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    });
    memcpy(sector.data() + 440, "\xef\xbe\xad\xde", 4);
    EXPECT_EQ(dumpOf("/dev/hda", sector),
              headerOf("deadbeef", "/dev/hda") +
                  "/dev/hda1 : start=          63, size=       10017, type=83, bootable\n"
                  "/dev/hda3 : start=       10080, size=    16777216, type=5\n"
                  "/dev/hda4 : start=           0, size=           0, type=0\n");
}

TEST(PrintDump, TablesWithoutEntriesAndNoTable)
{
    std::vector<uint8_t> sector = entrySector({});
    EXPECT_EQ(dumpOf("disk.img", sector), headerOf("00000000", "disk.img"));
    // One wrong signature byte is enough for the dump to be declined, whereas a signed table
    // without entries still prints its header.
    sector[511] = 0;
    EXPECT_EQ(dumpOf("disk.img", sector), "<none>");
    EXPECT_EQ(dumpOf("disk.img", std::vector<uint8_t>(sectorBytes, 0)), "<none>");
}

TEST(PartitionName, NumberAfterTheDevice)
{
    // A device name ending in a digit gets a "p" before the number, so that loop0 and 1 do not
    // read as loop01.
    const struct {
        const char* device;
        int number;
        const char* name;
    } cases[] = {
        {"/dev/hda", 1, "/dev/hda1"},
        {"/dev/sdb", 4, "/dev/sdb4"},
        {"/tmp/x.img", 2, "/tmp/x.img2"},
        {"/dev/loop0", 1, "/dev/loop0p1"},
        {"", 3, "3"},
    };
    for (const auto& c : cases) {
        char name[32];
        partitionName(name, sizeof name, c.device, c.number);
        EXPECT_STREQ(name, c.name);
    }
    // Six bytes hold five characters and the terminator, so the name is cut and its number lost.
    char small[6];
    partitionName(small, sizeof small, "/dev/hda", 1);
    EXPECT_STREQ(small, "/dev/");
}

} // namespace
