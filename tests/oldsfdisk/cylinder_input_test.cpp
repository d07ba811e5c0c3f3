/*
 * Checks how partition lines given in cylinders become a table of start sectors and sector counts,
 * and which input is refused with which message. Each row's lines go through run(), which feeds
 * them to a fresh CylinderInput, asks it to finish and passes the filled table to describe(). Both
 * outcomes end up as one string, so a layout and a refusal are compared in the same way. The first
 * test varies only the cylinder count and the lines; the second changes heads and sectors too.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cylinder_input.h"

namespace {

// "slot first count type [*]" for each slot in use, joined by ";".
std::string describe(const PartitionTable& table)
{
    std::string out;
    for (int i = 0; i < tableSlots; i++) {
        const Partition& p = table.slots[i];
        // A count of 0 means an empty slot. It is skipped, but the others keep their own slot
        // numbers, so "1 ...;3 ..." shows that slot 2 stayed empty.
        if (p.count == 0)
            continue;
        char line[64];
        // The casts make the arguments fit %u and %x whatever integer types the fields have. Even
        // with every number at its widest the text stays below 64 characters, so nothing is cut.
        snprintf(line, sizeof line, "%d %u %u %x%s;", i + 1, unsigned(p.first), unsigned(p.count),
                 unsigned(p.type), p.bootable ? " *" : "");
        out += line;
    }
    return out;
}

// The lines fed one by one; the table, or "error: " and the message.
std::string run(const Geometry& g, const std::vector<std::string>& lines)
{
    CylinderInput input(g);
    // Feeding stops at the first refused line, so finish() is not reached after an error.
    for (const std::string& line : lines)
        if (!input.addLine(line.c_str()))
            return std::string("error: ") + input.error();
    PartitionTable table;
    // The table is described only once finish() has succeeded. A failure here has the same form as
    // a refused line, so a row need not say which call refused.
    if (!input.finish(table))
        return std::string("error: ") + input.error();
    return describe(table);
}

// Heads and sectors keep Geometry's defaults. The expected numbers rest on 16 heads and 63
// sectors, which make a cylinder 1008 sectors.
Geometry disk(uint32_t cylinders)
{
    Geometry g;
    g.cylinders = cylinders;
    return g;
}

// A partition at cylinder 0 gives up the first track and starts at sector 63, so "0,130" becomes
// 63 and 130 * 1008 - 63 = 130977. Elsewhere the cylinders are simply multiplied: "5,5" is 5040
// and 5040.
TEST(CylinderInput, Layouts)
{
    struct Case {
        const char* what;
        uint32_t cylinders;
        // "0,0,0" uses up a slot and leaves it empty, while a blank line uses none. A start left
        // out follows the last partition that has a size: after "0,10" and "50,0", the line ",5"
        // starts at 10 * 1008 = 10080.
        std::vector<std::string> lines;
        // Holds describe()'s string or the whole error text. An overlong field is quoted cut
        // short: the 18-digit size appears as its first 11 characters.
        std::string table;
    } cases[] = {
        // The installer's own lines.
        {"one partition over 64 MiB", 130, {"0,130,83,*\n"}, "1 63 130977 83 *;"},
        {"two partitions over 600 MiB", 1219, {"0,21,83,*\n", "21,1198,83,*\n"}, "1 63 21105 83 *;2 21168 1207584 83 *;"},
        {"old entries blanked", 130, {"0,130,83,*\n", "0,0,0\n", "0,0,0\n", "0,0,0\n"}, "1 63 130977 83 *;"},
        {"the largest table", 4260880, {"0,11,83,*\n", "11,4260869,83,*\n"},
         "1 63 11025 83 *;2 11088 4294955952 83 *;"},
        // What else the old input form allows.
        {"empty slot kept", 130, {"0,10,83\n", "0,0,0\n", "20,10,83,*\n"}, "1 63 10017 83;3 20160 10080 83 *;"},
        {"defaults: after the last one, to the end", 130, {"0,10,83,*\n", ",,83\n"}, "1 63 10017 83 *;2 10080 120960 83;"},
        {"type 83 when none is given", 130, {"5,5\n"}, "1 5040 5040 83;"},
        {"hex types, either case", 130, {"0,1,c\n", "1,1,FD\n", "2,1,0b,-\n"}, "1 63 945 c;2 1008 1008 fd;3 2016 1008 b;"},
        {"blanks, tabs, CR and blank lines", 130, {" 0 , 10 ,\t83 , * \r\n", "\n", "  \n", "10,5\n"},
         "1 63 10017 83 *;2 10080 5040 83;"},
        {"a last line without its newline", 130, {"0,130,83,*"}, "1 63 130977 83 *;"},
        {"no lines: an empty table", 130, {}, ""},
        {"a slot emptied by size 0 takes no room", 130, {"0,10\n", "50,0,83,*\n", ",5\n"}, "1 63 10017 83;3 10080 5040 83;"},
        {"partitions out of order", 130, {"100,30\n", "0,100\n"}, "1 100800 30240 83;2 63 100737 83;"},
        {"touching partitions", 130, {"0,65\n", "65,65\n"}, "1 63 65457 83;2 65520 65520 83;"},
        // Refusals.
        {"beyond the disk", 130, {"0,131,83,*\n"}, "error: line 1: ends beyond the disk's 130 cylinders"},
        {"starts beyond the disk", 130, {"130,1\n"}, "error: line 1: starts beyond the disk's 130 cylinders"},
        {"no room for the default size", 130, {"0,130\n", ",,83\n"}, "error: line 2: starts beyond the disk's 130 cylinders"},
        {"five partitions", 130, {"0,1\n", "1,1\n", "2,1\n", "3,1\n", "4,1\n"}, "error: line 5: more than 4 partitions"},
        {"five lines, the fifth blank", 130, {"0,1\n", "1,1\n", "2,1\n", "3,1\n", "\n"}, "1 63 945 83;2 1008 1008 83;3 2016 1008 83;4 3024 1008 83;"},
        {"letters", 130, {"a,b,c\n"}, "error: line 1: bad start 'a'"},
        {"a hex size", 130, {"0,1a\n"}, "error: line 1: bad size '1a'"},
        {"a sign", 130, {"0,-5\n"}, "error: line 1: bad size '-5'"},
        {"a bad type", 130, {"0,5,8g\n"}, "error: line 1: bad type '8g'"},
        {"a type beyond a byte", 130, {"0,5,100\n"}, "error: line 1: type 100 is not one byte"},
        {"type 0 with a size", 130, {"0,5,0\n"}, "error: line 1: type 0 marks an empty slot"},
        {"a bad boot flag", 130, {"0,5,83,y\n"}, "error: line 1: bootable is '*' or '-', not 'y'"},
        {"five fields", 130, {"0,5,83,*,1\n"}, "error: line 1: more than 4 fields"},
        {"a number beyond 32 bits", 130, {"4294967296,1\n"}, "error: line 1: bad start '4294967296'"},
        {"a field too long", 130, {"0,000000000000000001\n"}, "error: line 1: bad size '00000000000'"},
        {"overlap", 130, {"0,20\n", "10,20\n"}, "error: partitions 1 and 2 overlap"},
        {"overlap after a blank line", 130, {"0,20\n", "", "19,1\n"}, "error: partitions 1 and 2 overlap"},
        {"overlap of slots 2 and 4", 130, {"0,10\n", "10,10\n", "50,10\n", "15,1\n"}, "error: partitions 2 and 4 overlap"},
        {"a disk with no cylinder", 0, {"0,,83\n"}, "error: line 1: starts beyond the disk's 0 cylinders"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since the rows share one EXPECT_EQ.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(disk(c.cylinders), c.lines), c.table);
    }
}

TEST(CylinderInput, OtherTranslations)
{
    // The first track is as long as the drive's sectors per track.
    Geometry g;
    g.heads = 5;
    g.sectors = 17;
    g.cylinders = 963;
    // A cylinder is 5 * 17 = 85 sectors. The first partition gets 8500 - 17 = 8483 sectors, the
    // second the rest up to 963 * 85 = 81855, which is 73355.
    EXPECT_EQ(run(g, {"0,100,83,*\n", ",,83\n"}), "1 17 8483 83 *;2 8500 73355 83;");
    // On one head cylinder 0 is the table's track and nothing else.
    g.heads = 1;
    // With one head a cylinder is a single track of 17 sectors, so taking off the table's track
    // leaves 17 - 17 = 0.
    EXPECT_EQ(run(g, {"0,1\n"}), "error: line 1: no room after the partition table");
    EXPECT_EQ(run(g, {"0,2\n"}), "1 17 17 83;");
    // 16 heads of 32 sectors: 2^32 sectors are exactly 2^23 cylinders, and
    // a partition over all of them ends on the table's last sector.
    g.heads = 16;
    g.sectors = 32;
    g.cylinders = 1u << 23;
    EXPECT_EQ(run(g, {"0,,83\n"}), "1 32 4294967264 83;");
    // The second partition ends at 512 + 4294966784 = 2^32, a sum that would wrap to 0 in 32 bits,
    // yet it must be accepted.
    EXPECT_EQ(run(g, {"0,1\n", ",,83\n"}), "1 32 480 83;2 512 4294966784 83;");
}

} // namespace
