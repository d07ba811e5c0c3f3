#ifndef SETUP_DISKS_H
#define SETUP_DISKS_H

#include "disk_info.h"
#include "installer.h"

// The disks as sfdisk lists them: slot i holds the i-th line of the
// geometry listing (empty when that line names no disk).
struct DiskTable {
    static constexpr int size = 4;
    DiskInfo slots[size];
};

// "IDE Primary master (disk C)" for /dev/hda and so on; other devices by
// their path.
const char* displayName(const DiskInfo& disk);

// Fills the table from "sfdisk -g"; false when the listing printed no line.
bool detectDisks(Platform& platform, DiskTable& table);

// Where a disk hangs: its ATA port (ata1 is the primary channel) and its
// device on that port (0 master, 1 slave).
struct AtaPosition {
    unsigned port;
    unsigned device;
};
// Reads the position from the sysfs path of a block device; false when
// the path shows no ATA port.
bool ataPosition(const char* devicePath, AtaPosition* position);

// "Looking for harddrives...": takes the primary master among the disks
// listed, or the listing's first disk when none hangs on an ATA port.
void findDisk(Installer& installer);

// Partitions, formats and mounts the chosen disk at "/mnt" and writes its
// boot loader configuration and file system table. Erases the disk.
void prepareDisk(Installer& installer);
void partitionDisk(Platform& platform, const DiskInfo& disk);
void formatDisk(Platform& platform, const DiskInfo& disk);
void mountTarget(Platform& platform, const DiskInfo& disk, const char* root);

#endif
