#ifndef SETUP_PART_HEADER_H
#define SETUP_PART_HEADER_H

// The 32-byte header of a floppy part, as last accepted: the layout shared
// with the floppy-set builder. Before the first part it announces one
// part, so that the floppy loop asks for part 0.
#include <pkgformat/floppy_part.h>

#endif
