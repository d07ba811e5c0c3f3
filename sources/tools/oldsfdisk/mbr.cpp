/*
 * Reads and writes the partition entries inside a 512-byte first sector held by the caller.
 * Nothing here touches a disk, and the readers do not check the signature, so hasTableSignature
 * has to be asked first.
 */
#include "mbr.h"

#include <cstring>
#include <pkgstream/bytes.h>

static constexpr size_t entriesAt = 446;
static constexpr size_t entryBytes = 16;

static const uint8_t* entry(const uint8_t* sector, int slot)
{
    return sector + entriesAt + entryBytes * size_t(slot);
}

bool hasTableSignature(const uint8_t* sector)
{
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

bool slotInUse(const uint8_t* sector, int slot)
{
    const uint8_t* e = entry(sector, slot);
    // An entry with a sector count of 0 still counts as in use if another byte is set.
    for (size_t i = 0; i < entryBytes; i++)
        if (e[i])
            return true;
    return false;
}

Partition readSlot(const uint8_t* sector, int slot)
{
    const uint8_t* e = entry(sector, slot);
    Partition p;
    p.bootable = e[0] == 0x80;
    p.type = e[4];
    p.first = get32(e + 8);
    p.count = get32(e + 12);
    return p;
}

uint32_t diskIdentifier(const uint8_t* sector)
{
    return get32(sector + 440);
}

void writeTable(uint8_t* sector, const PartitionTable& table, const Geometry& geometry)
{
    for (int slot = 0; slot < tableSlots; slot++) {
        const Partition& p = table.slots[slot];
        uint8_t* e = sector + entriesAt + entryBytes * size_t(slot);
        // Clearing first leaves nothing of the old entry behind, also in a slot that stays empty.
        memset(e, 0, entryBytes);
        if (p.count == 0)
            continue;
        e[0] = p.bootable ? 0x80 : 0;
        chsBytes(geometry, p.first, e + 1);
        e[4] = p.type;
        // The end field names the last sector inside the partition, hence the - 1.
        chsBytes(geometry, p.first + p.count - 1, e + 5);
        put32(e + 8, p.first);
        put32(e + 12, p.count);
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
}
