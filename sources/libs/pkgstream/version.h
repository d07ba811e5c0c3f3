#ifndef PKGSTREAM_VERSION_H
#define PKGSTREAM_VERSION_H

// Version word: major (31..24), minor (23..16), kind 'a' 'b' 'c' 'f'
// (15..8), number (7..0). Compared as an unsigned number.
//
// Returns the text form ("2.5.11", "2.5beta", "2.5rc2") in one static
// buffer that the next call overwrites.
const char* versionString(unsigned int version);

#endif
