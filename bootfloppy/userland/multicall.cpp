// The boot RAM disk's installer programs in one file: setup, pkgunpack and
// update, and the partitioner and formatter that setup runs, share the C
// and C++ libraries, libpkgstream and zlib, which on a floppy is worth more
// than separate programs. Which program runs is the name it is started by,
// a link to this file. halt and reboot are here because they take the
// inittab's old options.
#include <cstdio>
#include <cstring>

#include "pkgunpack_main.h"
#include "power.h"
#include "setup_main.h"
#include "tools/mkext2/program.h"
#include "tools/oldsfdisk/program.h"
#include "update_main.h"

namespace {

int mke2fsMain(int argc, char** argv) { return runMkext2(argc, argv, stdout, stderr); }

struct Program {
    const char* name;
    int (*main)(int argc, char** argv);
};

constexpr Program programs[] = {
    {"halt", haltMain},
    {"mke2fs", mke2fsMain},
    {"pkgunpack", pkgunpackMain},
    {"reboot", rebootMain},
    {"setup", setupMain},
    {"sfdisk", sfdiskMain},
    {"update", updateMain},
};

} // namespace

int main(int argc, char** argv)
{
    const char* slash = argc > 0 ? strrchr(argv[0], '/') : nullptr;
    const char* name = slash ? slash + 1 : argc > 0 ? argv[0] : "";
    for (const Program& program : programs)
        if (strcmp(name, program.name) == 0)
            return program.main(argc, argv);
    fprintf(stderr, "%s: not a program of this file (halt, mke2fs, pkgunpack, reboot, setup, sfdisk, update)\n", name);
    return 127;
}
