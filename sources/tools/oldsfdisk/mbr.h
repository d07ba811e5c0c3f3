// The partition table in a disk's first sector: four 16-byte entries at
// byte 446 and the signature 0x55 0xAA at 510. Bytes 0-445 (boot code and
// disk identifier) are the boot loader's and are never changed here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry.h"

constexpr size_t sectorBytes = 512;
constexpr int tableSlots = 4;

struct Partition {
    bool bootable = false;
    uint8_t type = 0;
    uint32_t first = 0;     // sector
    uint32_t count = 0;     // sectors; 0 leaves the slot empty
};

struct PartitionTable {
    Partition slots[tableSlots];
};

// Whether the sector ends with the signature of a partition table.
bool hasTableSignature(const uint8_t* sector);
// Whether slot i holds anything at all (an entry of 16 zero bytes is free).
bool slotInUse(const uint8_t* sector, int slot);
Partition readSlot(const uint8_t* sector, int slot);
uint32_t diskIdentifier(const uint8_t* sector);

// Writes the four entries and the signature; an empty slot becomes 16 zero
// bytes. The CHS fields follow the geometry.
void writeTable(uint8_t* sector, const PartitionTable& table, const Geometry& geometry);
