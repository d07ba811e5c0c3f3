/*
 * Accepts a block device or a regular file, opens it read-write and reports its size, from the
 * BLKGETSIZE64 ioctl or from stat. If the size query fails, the descriptor is closed again and fd
 * becomes -1.
 */
#include "device.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64: disks beyond 2 GiB");

int openDevice(const char* path, int& fd, uint64_t& bytes)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno;
    const bool block = S_ISBLK(st.st_mode);
    if (!block && !S_ISREG(st.st_mode))
        return ENOTBLK;
    fd = open(path, O_RDWR | O_CLOEXEC | (block ? O_EXCL : 0));
    if (fd < 0)
        return errno;
    int error = 0;
    if (!block)
        bytes = uint64_t(st.st_size);
    else if (ioctl(fd, BLKGETSIZE64, &bytes) != 0)
        error = errno;
    if (error != 0) {
        close(fd);
        fd = -1;
    }
    return error;
}
