#ifndef SETUP_INSTALLER_H
#define SETUP_INSTALLER_H

#include <pkgformat/floppy_part.h>

#include "console.h"
#include "disk_info.h"
#include "platform.h"

// The one state of a run, handed to every flow and source: the console
// (with the terminal's saved state, restored when the installer goes),
// the floppy part header read last (before the first, one part is
// announced, so the floppy loop asks for part 0), the chosen disk, and the
// platform through which every step reaches the machine.
class Installer {
public:
    Installer(Platform& platform, Console& console) : platform(platform), console(console)
    {
        header.partCount = 1;
    }
    ~Installer() { console.terminal().restoreTerminal(); }
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    Platform& platform;
    Console& console;
    PartHeader header;
    DiskInfo disk;
};

#endif
