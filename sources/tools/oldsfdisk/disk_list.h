// Which of the kernel's block devices the geometry listing shows: whole
// IDE, SCSI/SATA and virtio disks ("hda", "sda", "vdb", "sdaa"), in the
// kernel's order. Their partitions are the name and a number, as the
// installer names them. CD-ROMs, floppies, RAM disks, loop devices and
// partitions are left out.
#pragma once

#include <cstddef>

bool isListedDisk(const char* name);

// From a line of /proc/partitions ("   8        0   67108864 sda"): the
// device name when it is a listed disk, else false (the header too).
bool listedDiskOfLine(const char* line, char* name, size_t size);
