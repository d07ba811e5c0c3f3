/*
 * Forwards drive calls to Win32 file functions and keeps no state between them. The caller owns
 * the handle that open returns and must hand it to close.
 */
#include "win32_drive.h"

#include <windows.h>

unsigned long Win32Drive::platformId()
{
#ifdef _WIN64
    // 64-bit Windows is of the NT family only: the DOS layer's services
    // and their 32-bit blocks are never used by this build.
    return VER_PLATFORM_WIN32_NT;
#else
    OSVERSIONINFOA version{};
    // The system reads this size to tell which structure it was given, so it must be set before
    // the call.
    version.dwOSVersionInfoSize = sizeof version;  // 148
    GetVersionExA(&version);
    return version.dwPlatformId;
#endif
}

DriveApi::Handle Win32Drive::open(const char *path)
{
    // Share mode 0 makes the open fail while the drive is held open elsewhere. Failure comes back
    // as INVALID_HANDLE_VALUE, not as null.
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_WRITE_THROUGH, nullptr);
}

unsigned long Win32Drive::seek(Handle handle, unsigned long offset)
{
    return SetFilePointer(handle, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
}

bool Win32Drive::write(Handle handle, const void *data, unsigned long size, unsigned long *moved)
{
    return WriteFile(handle, data, size, moved, nullptr);
}

bool Win32Drive::read(Handle handle, void *data, unsigned long size, unsigned long *moved)
{
    return ReadFile(handle, data, size, moved, nullptr);
}

bool Win32Drive::control(Handle handle, unsigned long code, void *block, unsigned long size,
                         unsigned long *returned)
{
    // The reply overwrites the request, since both use the same block.
    return DeviceIoControl(handle, code, block, size, block, size, returned, nullptr);
}

void Win32Drive::close(Handle handle)
{
    CloseHandle(handle);
}

std::uint32_t Win32Drive::address(const void *memory)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(memory));
}
