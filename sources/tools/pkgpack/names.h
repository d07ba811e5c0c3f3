#ifndef PKGPACK_NAMES_H
#define PKGPACK_NAMES_H

#include <cstddef>
#include <string>

// Limits of the package format and of the installer's buffers.
constexpr size_t maxPackageName = 16;   // char[16], no terminator needed
constexpr size_t maxEntryName = 255;    // the installer's 256-byte buffers
constexpr size_t maxLinkTarget = 255;

// Package and dependency names fill 16-byte fields and become directory
// names of the installed system's package database (var/pdb/NAME): the
// installer's rule for them applies (no "/", no blank, no leading ".").
// what says which name it is ("package name", "dependency name").
void checkPackageName(const std::string& name, const char* what);

// Entry names are "/"-separated paths relative to the installed system's
// root, shorter than 256 bytes. The installer's files list is one name
// per line, so line breaks and other control characters are refused; so
// are absolute names and empty, "." and ".." components.
void checkEntryName(const std::string& name);

// A name as it may be shown on a terminal: control characters and the
// backslash escaped as in C ("\n", "\\", "\001").
std::string printable(const std::string& name);

#endif
