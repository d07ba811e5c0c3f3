#ifndef PKGUNPACK_DATABASE_H
#define PKGUNPACK_DATABASE_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "context.h"
#include "unique_fd.h"

class Root;

// The package database under a root: var/pdb/NAME/ holding version, deps,
// files, oninstall and onuninstall. Everything under the root is reached
// through Root, so links planted by packages never lead outside it.
//
// Only regular files serve as database files; anything else put in their
// place is never opened: it reads as missing and cannot be written.
//
// Reading never fails: a missing or unreadable file reads as empty, a
// missing version as (0, 0). Each line of a files list loses its last
// character when longer than one (the "\n"; a final line without one
// loses a real character). A line too long for any name (more than 256
// characters with its "\n") is passed over whole, never split into pieces;
// so is a line holding a NUL, and an empty line, which name nothing.

struct VersionRecord {
    uint32_t version = 0;
    uint32_t build = 0;
    bool installed() const { return version != 0 || build != 0; }
};

// "var/pdb/NAME/version" under the root, read as scanf reads "%u %u". One
// number alone is the version with build 0.
VersionRecord readVersion(Root& root, const char* name);

// Fills context.oldFiles from var/pdb/NAME/files under the root (NAME is
// context.name).
void loadOldFiles(InstallContext& context, Root& root);

// Fills installedFiles from the files lists of every package of the
// running system's database (entries beginning with "." are not packages).
void loadInstalledFiles(StringSet& installedFiles, const char* database = "/var/pdb");

// Opens FILE of the meta directory var/pdb/NAME under the root. Links on
// the way are followed, always inside the root. With O_CREAT a new file
// gets exactly the given mode; an existing one keeps its own.
UniqueFd openMetaFile(Root& root, const char* name, const char* file, int flags, mode_t mode = 0);


// Creates var/pdb/NAME (0770) if missing and writes its version file and
// its deps file (the dependency lines, sorted), both 0666 when created.
// Throws InstallError.
void writeMeta(const InstallContext& context, Root& root);

#endif
