/*
 * Creates a uniquely named directory and deletes its whole tree on destruction.
 */
#include "test_support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace test_support {

std::string TempDir::defaultParent()
{
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return base && *base ? base : "/tmp";
}

TempDir::TempDir(const std::string& parent)
{
    std::filesystem::create_directories(parent);
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    std::string pattern = parent + "/test.XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp " + pattern + ": " + strerror(errno));
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;   // a destructor has nobody to tell
    std::filesystem::remove_all(path_, ignored);
}

} // namespace test_support
