/*
 * Turns package descriptions into the bytes of a stream. A test fills a TestPackage with entries
 * from dirEntry, fileEntry and linkEntry; buildStream then writes the packages one after another,
 * each with its own Writer, into one temporary file and returns its contents. The entries come
 * last in a package, as one compressed section made of the records from entryBytes.
 */
#ifndef TESTS_PKGUNPACK_DB_PACKAGE_BUILDER_H
#define TESTS_PKGUNPACK_DB_PACKAGE_BUILDER_H

// Package streams for the end-to-end tests, made with the library's
// Writer and Compressor from the records' byte layout.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <pkgstream/bytes.h>
#include <pkgstream/pkgstream.h>

#include "dbtest.h"

struct TestEntry {
    unsigned mode;
    std::string name;
    std::string data;
    uint32_t version;
    uint32_t build;
    uint32_t time = 1000000000;
};

// An absent optional leaves its section out of the stream, while an empty value still writes one.
struct TestPackage {
    std::string name;
    uint32_t version;
    uint32_t build;
    std::optional<std::vector<Dependency>> dependencies;
    std::optional<std::string> oninstall;
    std::optional<std::string> onuninstall;
    std::vector<TestEntry> entries;
};

inline std::string entryBytes(const TestEntry& e)
{
    // Bytes 2 to 7 and 20 to 23 stay zero. Name and data follow without terminators, as the head
    // holds their lengths: "bin/new" with the data "new" gives 30 + 7 + 3 = 40 bytes.
    unsigned char head[30] = {};
    put16(head, e.mode);
    put32(head + 8, e.time);
    put32(head + 12, e.version);
    put32(head + 16, e.build);
    put32(head + 24, uint32_t(e.data.size()));
    put16(head + 28, unsigned(e.name.size()));
    return std::string(reinterpret_cast<char*>(head), sizeof head) + e.name + e.data;
}

inline std::string buildStream(const std::vector<TestPackage>& packages, unsigned magic = 0xBAD0F11E)
{
    FILE* file = tmpfile();
    for (const TestPackage& p : packages) {
        Writer writer(file, magic);
        auto section = [&](unsigned type, const void* data, size_t size) {
            writer.begin((unsigned short)type);
            writer.writeData(data, unsigned(size));
            writer.end();
        };
        Bytes info = packageInfo(p.name, p.version, p.build);
        section(1, info.data(), info.size());
        section(2, "a package for the tests", 23);
        if (p.dependencies) {
            Bytes list = dependencyList(*p.dependencies);
            section(3, list.data(), list.size());
        }
        if (p.oninstall)
            section(7, p.oninstall->data(), p.oninstall->size());
        if (p.onuninstall)
            section(8, p.onuninstall->data(), p.onuninstall->size());
        writer.begin(4);
        {
            Compressor compressor(writer);
            for (const TestEntry& e : p.entries) {
                std::string bytes = entryBytes(e);
                compressor.write(bytes.data(), unsigned(bytes.size()));
            }
            // The compressed data has to be complete before writer.end() closes the section, so
            // the compressor is finalized and destroyed first.
            compressor.finalize();
        }
        writer.end();
        writer.finalize();
    }
    fflush(file);
    std::string bytes;
    rewind(file);
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    fclose(file);
    return bytes;
}

inline TestEntry dirEntry(const std::string& name, uint32_t version, uint32_t build, unsigned mode = 0755)
{
    return {040000 | mode, name, "", version, build};
}
inline TestEntry fileEntry(const std::string& name, const std::string& data, uint32_t version, uint32_t build,
                           unsigned mode = 0644)
{
    return {0100000 | mode, name, data, version, build};
}
inline TestEntry linkEntry(const std::string& name, const std::string& target, uint32_t version, uint32_t build)
{
    // The target travels as the entry's data. The type bits of a symbolic link are 0120000.
    return {0120777, name, target, version, build};
}

#endif
