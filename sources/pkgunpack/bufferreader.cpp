#include "bufferreader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pkgformat/package_records.h>

namespace {

// Reads exactly n bytes; the end of the file or an error is BadFile.
void readExactly(int fd, unsigned char* buffer, uint32_t n)
{
    while (n > 0) {
        ssize_t got = ::read(fd, buffer, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw BadFile("BadFile");
        buffer += got;
        n -= uint32_t(got);
    }
}

} // namespace

// One descriptor serves for taking the tail, cutting the file and reading
// it afterwards, so the file read is the file that was cut even if its
// name is replaced meanwhile. Opened for writing when possible, since the
// cut needs it; a file that cannot be cut is read all the same.
BufferReader::BufferReader(const char* path, uint32_t tailSize) : GenericReader(streamMagic)
{
    // "-" means standard input elsewhere; this reader needs a file.
    if (strcmp(path, "-") == 0)
        throw BadFile("BadFile");
    bool writable = true;
    descriptor_.reset(::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!descriptor_) {
        writable = false;
        descriptor_.reset(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    }
    struct stat st;
    if (!descriptor_ || fstat(descriptor_.get(), &st) != 0)
        throw BadFile("BadFile");
    if (uint64_t(st.st_size) > UINT32_MAX)
        throw BadFile("BadFile");   // offsets are 32-bit
    uint32_t fileSize = uint32_t(st.st_size);

    bufferSize_ = tailSize < fileSize ? tailSize : fileSize;
    tailStart_ = fileSize - bufferSize_;
    tail_ = std::make_unique_for_overwrite<unsigned char[]>(bufferSize_ ? bufferSize_ : 1);

    if (lseek(descriptor_.get(), off_t(tailStart_), SEEK_SET) < 0)
        throw BadFile("BadFile");
    readExactly(descriptor_.get(), tail_.get(), bufferSize_);
    if (writable && ftruncate(descriptor_.get(), off_t(tailStart_)) != 0) {
        // a failed cut only costs space
    }
    if (lseek(descriptor_.get(), 0, SEEK_SET) < 0)
        throw BadFile("BadFile");
}

BufferReader::~BufferReader() = default;

void BufferReader::readFromFile(unsigned char* buffer, uint32_t n)
{
    readExactly(descriptor_.get(), buffer, n);
    position_ += n;
}

void BufferReader::readData(void* buffer, unsigned n)
{
    unsigned char* out = static_cast<unsigned char*>(buffer);
    if (position_ < tailStart_) {
        uint32_t k = uint32_t(tailStart_ - position_);
        if (k > n)
            k = n;
        readFromFile(out, k);
        out += k;
        n -= k;
    }
    if (n == 0)
        return;
    if (position_ + n > uint64_t(tailStart_) + bufferSize_)
        throw BadFile("BadFile");
    memcpy(out, tail_.get() + (position_ - tailStart_), n);
    position_ += n;
}

void BufferReader::seek(unsigned n)
{
    position_ += n;
    // Below the tail the descriptor follows; a seek into the tail leaves
    // it where it is, it is not used again.
    if (position_ < tailStart_ && lseek(descriptor_.get(), off_t(n), SEEK_CUR) < 0)
        throw BadFile("BadFile");
}
