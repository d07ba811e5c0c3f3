#ifndef SETUP_DISK_INFO_H
#define SETUP_DISK_INFO_H

#include <cstdint>

// One disk as sfdisk's geometry listing names it. The layout flags follow
// from the geometry when it is set and never change afterwards.
class DiskInfo {
public:
    DiskInfo() = default;
    // name is cut to 31 characters.
    DiskInfo(const char* name, uint32_t cylinders, uint32_t bytesPerCylinder);

    bool empty() const { return name_[0] == '\0'; }
    const char* name() const { return name_; }
    uint32_t cylinders() const { return cylinders_; }
    uint32_t bytesPerCylinder() const { return bytesPerCylinder_; }
    // A boot partition and a root partition (more than 1023 cylinders).
    bool twoPartitions() const { return twoPartitions_; }
    // The root file system gets a journal (more than 40 MiB).
    bool journal() const { return journal_; }

private:
    char name_[32] = "";
    uint32_t cylinders_ = 0;
    uint32_t bytesPerCylinder_ = 0;
    bool twoPartitions_ = false;
    bool journal_ = false;
};

#endif
