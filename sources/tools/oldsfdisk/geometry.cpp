/*
 * Chooses a disk's heads, sectors and cylinders, and converts sector numbers to the packed CHS
 * form of a table entry.
 */
#include "geometry.h"

static bool usable(uint32_t heads, uint32_t sectors)
{
    return heads >= 1 && heads <= 16 && sectors >= 1 && sectors <= 63;
}

Geometry ideGeometry(const uint16_t* identity, uint64_t diskSectors)
{
    Geometry g;
    if (identity) {
        // Bit 0 of word 53 says whether the current translation words are valid.
        bool currentValid = identity[53] & 1;
        if (currentValid && usable(identity[55], identity[56])) {
            g.heads = identity[55];
            g.sectors = identity[56];
        } else if (usable(identity[3], identity[6])) {
            g.heads = identity[3];
            g.sectors = identity[6];
        }
    }
    uint64_t reach = diskSectors < tableSectorLimit ? diskSectors : tableSectorLimit;
    g.cylinders = uint32_t(reach / g.cylinderSectors());
    return g;
}

void chsBytes(const Geometry& g, uint32_t lba, uint8_t out[3])
{
    uint32_t cylinder = lba / g.cylinderSectors();
    uint32_t head = lba / g.sectors % g.heads;
    // Sectors count from 1: on 16 heads and 63 sectors, lba 63 is cylinder 0, head 1, sector 1.
    uint32_t sector = lba % g.sectors + 1;
    if (cylinder > 1023) {
        cylinder = 1023;
        head = g.heads - 1;
        sector = g.sectors;
    }
    out[0] = uint8_t(head);
    // Cylinder 1023 with sector 63 gives 63 | 3 << 6 = 255.
    out[1] = uint8_t(sector | (cylinder >> 8) << 6);
    out[2] = uint8_t(cylinder);
}
