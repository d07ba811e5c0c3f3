/*
 * Decodes an entry head from fixed offsets; the caller must supply all 30 bytes.
 */
#include "file_entry.h"

#include <pkgstream/bytes.h>

FileEntryHead FileEntryHead::parse(const unsigned char* bytes)
{
    FileEntryHead head;
    head.mode = get16(bytes);
    head.user = get16(bytes + 2);
    head.group = get16(bytes + 4);
    // Bytes 6 to 7 and 20 to 23 are not read.
    head.time = get32(bytes + 8);
    head.version = get32(bytes + 12);
    head.build = get32(bytes + 16);
    head.dataSize = get32(bytes + 24);
    head.nameLength = get16(bytes + 28);
    return head;
}
