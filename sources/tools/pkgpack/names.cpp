/*
 * Refuses package and entry names that the format or the installer cannot take, and escapes names
 * for messages. Both checks go from size to control characters to the library's own rule. Errors
 * quote the name through printable, so that a refused name cannot disturb the terminal.
 */
#include "names.h"

#include <cstdio>

#include "failure.h"
#include <pkgformat/package_names.h>

static bool holdsControlCharacter(const std::string& text)
{
    // Unsigned, since a signed char would make bytes from 0x80 up negative and refuse UTF-8 names.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

void checkPackageName(const std::string& name, const char* what)
{
    if (name.empty())
        throw PackError(std::string(what) + " is empty");
    if (name.size() > maxPackageName)
        throw PackError(std::string(what) + " '" + printable(name) + "' is longer than 16 characters");
    // Must come before isSafePackageName, which gets a C string and would see a name with a NUL
    // byte only up to that byte.
    if (holdsControlCharacter(name))
        throw PackError(std::string(what) + " '" + printable(name) +
                        "' holds a line break or another control character");
    if (!isSafePackageName(name.c_str()))
        throw PackError(std::string(what) + " '" + printable(name) +
                        "' is not usable as a database directory name (it holds '/' or a blank, "
                        "or begins with '.')");
}

void checkEntryName(const std::string& name)
{
    if (name.size() > maxEntryName)
        throw PackError(printable(name) + ": name of " + std::to_string(name.size()) +
                        " bytes is too long (at most 255)");
    if (holdsControlCharacter(name))
        throw PackError(printable(name) + ": name holds a line break or another control character");
    if (!isSafeName(name.c_str()))
        throw PackError("'" + printable(name) +
                        "': not a relative path (empty, '.' or '..' component, or a leading or trailing '/')");
}

std::string printable(const std::string& name)
{
    std::string shown;
    for (unsigned char c : name) {
        switch (c) {
        case '\\': shown += "\\\\"; break;
        case '\n': shown += "\\n"; break;
        case '\t': shown += "\\t"; break;
        case '\r': shown += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                // Backslash, three digits and the terminator: 0x1B becomes \033. The fixed width
                // keeps a digit that follows in the name apart from the code.
                char octal[5];
                snprintf(octal, sizeof octal, "\\%03o", c);
                shown += octal;
            } else {
                shown += char(c);
            }
        }
    }
    return shown;
}
