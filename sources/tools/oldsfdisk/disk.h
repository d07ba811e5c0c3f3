// A disk as a block device or an image file: its size, the identity an
// IDE drive gives, its first sector, and asking the kernel to read its
// partition table again. Failures return false with errno set.
#pragma once

#include <cstdint>

#include "geometry.h"

class Disk {
public:
    Disk() = default;
    ~Disk();
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    // Block devices and regular files only (ENOTBLK for anything else).
    bool open(const char* path, bool forWriting);
    bool isBlockDevice() const { return block_; }
    uint64_t sectors() const { return bytes_ / 512; }
    // The drive's own translation when it answers HDIO_GET_IDENTITY (IDE,
    // and ATA disks through libata), else 16 heads and 63 sectors.
    Geometry geometry() const;

    bool readFirstSector(uint8_t* sector) const;
    // Written and flushed to the disk.
    bool writeFirstSector(const uint8_t* sector) const;
    // BLKRRPART: the kernel drops the old partitions and reads the new
    // table; it refuses (EBUSY) while a partition is in use.
    bool rereadTable() const;

private:
    int fd_ = -1;
    bool block_ = false;
    uint64_t bytes_ = 0;
};
