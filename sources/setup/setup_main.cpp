// setup: installs the router system from the floppy set, a CD-ROM
// ("-cdrom") or an installation server ("-net"), then reboots.
#include "setup_main.h"

#include "flows.h"
#include "signals.h"

int setupMain(int argc, char** argv)
{
    installSignalHandlers();
    SystemPlatform platform;
    Console console;
    {
        Installer installer(platform, console);
        runSetup(installer, argc, argv);
        rebootSystem(installer);
    }
    return 0;
}
