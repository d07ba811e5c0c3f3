#ifndef PKGPACK_PROGRAM_H
#define PKGPACK_PROGRAM_H

#include <cstdio>
#include <string>
#include <vector>

// The whole program: runs the command in args (argv without argv[0]),
// prints failures as "pkgpack: ..." on err and returns the exit status,
// 0 for success and 1 for any failure.
int runPkgpack(const std::vector<std::string>& args, FILE* out, FILE* err);

#endif
