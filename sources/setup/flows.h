#ifndef SETUP_FLOWS_H
#define SETUP_FLOWS_H

#include "installer.h"

// The installation chosen by the command line: "-cdrom" or "-net" alone,
// anything else the floppy set.
enum class Flow { floppy, cdrom, remote };
Flow chooseFlow(int argc, const char* const* argv);

// Runs the chosen flow and reports how it ended; unmounts and, but for the
// remote installation, waits for ENTER. The caller reboots.
void runSetup(Installer& installer, int argc, const char* const* argv);

void floppyInstallation(Installer& installer);
void cdromInstallation(Installer& installer);

// What main does around runSetup.
void rebootSystem(Installer& installer);

#endif
