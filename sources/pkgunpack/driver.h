#ifndef PKGUNPACK_DRIVER_H
#define PKGUNPACK_DRIVER_H

#include <cstdio>

#include "context.h"
#include "file_installer.h"
#include "options.h"
#include "system_paths.h"

class Transaction;

// One run of the installer: prepares the database, scans the files in
// use, opens the stream and takes every package of it through the fixed
// order of steps, each package one transaction (transaction.h). The first
// error ends the run and passes on to the caller, after the bar has been
// finished, the terminal sequence written and the package file closed;
// packages installed before stay, and the failing one keeps its record of
// unfinished work for the next run.
class Installer {
public:
    struct Streams {
        FILE* log;
        FILE* out = stdout;
        FILE* err = stderr;
        FILE* in = stdin;     // the stream for the package "-"
    };

    // flush makes what is written under the root durable (syncfs); tests
    // count it.
    Installer(const Options& options, Streams streams, const SystemPaths& paths = SystemPaths(),
              void (*flush)(int root) = FileInstaller::defaultFlush);

    void run();

private:
    void finishCommitted(InstallContext& context, Transaction& transaction);
    void announce(const char* shownName, const char* version);

    const Options& options_;
    Streams streams_;
    SystemPaths paths_;
    void (*flush_)(int);
};

#endif
