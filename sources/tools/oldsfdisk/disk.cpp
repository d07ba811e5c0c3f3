/*
 * Keeps one descriptor for a disk or image file and does all reading, writing and kernel requests
 * through it. open has to succeed first, because the other methods rely on the fd_, block_ and
 * bytes_ it sets.
 */
#include "disk.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

Disk::~Disk()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool Disk::open(const char* path, bool forWriting)
{
    fd_ = ::open(path, (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    struct stat st;
    // On this and later failures the descriptor stays in fd_ for the destructor to close.
    if (fstat(fd_, &st) != 0)
        return false;
    block_ = S_ISBLK(st.st_mode);
    if (block_)
        return ioctl(fd_, BLKGETSIZE64, &bytes_) == 0;
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTBLK;
        return false;
    }
    bytes_ = uint64_t(st.st_size);
    return true;
}

Geometry Disk::geometry() const
{
    uint16_t identity[256];
    bool identified = block_ && ioctl(fd_, HDIO_GET_IDENTITY, identity) == 0;
    return ideGeometry(identified ? identity : nullptr, sectors());
}

bool Disk::readFirstSector(uint8_t* sector) const
{
    ssize_t got = pread(fd_, sector, 512, 0);
    if (got == 512)
        return true;
    // A short read sets no errno, so callers that print strerror need one; a failed pread keeps
    // its own.
    if (got >= 0)
        errno = EIO;
    return false;
}

bool Disk::writeFirstSector(const uint8_t* sector) const
{
    ssize_t put = pwrite(fd_, sector, 512, 0);
    if (put >= 0 && put != 512)
        errno = EIO;
    return put == 512 && fsync(fd_) == 0;
}

bool Disk::rereadTable() const
{
    return ioctl(fd_, BLKRRPART) == 0;
}
