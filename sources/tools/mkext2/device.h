#ifndef MKEXT2_DEVICE_H
#define MKEXT2_DEVICE_H

#include <cstdint>

// Opens what is to be formatted for writing: a block device, opened
// exclusively so that a mounted one is refused, or a regular file (an
// image). Returns 0 or an errno value (ENOTBLK for anything else).
int openDevice(const char* path, int& fd, uint64_t& bytes);

#endif
