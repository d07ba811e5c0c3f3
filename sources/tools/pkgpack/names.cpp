#include "names.h"

#include <cstdio>

#include "failure.h"

static bool holdsControlCharacter(const std::string& text)
{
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
    if (holdsControlCharacter(name))
        throw PackError(std::string(what) + " '" + printable(name) +
                        "' holds a line break or another control character");
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        throw PackError(std::string(what) + " '" + printable(name) +
                        "' is not usable as a directory name (it holds '/' or is '.' or '..')");
}

void checkEntryName(const std::string& name)
{
    if (name.size() > maxEntryName)
        throw PackError(printable(name) + ": name of " + std::to_string(name.size()) +
                        " bytes is too long (at most 255)");
    if (holdsControlCharacter(name))
        throw PackError(printable(name) + ": name holds a line break or another control character");
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string component = name.substr(start, slash - start);
        if (component.empty() || component == "." || component == "..")
            throw PackError("'" + printable(name) +
                            "': not a relative path (empty, '.' or '..' component, or a leading or trailing '/')");
        if (slash == std::string::npos)
            return;
        start = slash + 1;
    }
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
