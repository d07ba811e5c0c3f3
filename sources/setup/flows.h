#ifndef SETUP_FLOWS_H
#define SETUP_FLOWS_H

#include <cstddef>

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

// The erase question; "n" is an Interrupt.
void confirmErase(Installer& installer);
// Runs the new system's post-install script, syncs, unmounts the new root.
void postInstall(Installer& installer);
// The installation label from "label.txt" on a floppy: its first line
// without blanks and control characters, "tarvolin" when nothing is left.
void readLabel(Installer& installer, char* label, size_t size);

// What main does around runSetup.
void rebootSystem(Installer& installer);

#endif
