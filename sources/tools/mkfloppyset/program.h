#ifndef MKFLOPPYSET_PROGRAM_H
#define MKFLOPPYSET_PROGRAM_H

#include <cstdio>
#include <string>
#include <vector>

// The whole program: runs the command line in args (argv without
// argv[0]), prints failures as "mkfloppyset: ..." on err and returns the
// exit status: 0 for success and a good set, 1 for a failure or a set
// that --check finds damaged.
int runMkfloppyset(const std::vector<std::string>& args, FILE* out, FILE* err);

extern const char* const mkfloppysetUsage;

#endif
