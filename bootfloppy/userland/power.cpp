// halt and reboot as the RAM disk's inittab calls them ("/sbin/halt -d",
// "/sbin/reboot -d"): the old options are taken and have nothing to do
// here (-d: no wtmp record, -f: no init to ask, -i: no network to stop),
// except -n, which leaves the buffers unwritten, and -p, which powers off.
#include "power.h"

#include <cstdio>
#include <cstring>
#include <sys/reboot.h>
#include <unistd.h>

enum class End { halt, reboot };

static int endSystem(int argc, char** argv, End end)
{
    bool writeBuffers = true;
    bool powerOff = false;
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-' || strspn(argv[i] + 1, "dfinpw") != strlen(argv[i] + 1)) {
            fprintf(stderr, "usage: %s [-d] [-f] [-i] [-n] [-p] [-w]\n", argv[0]);
            return 1;
        }
        if (strchr(argv[i], 'n'))
            writeBuffers = false;
        if (strchr(argv[i], 'p'))
            powerOff = true;
    }
    if (writeBuffers)
        sync();
    if (end == End::reboot)
        reboot(RB_AUTOBOOT);
    else
        reboot(powerOff ? RB_POWER_OFF : RB_HALT_SYSTEM);
    perror(argv[0]);
    return 1;
}

int haltMain(int argc, char** argv)
{
    return endSystem(argc, argv, End::halt);
}

int rebootMain(int argc, char** argv)
{
    return endSystem(argc, argv, End::reboot);
}
