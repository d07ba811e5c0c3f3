/*
 * Turns text lines counted in cylinders into a four-slot partition table counted in sectors. Each
 * addLine call checks one line and fills the next slot; finish then compares the slots with each
 * other and hands the table out only if none overlap. The default start passes from line to line
 * in next_, so the order of the lines matters. A refusal leaves its text in error_, which no later
 * success clears, so the caller has to stop at the first one.
 */
#include "cylinder_input.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int fieldCount = 4;

// A field of a line, blanks removed.
struct Field {
    char text[12];
    bool tooLong;
    bool empty() const { return text[0] == '\0'; }
};

// Splits the line at its commas; false when it has more than four fields.
bool splitFields(const char* line, Field fields[fieldCount])
{
    int n = 0;
    size_t length = 0;
    // The zeroes also terminate each text, since the loop below writes no terminator.
    memset(fields, 0, sizeof(Field) * fieldCount);
    for (const char* c = line; *c; c++) {
        if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n')
            continue;
        if (*c == ',') {
            // A fourth comma would open a fifth field, past the end of the array.
            if (++n == fieldCount)
                return false;
            length = 0;
        } else if (length + 1 < sizeof fields[n].text) {
            fields[n].text[length++] = *c;
        } else {
            // The kept text is cut, so the flag makes the callers refuse it instead of using its
            // first 11 characters.
            fields[n].tooLong = true;
        }
    }
    return true;
}

bool isBlank(const char* line)
{
    return line[strspn(line, " \t\r\n")] == '\0';
}

// Digits of the base only, no sign, below 2^32.
bool parseNumber(const Field& field, unsigned base, uint32_t& value)
{
    if (field.tooLong || field.empty())
        return false;
    uint64_t v = 0;
    for (const char* c = field.text; *c; c++) {
        unsigned digit;
        if (*c >= '0' && *c <= '9')
            digit = unsigned(*c - '0');
        else if (*c >= 'a' && *c <= 'f')
            digit = unsigned(*c - 'a' + 10);
        else if (*c >= 'A' && *c <= 'F')
            digit = unsigned(*c - 'A' + 10);
        else
            return false;
        if (digit >= base)
            return false;
        v = v * base + digit;
        // Checked after each digit: v is below 2^32 before the step, so v * 16 + 15 cannot
        // overflow 64 bits.
        if (v > UINT32_MAX)
            return false;
    }
    value = uint32_t(v);
    return true;
}

} // namespace

bool CylinderInput::fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(error_, sizeof error_, format, args);
    va_end(args);
    return false;
}

bool CylinderInput::addLine(const char* line)
{
    lines_++;
    if (isBlank(line))
        return true;
    if (slots_ == tableSlots)
        return fail("line %d: more than %d partitions", lines_, tableSlots);
    // The slot is taken even when the line leaves it empty, so "0,0,0" first puts the next line in
    // slot 2.
    int slot = slots_++;
    Field f[fieldCount];
    if (!splitFields(line, f))
        return fail("line %d: more than %d fields", lines_, fieldCount);

    uint32_t start = next_, size = 0, type = 0x83;
    if (!f[0].empty() && !parseNumber(f[0], 10, start))
        return fail("line %d: bad start '%s'", lines_, f[0].text);
    if (!f[1].empty() && !parseNumber(f[1], 10, size))
        return fail("line %d: bad size '%s'", lines_, f[1].text);
    if (!f[2].empty() && !parseNumber(f[2], 16, type))
        return fail("line %d: bad type '%s'", lines_, f[2].text);
    if (type > 0xff)
        return fail("line %d: type %x is not one byte", lines_, type);
    bool bootable = strcmp(f[3].text, "*") == 0;
    if (f[3].tooLong || (!bootable && !f[3].empty() && strcmp(f[3].text, "-") != 0))
        return fail("line %d: bootable is '*' or '-', not '%s'", lines_, f[3].text);

    // Returning before the range and type checks lets "0,0,0" pass with its type 0, and next_
    // stays where it was.
    if (!f[1].empty() && size == 0)
        return true;    // an empty slot
    // Also catches an empty start after a partition that filled the disk, and keeps the
    // subtraction below from wrapping.
    if (start >= geometry_.cylinders)
        return fail("line %d: starts beyond the disk's %u cylinders", lines_, geometry_.cylinders);
    if (f[1].empty())
        size = geometry_.cylinders - start;
    // Added in 64 bits: start 1 with size 4294967295 would wrap to 0 in 32.
    if (uint64_t(start) + size > geometry_.cylinders)
        return fail("line %d: ends beyond the disk's %u cylinders", lines_, geometry_.cylinders);
    if (type == 0)
        return fail("line %d: type 0 marks an empty slot", lines_);

    Partition& p = table_.slots[slot];
    p.bootable = bootable;
    p.type = uint8_t(type);
    p.first = start * geometry_.cylinderSectors();
    p.count = size * geometry_.cylinderSectors();
    // With 16 heads and 63 sectors, "0,10" gives first 63 and count 10080 - 63 = 10017.
    if (start == 0) {
        p.first = geometry_.sectors;
        p.count -= geometry_.sectors;
    }
    if (p.count == 0)   // a one-head disk: cylinder 0 is the table's track
        return fail("line %d: no room after the partition table", lines_);
    next_ = start + size;
    return true;
}

bool CylinderInput::finish(PartitionTable& table)
{
    for (int i = 0; i < tableSlots; i++) {
        const Partition& a = table_.slots[i];
        for (int j = i + 1; j < tableSlots && a.count; j++) {
            const Partition& b = table_.slots[j];
            // Ends are exclusive, so partitions that only touch do not overlap; 64 bits because an
            // end can be 2^32 itself.
            if (b.count && a.first < uint64_t(b.first) + b.count && b.first < uint64_t(a.first) + a.count)
                return fail("partitions %d and %d overlap", i + 1, j + 1);
        }
    }
    table = table_;
    return true;
}
