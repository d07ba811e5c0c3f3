/*
 * Gives file descriptors, FILE streams and directory handles a single owner that closes them, and
 * adds a write loop that copes with partial writes. UniqueFd takes a negative number as empty, so
 * the result of a failed open can be stored directly and tested as a bool.
 */
#ifndef PKGUNPACK_UNIQUE_FD_H
#define PKGUNPACK_UNIQUE_FD_H

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <unistd.h>

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // The caller takes over the duty to close the descriptor.
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // The held descriptor is closed first, so fd must not be that same one.
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Writes all n bytes, going on after short writes and interruptions;
// false on failure, with errno set.
inline bool writeAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        // A result of 0 also ends the loop, which might otherwise spin without progress.
        if (done <= 0)
            return false;
        p += done;
        n -= size_t(done);
    }
    return true;
}

#endif
