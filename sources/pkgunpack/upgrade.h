#ifndef PKGUNPACK_UPGRADE_H
#define PKGUNPACK_UPGRADE_H

#include <cstdint>
#include <string>
#include <vector>

#include <pkgstream/pkgstream.h>

#include "context.h"
#include <pkgformat/package_names.h>

class Root;

// The version, dependency and upgrade rules. A (version, build) pair is
// ordered by version first, build second, both unsigned 32-bit.

// With section type 1 current: reads the 32-byte package info record,
// sets name, metaDirectory ("ROOT/var/pdb/NAME"), version and build and,
// unless dumb, the installed pair; loads oldFiles for an upgrade. Throws
// InstallError "upgrading is not allowed", "package %s is already
// installed", or refuses a name that cannot be a database directory
// ("invalid package name %s").
void readPackageInfo(InstallContext& context, GenericReader& reader, Root& root, const char* rootPath);

// The version rules against what is installed. A package with a record
// of unfinished work (context.pending) counts as still at the version it
// was leaving, its files list still that version's, and the directories
// the interrupted run made are known as this installation's; a record of
// a commit already done sets the installed pair to the committed one and
// leaves the rest to the caller, who finishes that commit and applies the
// rules again.
void applyVersionRules(InstallContext& context, Root& root);

// The targets of removal entries, after the commit: a non-directory
// there is removed; one that a running process uses keeps a second name
// in tempDirectory.
void removeEntries(const InstallContext& context, Root& root, const char* rootPath,
                   const std::vector<std::string>& names, const char* tempDirectory = "/tmp");

// With section type 3 current: checks every dependency record against the
// database under the root and fills context.dependencies with the
// "NAME MAXIMUM" lines. Throws InstallError "%s requires %s-%s%s" or
// "invalid dependency name %s".
void checkDependencies(InstallContext& context, GenericReader& reader, Root& root);

// An entry that is not newer than the installed copy is left alone on an
// upgrade. Removal entries (version and build 0) are never unchanged.
bool isUnchanged(const InstallContext& context, uint32_t entryVersion, uint32_t entryBuild);

// After the file phase: removes the names left in oldFiles, last sorted
// name first so that a directory's contents go before it. A file that a
// running process uses keeps a second name in tempDirectory. Directories
// with subdirectories, and whatever cannot be examined following links,
// stay. Empties oldFiles.
void removeStaleFiles(InstallContext& context, Root& root, const char* rootPath,
                      const char* tempDirectory = "/tmp");


#endif
