#ifndef TESTS_PKGUNPACK_USAGE_TEXT_H
#define TESTS_PKGUNPACK_USAGE_TEXT_H

// The usage text of pkgunpack, byte for byte, as the options and the
// program tests expect it.
inline const char* const usageText =
    "usage: pkgunpack -i [--noupgrade] [-n name]\n"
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
    "                (default /etc/pkgunpack/keys; none there: not checked)\n";

#endif
