#ifndef TEST_SUPPORT_PACKAGE_STREAMS_H
#define TEST_SUPPORT_PACKAGE_STREAMS_H

// Package streams for the tests, made with libpkgstream's Writer and
// Compressor from entries with given mode, owner, times, version and
// data, and the records of a package laid out byte by byte.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support/stream_bytes.h"

namespace package_streams {

using test_support::Bytes;

constexpr uint32_t version2511 = 0x0205660B;   // 2.5.11
constexpr uint32_t build1 = 1027324608;
constexpr uint32_t entryTime = 1000000000;      // 2001-09-09
constexpr unsigned normalMagic = 0xBAD0F11E;
constexpr unsigned dumbMagic = 0xDA0BF11E;

struct Entry {
    unsigned mode = 0100644;
    unsigned user = 0;
    unsigned group = 0;
    uint32_t time = entryTime;
    uint32_t version = version2511;
    uint32_t build = build1;
    std::string name;
    std::string data;
    // The data size written into the head, when it is to differ from the
    // bytes that follow (a damaged entry).
    std::optional<uint32_t> declaredSize;
};

Entry entry(unsigned mode, std::string name, std::string data = "");
Entry directory(std::string name, unsigned mode = 0755);
Entry file(std::string name, std::string data, unsigned mode = 0644);
Entry symbolicLink(std::string name, std::string target);
Entry charDevice(std::string name, unsigned major, unsigned minor, unsigned mode = 0600);
Entry blockDevice(std::string name, unsigned major, unsigned minor, unsigned mode = 0660);
Entry fifo(std::string name, unsigned mode = 0644);
Entry removal(std::string name, unsigned mode = 0100644);

struct Dependency {
    std::string name;
    uint32_t minimumVersion = 0;
    uint32_t minimumBuild = 0;
    uint32_t maximumVersion = 0;
};

struct Package {
    std::string name = "base";
    bool withInfo = true;          // the package info record, section 1
    uint32_t version = version2511;
    uint32_t build = build1;
    std::optional<std::vector<Dependency>> dependencies;
    std::optional<std::string> oninstall;
    std::optional<std::string> onuninstall;
    // Sections written before the compressed one (type, payload).
    std::vector<std::pair<unsigned, std::string>> extraSections;
    // No compressed section when absent.
    std::optional<std::vector<Entry>> entries = std::vector<Entry>{};
};

Package package(std::vector<Entry> entries, std::string name = "base");

// The package info record (section 1): name, version, build.
Bytes packageInfo(const std::string& name, uint32_t version, uint32_t build);

// The dependency list (section 3): the count, then one record each.
Bytes dependencyList(const std::vector<Dependency>& dependencies);

// The raw bytes of entries: head, name, data, one after the other.
std::string entryBytes(const std::vector<Entry>& entries);

struct Stream {
    std::string bytes;
    // Stream offset of each package's compressed payload (0 when none).
    std::vector<size_t> compressedPayload;
};

Stream build(const std::vector<Package>& packages, unsigned magic = normalMagic);
inline std::string stream(const std::vector<Package>& packages, unsigned magic = normalMagic)
{
    return build(packages, magic).bytes;
}

// A package whose compressed section holds raw (already made) entry bytes.
std::string packageWithRawEntries(const std::string& raw, const std::string& name = "base",
                                  uint32_t version = version2511, uint32_t build = build1);

// Bytes that do not compress: file contents that keep a section long.
std::string incompressible(size_t size, unsigned seed = 1);

} // namespace package_streams

#endif
