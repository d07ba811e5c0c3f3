#ifndef STREAMCHECK_ENTRY_READER_H
#define STREAMCHECK_ENTRY_READER_H

#include <cstdint>
#include <string>

#include <pkgstream/decompressor.h>

#include <pkgformat/package_records.h>

// Reads the next file entry's head and name from a compressed section;
// false when the section holds no more entries, BadFile when its
// compressed data ends before the zlib stream does. The caller then reads or
// skips exactly head.dataSize bytes of data.
bool readEntry(Decompressor& section, EntryHead& head, std::string& name);

#endif
