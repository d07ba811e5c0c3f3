#ifndef PKGFORMAT_PACKAGE_NAMES_H
#define PKGFORMAT_PACKAGE_NAMES_H

#include <cstddef>

// The names a package stream carries, and which of them the installer
// takes. The package builder applies the same rules, so that it never
// makes a package the installer refuses.

// Entry names longer than this do not fit the installer's 256-byte buffers.
constexpr unsigned maxNameLength = 255;

// An entry name that may be installed: relative, not empty, components
// separated by single "/", none of them "." or "..", no control
// characters (the files list is line-based), at most maxNameLength bytes.
bool isSafeName(const char* name);

// A package or dependency name becomes the directory var/pdb/NAME and a
// word of a deps line "NAME MAXIMUM": not empty, no "/", no blank or
// control character, and not beginning with "." (which also rules out
// "." and ".."; the database does not list such entries as packages).
bool isSafePackageName(const char* name);

// The name with bytes 0x00-0x1F and 0x7F shown as "?", so that a hostile
// name cannot break a line of the log or act on a terminal.
void printableName(const char* name, char* out, size_t size);

#endif
