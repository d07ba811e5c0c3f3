// The disk geometry in the old IDE driver's terms: heads and sectors per
// track as the drive reports them, as many whole cylinders as fit.
#pragma once

#include <cstdint>

// A partition table entry holds 32-bit sector numbers: the table reaches
// the first 2^32 sectors (2 TiB) of a larger disk and no further.
constexpr uint64_t tableSectorLimit = uint64_t(1) << 32;

struct Geometry {
    uint32_t heads = 16;
    uint32_t sectors = 63;      // per track
    uint32_t cylinders = 0;     // whole cylinders below tableSectorLimit

    uint32_t cylinderSectors() const { return heads * sectors; }
    uint64_t usableSectors() const { return uint64_t(cylinders) * cylinderSectors(); }
};

// The geometry of a disk of diskSectors 512-byte sectors. identity holds
// the 256 words the drive answers to IDENTIFY DEVICE, or is null when the
// disk gave none (a SCSI disk, an image file): then 16 heads, 63 sectors.
// The current translation (words 54-56) wins over the default one (words
// 1, 3, 6); a translation outside 1-16 heads, 1-63 sectors is ignored.
Geometry ideGeometry(const uint16_t* identity, uint64_t diskSectors);

// The three CHS bytes of an entry (head, sector with the cylinder's high
// bits, cylinder's low byte) for sector lba. Beyond cylinder 1023 they
// saturate at the last sector of cylinder 1023 (1023/15/63 on 16 heads):
// fdisk checks every field against the disk's own heads and sectors.
void chsBytes(const Geometry& geometry, uint32_t lba, uint8_t out[3]);
