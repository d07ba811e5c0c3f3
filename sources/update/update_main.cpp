// update: keeps the kernel's buffer cache flushed.
#include "update_main.h"

#include "daemon.h"
#include "kernel.h"
#include "options.h"

#include <cstdio>
#include <unistd.h>

// Settles the command line in the foreground, returning its status if the program ends there, and
// otherwise starts the daemons with the settings.
int updateMain(int argc, char** argv)
{
    RealKernel kernel;
    Settings settings;
    if (auto status = runCommandLine(argc, argv, geteuid() == 0, kernel, stdout, stderr, settings))
        return *status;
    startDaemons(argc, argv, kernel, settings);
    return 0;
}
