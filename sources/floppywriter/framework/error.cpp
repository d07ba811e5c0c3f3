/*
 * Builds the message at construction, so an Error must be created before another system call
 * replaces the last error code.
 */
#include "error.h"

#include "system_error.h"

#include <cstdio>

Error::Error(const char *text) : message_(text)
{
    unsigned long code = lastError();
    char line[32];
    std::snprintf(line, sizeof line, "Error code: %ld", static_cast<long>(code));
    message_ += ": ";
    message_ += systemMessage(code);
    message_ += line;
}

unsigned long Error::lastError() const
{
    return systemLastError();
}
