#ifndef PKGUNPACK_OPTIONS_H
#define PKGUNPACK_OPTIONS_H

#include <cstdio>

// The command line. Arguments come in any order and are compared whole;
// an option that takes a value takes the next argument, whatever it is.
struct Options {
    const char* root = "/";
    bool interactive = false;
    bool dumb = false;
    bool noUpgrade = false;
    bool buffered = false;
    const char* name = nullptr;     // for "bad package" messages
    const char* package = nullptr;  // a path, or "-" for standard input
    const char* keys = nullptr;     // --keys: the directory of trusted keys

    // The name "bad package" messages use: -n, else the package argument.
    const char* reportName() const { return name ? name : package; }
};

// False when the usage text is due: -h or --help, a missing value, a
// second package argument or none at all.
bool parseOptions(int argc, const char* const* argv, Options& options);

void printUsage(FILE* out);

#endif
