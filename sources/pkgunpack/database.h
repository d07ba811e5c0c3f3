#ifndef PKGUNPACK_DATABASE_H
#define PKGUNPACK_DATABASE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "context.h"
#include "database_record.h"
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


// What an installer leaves beside the file it replaces, and in the meta
// directory beside a database file, until the rename: the prefix and a
// number, or the prefix and the database file's name. Whatever bears the
// prefix was left by an interrupted run.
constexpr char temporaryPrefix[] = ".~pkgunpack.";
bool isTemporaryName(const char* leaf);

// The meta directory var/pdb/NAME of one package, opened once (links on
// the way followed inside the root). Database files are replaced whole:
// written under their temporary name, then renamed over the old one.
class MetaDirectory {
public:
    MetaDirectory(Root& root, const char* name);
    bool isOpen() const { return bool(fd_); }
    int fd() const { return fd_.get(); }

    // Creates FILE's temporary anew, for writing, with FILE's own mode
    // when FILE is there, else with mode. Fails (empty) when something
    // other than a regular file stands at FILE: only regular files serve.
    UniqueFd stage(const char* file, mode_t mode) const;
    bool replace(const char* file) const;   // the temporary over FILE
    bool staged(const char* file) const;    // whether FILE's temporary is there
    void discard(const char* file) const;
    bool sync() const;                      // the directory's names on disk
    // Removes every temporary left in the directory.
    void removeTemporaries() const;

private:
    UniqueFd fd_;
};

// Creates var/pdb/NAME (0770) if missing. Throws InstallError "couldn't
// make package meta directory".
void makeMetaDirectory(const InstallContext& context, Root& root);

// Writes the deps file (the dependency lines, sorted) and then the version
// file of var/pdb/NAME, each through its temporary, both 0666 when new.
// Between staging both and renaming them, beforeRenaming runs: the commit
// flushes there. The version file, renamed last, is what makes the package
// installed. Throws InstallError.
void writeMeta(const InstallContext& context, Root& root, void (*beforeRenaming)(void*) = nullptr,
               void* argument = nullptr);

PendingRecord readPending(Root& root, const char* name);
std::string pendingText(const PendingRecord& record);

#endif
