#ifndef PKGPACK_LIST_COMMAND_H
#define PKGPACK_LIST_COMMAND_H

#include <cstdio>
#include <string>

// pkgpack list, as given on the command line.
struct ListOptions {
    std::string stream;   // "-": standard input
    bool verbose = false;
    bool dumb = false;
    std::string keys;     // the trusted keys' directory, "" for none
};

// Describes every package of the stream on out. A stream that is empty,
// damaged, or followed by bytes that are no package is a PackError.
void listStream(const ListOptions& options, FILE* out);
// The same for a stream already open; name is the one its errors give.
void listOpenStream(FILE* in, const std::string& name, const ListOptions& options, FILE* out);

#endif
