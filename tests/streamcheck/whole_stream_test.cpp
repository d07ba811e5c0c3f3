/*
 * Builds package streams in memory, sound ones and ones spoiled in a known way, and checks what
 * walkWholeStream makes of them. Each row's bytes go through a temporary file, because the walk
 * reads from a stdio stream. verdict turns a quiet return or either of two exceptions into one
 * string, so passing and failing rows share a single table and loop.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <pkgformat/package_records.h>
#include <pkgstream/pkgstream.h>
#include <streamcheck/whole_stream.h>

#include "test_support/files.h"
#include "test_support/package_streams.h"
#include "test_support/temp_dir.h"

namespace {

using namespace package_streams;

// What the check says of bytes written to a file: "" when they pass,
// else the error's kind and text.
std::string verdict(const std::string& bytes)
{
    test_support::TempDir dir;
    std::string path = dir / "stream.tpk";
    test_support::writeFile(path, bytes);
    FILE* in = fopen(path.c_str(), "rb");
    if (!in)
        return "cannot open";
    std::string said;
    try {
        walkWholeStream(in, normalMagic, passOverStream);
    } catch (const BadFile& e) {
        said = std::string("BadFile: ") + e.what();
    } catch (const DecompressionError& e) {
        said = std::string("DecompressionError: ") + e.what();
    }
    fclose(in);
    return said;
}

// An info record, a dependency list, an install script and three entries, so that one walk meets
// several kinds of section.
Package full()
{
    Package p = package({directory("etc"), file("etc/motd", "hello\n"), symbolicLink("motd", "etc/motd")});
    p.dependencies = std::vector<package_streams::Dependency>{{"libc", version2511, 0, 0}};
    p.oninstall = "echo installed\n";
    return p;
}

// A package whose only record is the given section, in place of the info
// record and the dependency list.
Package withSection(unsigned type, const std::string& payload)
{
    // This entry stays, so a compressed section still follows the given one.
    Package p = package({file("a", "b")});
    p.withInfo = false;
    p.extraSections = {{type, payload}};
    return p;
}

TEST(WholeStream, PassesWholeStreamsAndRefusesTheRest)
{
    const std::string one = stream({full()});
    // Data that does not compress keeps the payload long enough for the offset 200 used below to
    // fall inside it.
    const Stream built = build({package({file("data", incompressible(20000))})});
    std::string damaged = built.bytes;
    damaged[built.compressedPayload[0] + 200] ^= 0x5A;
    Package overrun = package({file("a", "b")});
    // The head will promise 1000 bytes while only the one byte "b" follows, so the section ends
    // inside the entry's data.
    overrun.entries = std::vector<Entry>{file("a", "b")};
    (*overrun.entries)[0].declaredSize = 1000;

    struct Case {
        const char* what;
        std::string bytes;
        const char* expected;   // "" passes; else the start of the verdict
    };
    // A bare "BadFile" accepts any message of that kind. The dependency row gives its length, 2,
    // because the payload holds a zero byte: it is a count with no record after it.
    const Case cases[] = {
        {"one package", one, ""},
        {"two packages, the second without a compressed section", stream({full(), [] {
             Package p = full();
             p.entries.reset();
             return p;
         }()}),
         ""},
        {"no byte", "", "BadFile: empty, no package in it"},
        {"bytes after the last package", one + "junk",
         "BadFile: data after the last package is no package, or the stream is cut short"},
        {"cut short at its end", one.substr(0, one.size() - 1), "BadFile"},
        {"cut short in its header", one.substr(0, 6), "BadFile"},
        {"compressed data damaged", damaged, "DecompressionError"},
        {"an entry longer than its section", stream({overrun}), "BadFile"},
        // Records the walk must read, not pass over.
        {"an info record cut short", stream({withSection(sectionInfo, "base")}), "BadFile"},
        {"a dependency list promising more records than it holds",
         stream({withSection(sectionDependencies, std::string("\x02\x00", 2))}), "BadFile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string said = verdict(c.bytes);
        // An empty expectation needs its own test: comparing zero characters matches any verdict,
        // so an error would pass.
        if (*c.expected == '\0')
            EXPECT_EQ(said, "");
        else
            EXPECT_EQ(said.compare(0, strlen(c.expected), c.expected), 0) << said;
    }
}

} // namespace
