#ifndef MKFLOPPYSET_SET_CHECKER_H
#define MKFLOPPYSET_SET_CHECKER_H

#include <cstdio>
#include <string>

// mkfloppyset --check DIR: verifies the part files (tarvolin.t00, ...)
// and the floppy images (disk2.img, ...) found in DIR as the installer
// would read them: every block's CRC, what parity can rebuild, headers
// consistent from part to part, part files whole and small enough for a
// floppy, the images' boot sector, and the joined data a whole package
// stream. One line per problem on out, then a verdict per set. Returns
// true when nothing is wrong. Throws SetError when DIR holds no set.
// With keys, each package of the joined stream is shown with its
// signature, and one that routers trusting only those keys would refuse
// is a problem.
bool checkFloppySet(const std::string& directory, FILE* out, const std::string& keys = "");

#endif
