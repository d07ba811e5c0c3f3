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
// "Looking for harddrives...": takes the first disk of the listing.
void findDisk(Installer& installer);

// Partitions, formats and mounts the chosen disk at "/mnt" and writes its
// boot loader configuration and file system table. Erases the disk.
void prepareDisk(Installer& installer);
void partitionDisk(Platform& platform, const DiskInfo& disk);
void formatDisk(Platform& platform, const DiskInfo& disk);
void mountTarget(Platform& platform, const DiskInfo& disk, const char* root);

#endif
