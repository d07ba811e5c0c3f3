/*
 * Wraps the thread's last error code and its message text.
 */
#include "system_error.h"

#include <windows.h>

unsigned long systemLastError()
{
    return GetLastError();
}

std::string systemMessage(unsigned long code)
{
    char text[100];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  code, 0, text, sizeof text, nullptr);
    // On failure length is 0, which gives an empty string; a message too long for text is such a
    // failure.
    return std::string(text, length);
}

void setSystemLastError(unsigned long code)
{
    SetLastError(code);
}
