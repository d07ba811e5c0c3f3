/*
 * Ties the closing of POSIX and stdio handles to scope, so that an early return or an exception
 * releases them too. An empty owner holds -1 or null and closes nothing. Descriptors and stdio
 * streams can be moved between owners, directory streams cannot, and none can be copied; get()
 * only lends the handle.
 */
#ifndef POSIXHANDLES_POSIX_HANDLES_H
#define POSIXHANDLES_POSIX_HANDLES_H

#include <cstdio>
#include <dirent.h>
#include <unistd.h>
#include <utility>

// Owners of a descriptor, a directory stream and a stdio stream: each
// closes what it holds when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    ~FileDescriptor() { if (fd_ >= 0) ::close(fd_); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        // The handle held before goes to other and is closed when other is destroyed, not here.
        std::swap(fd_, other.fd_);
        return *this;
    }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // The caller must close the descriptor from here on; the destructor then finds -1.
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

class DirectoryStream {
public:
    explicit DirectoryStream(DIR* dir = nullptr) noexcept : dir_(dir) {}
    ~DirectoryStream() { if (dir_) closedir(dir_); }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;

    DIR* get() const noexcept { return dir_; }
    explicit operator bool() const noexcept { return dir_ != nullptr; }

private:
    DIR* dir_;
};

class StdioFile {
public:
    explicit StdioFile(FILE* file = nullptr) noexcept : file_(file) {}
    ~StdioFile() { if (file_) fclose(file_); }
    StdioFile(StdioFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    StdioFile& operator=(StdioFile&& other) noexcept
    {
        std::swap(file_, other.file_);
        return *this;
    }

    FILE* get() const noexcept { return file_; }
    explicit operator bool() const noexcept { return file_ != nullptr; }
    // Closes now and reports whether everything buffered reached the file.
    bool close() noexcept
    {
        // Needs a held stream. The member is emptied first because fclose ends the stream even
        // when it fails, and the destructor must not close it again.
        bool ok = fclose(std::exchange(file_, nullptr)) == 0;
        return ok;
    }

private:
    FILE* file_;
};

#endif
