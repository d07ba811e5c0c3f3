/*
 * Turns a stream file into a list of Package values that tests can compare. readStream goes
 * through the packages and, inside each, through the sections until type 0 ends the package.
 * Sections of type 4 are decompressed and cut into Entry records; the payload of other types is
 * kept as it is. The results are copies in memory, so they stay usable after the file is closed.
 */
#ifndef PKGPACK_STREAM_CONTENTS_H
#define PKGPACK_STREAM_CONTENTS_H

// Reads a package stream back through the library's Reader and
// Decompressor and decodes the records by hand from the format tables,
// so that the tests do not trust pkgpack's own record code.

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <pkgstream/pkgstream.h>

namespace pkgpack_test {

inline unsigned le16(const unsigned char* p) { return p[0] | p[1] << 8; }
// The top byte is made unsigned before the shift, since 0x80 or more shifted by 24 does not fit an
// int. The bytes 00 66 00 01 give 0x01006600.
inline unsigned le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | unsigned(p[3]) << 24; }

struct Entry {
    std::string name;
    unsigned mode = 0, uid = 0, gid = 0, mtime = 0, version = 0, build = 0, size = 0;
    std::string data;
};

struct Package {
    std::string name;
    unsigned version = 0, build = 0;
    std::vector<unsigned> sectionTypes;   // in stream order
    // A type that occurs twice keeps only its last payload here, while sectionTypes lists both.
    std::map<unsigned, std::string> sections;   // raw payloads of types other than 4
    std::vector<Entry> entries;

    const Entry* find(const std::string& entryName) const
    {
        for (const Entry& e : entries)
            if (e.name == entryName)
                return &e;
        return nullptr;
    }
};

inline std::vector<Package> readStream(const std::string& path, unsigned magic = 0xBAD0F11E)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::vector<Package> packages;
    try {
        Reader reader(file, magic);
        for (unsigned type = 1; type <= 8; type++)
            reader.accept(type);
        do {
            Package package;
            for (reader.next(); reader.sectionType() != 0; reader.next()) {
                package.sectionTypes.push_back(reader.sectionType());
                if (reader.sectionType() != 4) {
                    std::string payload(reader.sectionLength(), '\0');
                    reader.read(payload.data(), reader.sectionLength());
                    // The name takes 16 bytes and need not end in a zero, hence strnlen. The
                    // version follows at 16 and the build at 20, which makes 24 bytes; a shorter
                    // payload leaves these fields as they were.
                    if (reader.sectionType() == 1 && payload.size() >= 24) {
                        auto* p = reinterpret_cast<const unsigned char*>(payload.data());
                        package.name = std::string(payload.data(), strnlen(payload.data(), 16));
                        package.version = le32(p + 16);
                        package.build = le32(p + 20);
                    }
                    package.sections[reader.sectionType()] = payload;
                    continue;
                }
                Decompressor section(reader);
                while (section.hasMore()) {
                    // The fixed part is 30 bytes: the last field, the name length, sits at 28 and
                    // takes two. Name and data follow directly, so they must be read in this
                    // order, with the lengths just decoded.
                    unsigned char head[30];
                    section.read(head, sizeof head);
                    Entry e;
                    e.mode = le16(head);
                    e.uid = le16(head + 2);
                    e.gid = le16(head + 4);
                    e.mtime = le32(head + 8);
                    e.version = le32(head + 12);
                    e.build = le32(head + 16);
                    e.size = le32(head + 24);
                    e.name.resize(le16(head + 28));
                    section.read(e.name.data(), unsigned(e.name.size()));
                    e.data.resize(e.size);
                    section.read(e.data.data(), e.size);
                    package.entries.push_back(std::move(e));
                }
            }
            packages.push_back(std::move(package));
        } while (reader.nextPackage());
    } catch (...) {
        // Leaving the try block has already destroyed reader, so the file is closed only after its
        // user is gone.
        fclose(file);
        throw;
    }
    fclose(file);
    return packages;
}

}  // namespace pkgpack_test

#endif
