#ifndef MKEXT2_PROGRAM_H
#define MKEXT2_PROGRAM_H

#include <cstdio>

// The installer's formatter: "mke2fs DEVICE" makes an ext2 file system on
// DEVICE, "mke2fs -j DEVICE" one with a journal; any other command line is
// a usage error. Prints a summary on out, failures as one line on err;
// returns the exit status, 0 or 1.
int runMkext2(int argc, char** argv, FILE* out, FILE* err);

struct Arguments {
    const char* device = nullptr;
    bool journal = false;
};

// False for anything but the two command lines above.
bool parseArguments(int argc, char** argv, Arguments& arguments);

#endif
