// The installer's table lines "start,size,type,bootable", counted in
// cylinders, one partition slot per line in order:
// - start empty: the cylinder after the previous partition (0 at first);
// - size empty: to the last whole cylinder; size 0 keeps the slot empty,
//   whatever follows ("0,0,0");
// - type in hex, 83 (Linux) when empty; bootable "*", or "-" or empty;
// - blanks anywhere are ignored, blank lines too.
// A partition on cylinder 0 starts on the second track: the first holds
// the partition table. Slots not given stay empty.
#pragma once

#include "geometry.h"
#include "mbr.h"

class CylinderInput {
public:
    explicit CylinderInput(const Geometry& geometry) : geometry_(geometry) {}

    // false when the line is refused; error() says why.
    bool addLine(const char* line);
    // The table of every line read, or false when partitions overlap.
    bool finish(PartitionTable& table);
    const char* error() const { return error_; }

private:
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Geometry geometry_;
    PartitionTable table_;
    int lines_ = 0;
    int slots_ = 0;
    uint32_t next_ = 0;     // cylinder after the last partition
    char error_[96] = "";
};
