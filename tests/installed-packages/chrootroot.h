#ifndef TESTS_PKGUNPACK_DB_CHROOTROOT_H
#define TESTS_PKGUNPACK_DB_CHROOTROOT_H

// A small root file system in which install scripts can really run: the
// host's /bin/bash with the libraries it loads, and the profile that
// every script sources.

#include <cstdio>
#include <optional>
#include <string>

#include "test_support/files.h"

inline bool copyFile(const std::string& from, const std::string& to, mode_t mode)
{
    std::optional<std::string> data = test_support::readFileIfAny(from);
    if (!data)
        return false;
    test_support::makeDirs(to.substr(0, to.rfind('/')));
    test_support::writeFile(to, *data, mode);
    return true;
}

// Copies /bin/bash into root/bin/bash, and each library that ldd names
// to the same path under root. Returns false if anything is missing.
inline bool installBash(const std::string& root)
{
    if (!copyFile("/bin/bash", root + "/bin/bash", 0755))
        return false;
    FILE* ldd = popen("ldd /bin/bash", "r");
    if (!ldd)
        return false;
    char line[512];
    bool complete = true;
    while (fgets(line, sizeof line, ldd)) {
        // "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x...)" or
        // "\t/lib64/ld-linux-x86-64.so.2 (0x...)"; the vdso has no file.
        std::string text = line;
        size_t arrow = text.find("=> ");
        size_t start = arrow != std::string::npos ? arrow + 3 : text.find('/');
        if (start == std::string::npos || start >= text.size() || text[start] != '/')
            continue;
        std::string path = text.substr(start, text.find(' ', start) - start);
        complete &= copyFile(path, root + path, 0755);
    }
    return pclose(ldd) == 0 && complete;
}

inline void installProfile(const std::string& root, const std::string& text)
{
    test_support::makeDirs(root + "/orba/lib/install");
    test_support::writeFile(root + "/orba/lib/install/profile.sh", text);
}

#endif
