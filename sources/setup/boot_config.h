#ifndef SETUP_BOOT_CONFIG_H
#define SETUP_BOOT_CONFIG_H

#include "disk_info.h"
#include "platform.h"

// The boot loader configuration and the file system table of the new
// system, below root, from the chosen disk alone. A file that cannot be
// written completely is a Failure: a half-written fstab does not boot.
void writeLiloConf(Platform& platform, const DiskInfo& disk, const char* root);
void writeFstab(Platform& platform, const DiskInfo& disk, const char* root);

#endif
