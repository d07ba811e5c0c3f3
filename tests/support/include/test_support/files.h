#ifndef TEST_SUPPORT_FILES_H
#define TEST_SUPPORT_FILES_H

// Small file helpers of the tests. Those that make something throw
// std::runtime_error when they cannot, so that a test never goes on over
// a tree it did not get.

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace test_support {

// The whole contents, or nothing when the file cannot be read.
std::optional<std::string> readFileIfAny(const std::string& path);

// The whole contents; a file that cannot be read reads as "<missing>", so
// that it never passes for an empty one.
std::string readFile(const std::string& path);

// Creates or replaces the file's contents and gives it exactly mode,
// whatever the creation mask.
void writeFile(const std::string& path, const std::string& data, mode_t mode = 0644);

// Whether the path names anything, a link itself included.
bool exists(const std::string& path);

// The permission bits of path itself (links not followed), or mode_t(-1)
// when there is nothing.
mode_t modeOf(const std::string& path);

// lstat of path; a test expectation fails when there is nothing.
struct stat lstatOf(const std::string& path);

// One directory with exactly mode; its parent must exist, it must not.
void makeDirectory(const std::string& path, mode_t mode = 0755);

// The directory and every missing one above it, as "mkdir -p".
void makeDirs(const std::string& path, mode_t mode = 0755);

// Modification and access time of path itself, links not followed.
void setTime(const std::string& path, time_t seconds);

// Names in a directory but "." and "..", sorted; none when it cannot be
// read.
std::vector<std::string> listDirectory(const std::string& path);

// Sets the creation mask for one test and restores it.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(umask(mask)) {}
    ~Umask() { umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

} // namespace test_support

#endif
