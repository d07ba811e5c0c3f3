/*
 * Asks before erasing, finishes the new system under /mnt, and reads a label from a floppy, with a
 * default when the floppy yields nothing usable.
 */
#include "install_steps.h"

#include <cctype>
#include <cstdio>
#include <sys/mount.h>

#include "errors.h"
#include "signals.h"

void confirmErase(Installer& installer)
{
    Console& console = installer.console;
    console.print("Warning: all data on the disk will be erased!\n");
    console.print("\n");
    if (!console.askYesNo("Continue?"))
        throw Interrupt();
    console.print("\n");
}

void postInstall(Installer& installer)
{
    Platform& platform = installer.platform;
    platform.runShell("chroot /mnt /etc/rc.d/rc.postinstall");
    platform.sync();
    // Goes before /mnt, which stays busy while another file system is mounted inside it.
    platform.umount("/mnt/boot");
    platform.umount("/mnt");
}

void readLabel(Installer& installer, char* label, size_t size)
{
    Platform& platform = installer.platform;
    // Empty from the start, so a failed mount or open ends in the default; size must be at least
    // 1.
    label[0] = '\0';
    // Read-only: a write-protected floppy refuses a writable mount.
    if (checkInterrupt(platform.mount("/dev/fd0", "/floppy", "vfat", MS_RDONLY)) == 0) {
        if (FILE* file = platform.openFile("/floppy/label.txt", "r")) {
            if (!fgets(label, int(size), file))
                label[0] = '\0';
            fclose(file);
        }
        platform.umount("/floppy");
    }
    size_t kept = 0;
    // Compacts in place, with kept never passing i: "my box\n" becomes "mybox".
    for (size_t i = 0; label[i]; i++)
        if (isgraph(static_cast<unsigned char>(label[i])))
            label[kept++] = label[i];
    label[kept] = '\0';
    if (kept == 0)
        snprintf(label, size, "%s", "tarvolin");
}
