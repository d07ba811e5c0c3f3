#ifndef SETUP_INSTALL_STEPS_H
#define SETUP_INSTALL_STEPS_H

#include <cstddef>

#include "installer.h"

// The steps that the floppy, CD-ROM and network flows share.

// The erase question; "n" is an Interrupt.
void confirmErase(Installer& installer);
// Runs the new system's post-install script, syncs, unmounts the new root.
void postInstall(Installer& installer);
// The installation label from "label.txt" on a floppy: its first line
// without blanks and control characters, "tarvolin" when nothing is left.
void readLabel(Installer& installer, char* label, size_t size);

#endif
