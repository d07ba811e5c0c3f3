#ifndef PKGUNPACK_SCRIPTS_H
#define PKGUNPACK_SCRIPTS_H

#include <cstdio>
#include <string>
#include <vector>

#include <pkgstream/pkgstream.h>

#include "context.h"
#include <pkgformat/package_records.h>

class Root;

// Install scripts: a package's script sections become executable files in
// its meta directory, and oninstall runs inside the root through chroot.

// With section type 7 or 8 current: writes var/pdb/NAME/FILE (mode 0755)
// under the root, the fixed head and the section's text up to its first
// NUL, and notes "creating file %s" in the console log (ttyPath) when it
// can be opened. Throws InstallError "can't create script %s", "coudn't
// make script executable", or for a body over maxScriptBody bytes. Staged,
// it is written under its temporary name, for the commit to put in place.
void writeScript(const InstallContext& context, GenericReader& reader, Root& root,
                 const char* fileName, const char* ttyPath = "/dev/tty9", bool staged = false);

// Runs /var/pdb/NAME/oninstall inside the root through /bin/bash and
// chroot, output discarded. The root and the name reach chroot as
// arguments, never as shell text. Writes "starting oninstall" into the
// log. Throws InstallError "installation script failed".
void runOninstall(const InstallContext& context, const char* rootPath, FILE* log,
                  const char* shell = "/bin/bash");

// Runs "bash -c COMMAND" with the given positional arguments ($0 is
// "bash", then $1...) and returns the raw wait status; -1 when no child
// could be started or waited for; an exec failure is exit status 127.
int runShell(const char* command, const std::vector<std::string>& arguments = {},
             const char* shell = "/bin/bash");

#endif
