#ifndef MKEXT2_DISK_WRITER_H
#define MKEXT2_DISK_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes a device front to back: contents and runs of zeros that follow
// one another are gathered into large writes. The first error sticks and
// is returned by finish().
class DiskWriter {
public:
    explicit DiskWriter(int fd, size_t bufferBytes = 1 << 20);

    void put(uint64_t offset, const void* data, size_t size);
    void zero(uint64_t offset, uint64_t size);
    // Writes what is gathered; 0 or an errno value.
    int finish();

private:
    void moveTo(uint64_t offset);
    uint8_t* room(size_t& size);
    void flush();

    int fd_;
    int error_ = 0;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    uint64_t start_ = 0;   // device offset of buffer_[0]
};

#endif
