/*
 * Gathers adjoining writes in one buffer and passes them on with pwrite. put() and zero() first
 * call moveTo(), which flushes when the offset does not continue the gathered run, and then fill
 * the space room() hands them piece by piece. finish() must be called at the end, as nothing else
 * writes the remainder.
 */
#include "disk_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64: disks beyond 2 GiB");

// The buffer size must be above zero, since the loops in put() and zero() advance by what fits.
DiskWriter::DiskWriter(int fd, size_t bufferBytes) : fd_(fd), buffer_(bufferBytes) {}

void DiskWriter::put(uint64_t offset, const void* data, size_t size)
{
    moveTo(offset);
    const uint8_t* from = static_cast<const uint8_t*>(data);
    while (size > 0) {
        size_t n = size;
        uint8_t* to = room(n);
        memcpy(to, from, n);
        from += n;
        size -= n;
    }
}

void DiskWriter::zero(uint64_t offset, uint64_t size)
{
    moveTo(offset);
    while (size > 0) {
        size_t n = size < buffer_.size() ? size_t(size) : buffer_.size();
        uint8_t* to = room(n);
        memset(to, 0, n);
        size -= n;
    }
}

int DiskWriter::finish()
{
    flush();
    return error_;
}

void DiskWriter::moveTo(uint64_t offset)
{
    if (offset != start_ + used_) {
        flush();
        start_ = offset;
    }
}

// Space for up to size more bytes at the end of the buffer; size becomes
// what fits.
uint8_t* DiskWriter::room(size_t& size)
{
    if (used_ == buffer_.size())
        flush();
    if (size > buffer_.size() - used_)
        size = buffer_.size() - used_;
    uint8_t* at = buffer_.data() + used_;
    used_ += size;
    return at;
}

void DiskWriter::flush()
{
    size_t done = 0;
    while (done < used_ && error_ == 0) {
        ssize_t n = pwrite(fd_, buffer_.data() + done, used_ - done, off_t(start_ + done));
        if (n > 0)
            done += size_t(n);
        else if (n == 0)
            error_ = ENOSPC;
        else if (errno != EINTR)
            error_ = errno;
    }
    // Also done after an error: the bytes are dropped and later calls run through without writing.
    start_ += used_;
    used_ = 0;
}
