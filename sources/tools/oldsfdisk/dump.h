// The table dump: the header and one line per slot in use, in sectors
// whatever unit was asked for, in the form util-linux's sfdisk prints and
// reads back ("DEV1 : start=          63, size=      130977, type=83,
// bootable"). Only the four primary slots: logical partitions inside an
// extended one are not followed.
#pragma once

#include <cstdint>
#include <cstdio>

// false, printing nothing, when the sector holds no partition table.
bool printDump(std::FILE* out, const char* device, const uint8_t* sector);

// "/dev/sda" and 1 give "/dev/sda1"; a name that ends in a digit takes a
// "p" before the number ("/dev/loop0p1"). Cut to the buffer.
void partitionName(char* out, size_t size, const char* device, int number);
