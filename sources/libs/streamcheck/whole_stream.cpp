#include "whole_stream.h"

#include <string>

#include <pkgstream/bytes.h>
#include <pkgstream/decompressor.h>

#include <pkgformat/package_records.h>

#include "entry_reader.h"
#include "tracking_reader.h"

void walkWholeStream(FILE* in, unsigned magic, const std::function<void(GenericReader&)>& walk)
{
    TrackingReader reader(in, magic);
    if (reader.isEmpty())
        throw BadFile("empty, no package in it");
    walk(reader);
    if (!reader.endedCleanly())
        throw BadFile("data after the last package is no package, or the stream is cut short");
}

void passOverStream(GenericReader& reader)
{
    for (unsigned type : {sectionInfo, sectionDescription, sectionDependencies, sectionOninstall,
                          sectionOnuninstall, sectionEntries})
        reader.accept(type);
    do {
        for (reader.next(); reader.sectionType() != 0; reader.next()) {
            switch (reader.sectionType()) {
            case sectionInfo: {
                unsigned char raw[packageInfoSize];
                reader.read(raw, sizeof raw);
                break;
            }
            case sectionDependencies: {
                unsigned char count[2];
                reader.read(count, sizeof count);
                for (unsigned i = get16(count); i > 0; i--) {
                    unsigned char record[dependencyRecordSize];
                    reader.read(record, sizeof record);
                }
                break;
            }
            case sectionEntries: {
                Decompressor section(reader);
                EntryHead head;
                std::string name;
                while (readEntry(section, head, name))
                    section.skip(head.dataSize);
                break;
            }
            }
        }
    } while (reader.nextPackage());
}
