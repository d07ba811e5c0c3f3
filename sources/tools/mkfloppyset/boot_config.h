#ifndef MKFLOPPYSET_BOOT_CONFIG_H
#define MKFLOPPYSET_BOOT_CONFIG_H

#include <string>

// The boot floppy's loader configuration (BOOT.CFG: one statement a line,
// "default NAME", "label NAME", ...; '#' starts a comment) made to boot
// the label cdrom by default: every default line names cdrom, or one is
// put first when there is none. Line endings and everything else stay as
// they were. Throws SetError when the configuration has no label cdrom.
std::string cdromBootConfig(const std::string& config);

#endif
