#ifndef TEST_SUPPORT_MEMORY_FILE_H
#define TEST_SUPPORT_MEMORY_FILE_H

#include <cstdio>
#include <string>

namespace test_support {

// A stdio stream in memory, seekable, whose bytes can be read back: to
// check exact output, or as the file a Writer patches its headers in.
class MemoryFile {
public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    FILE* file() { return file_; }
    // Everything written so far.
    std::string text();

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

} // namespace test_support

#endif
