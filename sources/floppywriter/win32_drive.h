// The drive calls of FloppyDevice on Win32, forwarded one to one.
#pragma once

#include "drive_api.h"

// Has no data members, so one object can serve several devices.
class Win32Drive final : public DriveApi {
public:
    unsigned long platformId() override;
    Handle open(const char *path) override;
    unsigned long seek(Handle handle, unsigned long offset) override;
    bool write(Handle handle, const void *data, unsigned long size, unsigned long *moved) override;
    // A true result does not mean that size bytes arrived: compare moved with size.
    bool read(Handle handle, void *data, unsigned long size, unsigned long *moved) override;
    // size covers both directions, so block must hold the larger of request and reply.
    bool control(Handle handle, unsigned long code, void *block, unsigned long size,
                 unsigned long *returned) override;
    void close(Handle handle) override;
    std::uint32_t address(const void *memory) override;
};
