#ifndef SETUP_INSTALLER_H
#define SETUP_INSTALLER_H

#include "console.h"
#include "disk_info.h"
#include "part_header.h"
#include "platform.h"

// The one state of a run, handed to every flow and source: the console
// (with the terminal's saved state, restored when the installer goes),
// the floppy part header read last, the chosen disk, and the platform
// through which every step reaches the machine.
class Installer {
public:
    Installer(Platform& platform, Console& console) : platform(platform), console(console) {}
    ~Installer() { console.terminal().restoreTerminal(); }
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    Platform& platform;
    Console& console;
    PartHeader header;
    DiskInfo disk;
};

#endif
