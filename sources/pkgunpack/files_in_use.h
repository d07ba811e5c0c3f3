#ifndef PKGUNPACK_FILES_IN_USE_H
#define PKGUNPACK_FILES_IN_USE_H

#include "stringset.h"

// Adds to the set the absolute path of every file that a running process
// has mapped or open, as the kernel reports it under procDirectory.
// Raises InstallError "no /proc dir" or "missing map for %s".
void scanFilesInUse(StringSet& set, const char* procDirectory = "/proc");

#endif
