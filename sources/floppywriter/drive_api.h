// The system calls that FloppyDevice makes, one to one: the Win32 form
// forwards each to the function of the same name; tests put a drive of
// their own behind it. Nothing here decides.
#pragma once

#include <cstdint>

class DriveApi {
public:
    using Handle = void *;
    static Handle invalidHandle() { return reinterpret_cast<Handle>(-1); }

    virtual ~DriveApi() = default;
    // GetVersionExA: the platform id (2 for the NT family).
    virtual unsigned long platformId() = 0;
    // CreateFileA for reading and writing, exclusive, write-through, of an
    // existing device; invalidHandle() on failure.
    virtual Handle open(const char *path) = 0;
    // SetFilePointer from the start, low 32 bits only; 0xFFFFFFFF on failure.
    virtual unsigned long seek(Handle handle, unsigned long offset) = 0;
    virtual bool write(Handle handle, const void *data, unsigned long size, unsigned long *moved) = 0;
    virtual bool read(Handle handle, void *data, unsigned long size, unsigned long *moved) = 0;
    // DeviceIoControl with one block as input and output.
    virtual bool control(Handle handle, unsigned long code, void *block, unsigned long size,
                         unsigned long *returned) = 0;
    virtual void close(Handle handle) = 0;
    // The address of our memory as the DOS layer of the 9x family sees it.
    virtual std::uint32_t address(const void *memory) = 0;
};
