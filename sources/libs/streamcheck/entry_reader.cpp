#include "entry_reader.h"

bool readEntry(Decompressor& section, EntryHead& head, std::string& name)
{
    if (!section.hasMore()) {
        // No bytes left, yet the zlib stream never ended: it was cut short.
        if (!section.finished())
            throw BadFile("BadFile");
        return false;
    }
    unsigned char raw[entryHeadSize];
    section.read(raw, sizeof raw);
    head = decodeEntryHead(raw);
    name.resize(head.nameLength);
    section.read(name.data(), head.nameLength);
    return true;
}
