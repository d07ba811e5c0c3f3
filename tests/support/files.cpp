/*
 * Wraps the POSIX file calls the tests need. Functions that create or change something pass each
 * result through check, which throws with the errno text, while those that only look report
 * failure in their return value or as a test expectation. Descriptor closes the file on every way
 * out, a throw included.
 */
#include "test_support/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include <gtest/gtest.h>

namespace test_support {

namespace {

// Call it straight after the system call, as the message is taken from errno.
void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + strerror(errno));
}

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::optional<std::string> readFileIfAny(const std::string& path)
{
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd.get(), buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    // An error halfway drops what was read, so a partial text is never returned.
    if (n < 0)
        return std::nullopt;
    return text;
}

std::string readFile(const std::string& path)
{
    return readFileIfAny(path).value_or("<missing>");
}

void writeFile(const std::string& path, const std::string& data, mode_t mode)
{
    Descriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    check(fd.get() >= 0, "open " + path);
    // write may take fewer bytes than asked, so the loop goes on from done; a result of 0 counts
    // as failure and cannot spin.
    for (size_t done = 0; done < data.size();) {
        ssize_t n = write(fd.get(), data.data() + done, data.size() - done);
        check(n > 0, "write " + path);
        done += size_t(n);
    }
    // open applies the mask and ignores mode for an existing file. With mask 022, 0666 would
    // become 0644 without this.
    check(fchmod(fd.get(), mode) == 0, "chmod " + path);
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return mode_t(-1);
    // Drops the file type but keeps the set-id and sticky bits: 0100644 gives 0644.
    return st.st_mode & 07777;
}

struct stat lstatOf(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

void makeDirectory(const std::string& path, mode_t mode)
{
    check(mkdir(path.c_str(), mode) == 0, "mkdir " + path);
    check(chmod(path.c_str(), mode) == 0, "chmod " + path);
}

void makeDirs(const std::string& path, mode_t mode)
{
    // Searching from 1 skips a leading slash: "/a/b" makes "/a", then "/a/b" when no slash is
    // left.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        check(mkdir(level.c_str(), mode) == 0 || errno == EEXIST, "mkdir " + level);
        if (slash == std::string::npos)
            break;
    }
}

void setTime(const std::string& path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    check(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat " + path);
}

std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    // readdir promises no order, so sorting makes results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace test_support
