/*
 * Each TestDir makes a fresh directory of its own and removes it with all its contents when it
 * goes out of scope. The free functions read, write and look up files by full path, usually one
 * built with the directory's operator/.
 */
#ifndef TESTS_PKGUNPACK_TEST_DIR_H
#define TESTS_PKGUNPACK_TEST_DIR_H

// Temporary directories for the tests, made under the build tree, never
// under the machine's /tmp.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

class TestDir {
public:
    TestDir()
    {
        // mkdtemp creates only the last component, so its parent must exist first.
        std::filesystem::create_directories(TEST_WORK_DIR);
        std::string pattern = std::string(TEST_WORK_DIR) + "/t.XXXXXX";
        // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds
        // the real path.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp " + pattern);
        path_ = pattern;
    }
    ~TestDir()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time, while the other object still used it.
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

#endif
