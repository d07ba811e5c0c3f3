/*
 * Turns short descriptions of files into package streams for tests. The entry makers fill in Entry
 * values, package() groups them, and build() encodes each group with entryBytes() and passes it to
 * writePackage(), which sends it through a Writer and a Compressor into one shared MemoryFile.
 * packageWithRawEntries() skips the encoding, so a test can put arbitrary bytes in the compressed
 * section.
 */
#include "test_support/package_streams.h"

#include <pkgstream/bytes.h>
#include <pkgstream/pkgstream.h>

#include "test_support/memory_file.h"

namespace package_streams {

using test_support::MemoryFile;
using test_support::StreamBytes;

Entry entry(unsigned mode, std::string name, std::string data)
{
    Entry made;
    made.mode = mode;
    made.name = std::move(name);
    made.data = std::move(data);
    return made;
}

// The file type is or-ed into the permissions: 0755 becomes 040755. The other makers do the same
// with their own type bits.
Entry directory(std::string name, unsigned mode)
{
    return entry(040000 | mode, std::move(name));
}

Entry file(std::string name, std::string data, unsigned mode)
{
    return entry(0100000 | mode, std::move(name), std::move(data));
}

Entry symbolicLink(std::string name, std::string target)
{
    return entry(0120777, std::move(name), std::move(target));
}

// A device's number travels as the entry's data, four little-endian bytes: major 4, minor 9 gives
// 1033, stored as 09 04 00 00. A minor above 255 would spill into the major.
static std::string deviceNumber(unsigned major, unsigned minor)
{
    return test_support::textOf(StreamBytes().u32(major * 256 + minor).bytes);
}

Entry charDevice(std::string name, unsigned major, unsigned minor, unsigned mode)
{
    return entry(020000 | mode, std::move(name), deviceNumber(major, minor));
}

Entry blockDevice(std::string name, unsigned major, unsigned minor, unsigned mode)
{
    return entry(060000 | mode, std::move(name), deviceNumber(major, minor));
}

Entry fifo(std::string name, unsigned mode)
{
    return entry(010000 | mode, std::move(name));
}

// Differs from a plain entry() only in its zero version and build.
Entry removal(std::string name, unsigned mode)
{
    Entry made = entry(mode, std::move(name));
    made.version = 0;
    made.build = 0;
    return made;
}

Package package(std::vector<Entry> entries, std::string name)
{
    Package made;
    made.name = std::move(name);
    made.entries = std::move(entries);
    return made;
}

// Always 32 bytes: the 16-byte name and four 32-bit numbers, the last two zero.
Bytes packageInfo(const std::string& name, uint32_t version, uint32_t build)
{
    return StreamBytes().name(name).u32(version).u32(build).u32(0).u32(0).bytes;
}

// A 16-bit count, then 32 bytes for each dependency, so two of them take 66 bytes.
Bytes dependencyList(const std::vector<Dependency>& dependencies)
{
    StreamBytes list;
    list.u16(unsigned(dependencies.size()));
    for (const Dependency& d : dependencies)
        list.name(d.name).u32(d.minimumVersion).u32(d.minimumBuild).u32(d.maximumVersion).u32(0);
    return list.bytes;
}

std::string entryBytes(const std::vector<Entry>& entries)
{
    std::string raw;
    for (const Entry& entry : entries) {
        // Bytes 6-7 and 20-23 are not set below and stay zero.
        unsigned char head[30] = {};
        put16(head, entry.mode);
        put16(head + 2, entry.user);
        put16(head + 4, entry.group);
        put32(head + 8, entry.time);
        put32(head + 12, entry.version);
        put32(head + 16, entry.build);
        // declaredSize lets a test announce a length that differs from the data; the data is still
        // appended in full.
        put32(head + 24, entry.declaredSize.value_or(uint32_t(entry.data.size())));
        put16(head + 28, unsigned(entry.name.size()));
        raw.append(reinterpret_cast<char*>(head), sizeof head);
        raw += entry.name;
        raw += entry.data;
    }
    return raw;
}

namespace {

void section(Writer& writer, unsigned type, const void* payload, size_t size)
{
    writer.begin(static_cast<unsigned short>(type));
    // An empty payload may come with a null pointer, so nothing is written between begin and end.
    if (size != 0)
        writer.writeData(payload, unsigned(size));
    writer.end();
}

void section(Writer& writer, unsigned type, const std::string& payload)
{
    section(writer, type, payload.data(), payload.size());
}

void section(Writer& writer, unsigned type, const Bytes& payload)
{
    section(writer, type, payload.data(), payload.size());
}

// Writes one package whose compressed section, if it has one, holds raw;
// returns the stream offset of that section's payload (0 when none).
size_t writePackage(MemoryFile& memory, const Package& package, const std::string& raw, unsigned magic)
{
    Writer writer(memory.file(), magic);
    if (package.withInfo)
        section(writer, 1, packageInfo(package.name, package.version, package.build));
    for (const auto& [type, payload] : package.extraSections)
        section(writer, type, payload);
    if (package.dependencies)
        section(writer, 3, dependencyList(*package.dependencies));
    if (package.oninstall)
        section(writer, 7, *package.oninstall);
    if (package.onuninstall)
        section(writer, 8, *package.onuninstall);
    size_t payload = 0;
    // This tests whether a list is present, not whether it has entries: an empty list still
    // produces section 4.
    if (package.entries) {
        writer.begin(4);
        // Measured in the file that all packages of a build share, so the offset counts the
        // packages before this one too.
        payload = size_t(ftell(memory.file()));
        Compressor compressor(writer);
        if (!raw.empty())
            compressor.write(raw.data(), unsigned(raw.size()));
        // Finishing the compressor before writer.end() keeps its last output inside the section.
        compressor.finalize();
        writer.end();
    }
    writer.finalize();
    return payload;
}

} // namespace

Stream build(const std::vector<Package>& packages, unsigned magic)
{
    MemoryFile memory;
    Stream result;
    for (const Package& package : packages) {
        std::string raw = package.entries ? entryBytes(*package.entries) : "";
        // One offset is pushed per package, 0 included, so the indexes match those of packages.
        result.compressedPayload.push_back(writePackage(memory, package, raw, magic));
    }
    result.bytes = memory.text();
    return result;
}

std::string packageWithRawEntries(const std::string& raw, const std::string& name, uint32_t version,
                                  uint32_t build)
{
    Package made;
    made.name = name;
    made.version = version;
    made.build = build;
    MemoryFile memory;
    writePackage(memory, made, raw, normalMagic);
    return memory.text();
}

// A xorshift generator gives the same bytes for the same size and seed. Seed 0 starts from state
// 1, whose first step gives 0x42021 and so the byte 0x21. A state of zero would stay zero.
std::string incompressible(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = char(state);
    }
    return data;
}

} // namespace package_streams
