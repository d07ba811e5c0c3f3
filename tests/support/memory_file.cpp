/*
 * Collects what is written to a stdio stream in a growing memory buffer and copies it out as a
 * string.
 */
#include "test_support/memory_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace test_support {

MemoryFile::MemoryFile() : file_(open_memstream(&data_, &size_))
{
    if (!file_)
        throw std::runtime_error(std::string("open_memstream: ") + strerror(errno));
}

MemoryFile::~MemoryFile()
{
    fclose(file_);
    free(data_);
}

std::string MemoryFile::text()
{
    // data_ and size_ are only up to date after a flush.
    fflush(file_);
    return std::string(data_, size_);
}

} // namespace test_support
