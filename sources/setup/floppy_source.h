#ifndef SETUP_FLOPPY_SOURCE_H
#define SETUP_FLOPPY_SOURCE_H

#include "installer.h"

// Reads the package floppies in order and writes the package stream into
// the installer pipe.
void installFromFloppies(Installer& installer);

#endif
