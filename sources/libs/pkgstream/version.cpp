/*
 * Unpacks a version word byte by byte and formats it as text, leaving out a number of 0.
 */
#include "version.h"

#include <cstdio>

const char* versionString(unsigned int version)
{
    static char text[80];
    unsigned major = version >> 24 & 0xFF;
    unsigned minor = version >> 16 & 0xFF;
    unsigned kind = version >> 8 & 0xFF;
    unsigned number = version & 0xFF;

    // 0x02056603 has kind 0x66, 'f', and gives 2.5.3; with 0x62, 'b', in its place it gives
    // 2.5beta3.
    if (kind == 'f') {
        if (number)
            snprintf(text, sizeof text, "%u.%u.%u", major, minor, number);
        else
            snprintf(text, sizeof text, "%u.%u", major, minor);
        return text;
    }
    const char* suffix = kind == 'a' ? "alpha" : kind == 'b' ? "beta" : kind == 'c' ? "rc" : "";
    if (number)
        snprintf(text, sizeof text, "%u.%u%s%u", major, minor, suffix, number);
    else
        snprintf(text, sizeof text, "%u.%u%s", major, minor, suffix);
    return text;
}
