/*
 * Chooses one of three installation flows from the command line and runs it to its end. The floppy
 * and CD-ROM flows prepare the disk, install from their source and then run the post-install step,
 * while the remote flow follows its own sequence. A refusal or failure travels as an exception up
 * to runSetup, which unmounts whatever the outcome.
 */
#include "flows.h"

#include <cstring>
#include <unistd.h>

#include "cdrom_source.h"
#include "disks.h"
#include "errors.h"
#include "floppy_source.h"
#include "install_steps.h"
#include "net/remote_installation.h"
#include "signals.h"

Flow chooseFlow(int argc, const char* const* argv)
{
    // Only a lone option counts: "-cdrom" followed by another argument makes argc 3 and gives the
    // floppy flow.
    if (argc == 2 && strcmp(argv[1], "-cdrom") == 0)
        return Flow::cdrom;
    if (argc == 2 && strcmp(argv[1], "-net") == 0)
        return Flow::remote;
    return Flow::floppy;
}

// The start of the floppy and CD-ROM flows: the disk, erased on request.
static void prepareTarget(Installer& installer, const char* welcome)
{
    installer.platform.runShell("/bin/mount -a");
    installer.console.showWelcome(welcome);
    findDisk(installer);
    // A refusal throws Interrupt here, so prepareDisk is reached only after a yes.
    confirmErase(installer);
    prepareDisk(installer);
}

void floppyInstallation(Installer& installer)
{
    prepareTarget(installer, "floppy installation");
    installFromFloppies(installer);
    postInstall(installer);
    installer.console.print("\nSoftware installed.\nRemove boot floppy\n");
}

void cdromInstallation(Installer& installer)
{
    prepareTarget(installer, "CD-ROM installation");
    installFromCdrom(installer);
    postInstall(installer);
}

void runSetup(Installer& installer, int argc, const char* const* argv)
{
    Console& console = installer.console;
    bool askForEnter = true;
    try {
        switch (chooseFlow(argc, argv)) {
        case Flow::floppy:
            floppyInstallation(installer);
            break;
        case Flow::cdrom:
            cdromInstallation(installer);
            break;
        case Flow::remote:
            // Cleared before the call, so a remote run that throws skips the ENTER wait too.
            askForEnter = false;
            runRemoteInstallation(installer);
            break;
        }
    } catch (const Interrupt&) {
        alarm(0);
        interrupted = 0;
        console.print("\n\nInstalltion aborted\n");
    } catch (const std::exception& e) {
        alarm(0);
        console.print("\nFATAL ERROR: %s\n", e.what());
    } catch (...) {
    }
    // Reached after success and failure alike; after a completed postInstall, /mnt has already
    // been unmounted once.
    installer.platform.umount("/floppy");
    installer.platform.umount("/mnt");
    if (askForEnter) {
        console.print("Press ENTER to reboot\n");
        try {
            console.waitForKey('\n');
        } catch (...) {
        }
    }
}

void rebootSystem(Installer& installer)
{
    installer.console.print("\nRebooting...\n");
    // Pushes the message out of the stdio buffer before the shutdown begins.
    fflush(installer.console.out());
    installer.platform.runShell("init 6 2>&1 >/dev/zero");
}
