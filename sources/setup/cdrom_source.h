#ifndef SETUP_CDROM_SOURCE_H
#define SETUP_CDROM_SOURCE_H

#include "installer.h"

// Finds the installation CD-ROM on the second to fourth IDE drive, mounts
// it at "/floppy" and streams its "tarvolin.tpk" into the installer pipe.
// It stays mounted; runSetup unmounts it.
void installFromCdrom(Installer& installer);

#endif
