/*
 * Parses the command line into an Options and prints the usage text. One pass over argv stores
 * each value as a pointer into argv, not a copy, so argv must outlive the Options. The pass stops
 * at the first argument it refuses, and fields set before that stay set.
 */
#include "options.h"

#include <cstring>

bool parseOptions(int argc, const char* const* argv, Options& options)
{
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        auto is = [argument](const char* option) { return strcmp(argument, option) == 0; };
        if (is("-r") || is("-n") || is("--keys")) {
            // The inner ++i consumes the value and the loop's own i++ steps past it: with "-r /mnt
            // pkg", i goes from 1 to 2 to store "/mnt", then "pkg" is read at 3.
            if (i + 1 >= argc)
                return false;
            (is("-r") ? options.root : is("-n") ? options.name : options.keys) = argv[++i];
        } else if (is("-i") || is("--interactive")) {
            options.interactive = true;
        } else if (is("--dumb")) {
            options.dumb = true;
        } else if (is("--noupgrade")) {
            options.noUpgrade = true;
        } else if (is("-b") || is("--bufferred")) {
            options.buffered = true;
        } else if (is("-h") || is("--help")) {
            return false;
        } else if (options.package) {
            return false;
        } else {
            // Whatever matches no option lands here, "-" included.
            options.package = argument;
        }
    }
    return options.package != nullptr;
}

void printUsage(FILE* out)
{
    fputs("usage: pkgunpack -i [--noupgrade] [-n name]\n"
          "                [-r root] [--dumb] [-b] <package>\n"
          "\n"
          "  -i            interactive mode\n"
          "  --noupgrade   do not try to upgrade\n"
          "  -n <name>     specify package name for logging\n"
          "  -r <root>     chroot to <root> before install\n"
          "  --dumb        install without keeping record of package files\n"
          "  -b            preread package tail in memeory and\n"
          "                truncate it (to save disk space)\n"
          "  --keys <dir>  take only packages signed by a key of <dir>/*.pub\n"
          "                (default /etc/pkgunpack/keys; none there: not checked)\n",
          out);
}
