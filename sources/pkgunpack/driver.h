#ifndef PKGUNPACK_DRIVER_H
#define PKGUNPACK_DRIVER_H

#include <cstdio>

#include "options.h"
#include "system_paths.h"

// One run of the installer: prepares the database, scans the files in
// use, opens the stream and takes every package of it through the fixed
// order of steps. The first error ends the run and passes on to the
// caller, after the bar has been finished, the terminal sequence written
// and the package file closed; nothing done before is undone.
class Installer {
public:
    struct Streams {
        FILE* log;
        FILE* out = stdout;
        FILE* err = stderr;
        FILE* in = stdin;     // the stream for the package "-"
    };

    Installer(const Options& options, Streams streams, const SystemPaths& paths = SystemPaths());

    void run();

private:
    const Options& options_;
    Streams streams_;
    SystemPaths paths_;
};

#endif
