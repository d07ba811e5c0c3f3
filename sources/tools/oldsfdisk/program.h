// sfdisk for the boot floppy's RAM disk: exactly the installer's command
// lines, anything else is a usage error (status 1).
//   sfdisk -g [DEVICE...]   geometry of the given devices, or of every
//                           listed disk of the kernel (disk_list.h)
//   sfdisk -d -uC DEVICE    the table dump (dump.h), in sectors
//   sfdisk -q -uC DEVICE    writes the table from the lines on standard
//                           input (cylinder_input.h), then has the kernel
//                           read it again
// The status is 0 when everything asked was done, 1 otherwise; a table the
// kernel could not take up is still written (status 1, and a reboot makes
// it current).
#pragma once

#include <cstdio>

struct SystemPaths {
    const char* partitions = "/proc/partitions";
    const char* devices = "/dev";
};

int runSfdisk(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err, const SystemPaths& paths);

// The program on the standard streams and the running system: the entry
// point of the stand-alone program and of a multi-call one.
int sfdiskMain(int argc, char** argv);
