/*
 * Checks names byte by byte, or makes them printable, without keeping state; every name must be
 * NUL-terminated.
 */
#include "package_names.h"

#include <cstring>

// The unsigned parameter keeps bytes from 0x80 up, as in UTF-8, from counting as negative and so
// as control characters.
static bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

bool isSafeName(const char* name)
{
    size_t length = strlen(name);
    if (length == 0 || length > maxNameLength || name[0] == '/')
        return false;
    const char* component = name;
    for (const char* p = name;; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\0') {
            size_t n = size_t(p - component);
            // An empty component means a doubled or trailing slash: "a//b" and "a/" are refused,
            // while "a/..b" passes.
            if (n == 0 || (n == 1 && component[0] == '.') ||
                (n == 2 && component[0] == '.' && component[1] == '.'))
                return false;
            if (c == '\0')
                return true;
            component = p + 1;
        } else if (isControl(c)) {
            return false;
        }
    }
}

bool isSafePackageName(const char* name)
{
    if (name[0] == '\0' || name[0] == '.')
        return false;
    for (const char* p = name; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == ' ' || isControl(c))
            return false;
    }
    return true;
}

void printableName(const char* name, char* out, size_t size)
{
    size_t i = 0;
    // One byte is reserved for the NUL, so size 8 keeps at most 7 characters; size must be at
    // least 1.
    for (; name[i] != '\0' && i + 1 < size; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        out[i] = isControl(c) ? '?' : char(c);
    }
    out[i] = '\0';
}
