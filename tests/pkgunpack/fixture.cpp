/*
 * Builds package streams in memory from plain values. The entry makers combine a file type with
 * permission bits, entryBytes lays the entries out as one raw run of bytes, and build compresses
 * that run into a section after the metadata sections, with one Writer per package on a shared
 * memory file. packageWithRawEntries takes the run from the caller instead, so a test can supply
 * records of its own making. Both copy the bytes out only after the last writer is finalized,
 * since taking them closes the file.
 */
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <pkgstream/bytes.h>
#include <pkgstream/pkgstream.h>

namespace fixture {

Entry entry(unsigned mode, std::string name, std::string data)
{
    Entry made;
    made.mode = mode;
    made.name = std::move(name);
    made.data = std::move(data);
    return made;
}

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

static std::string deviceNumber(unsigned major, unsigned minor)
{
    // The number travels as the entry's data: major 4 and minor 1 give 4 * 256 + 1 = 1025. A minor
    // above 255 would spill into the major part.
    unsigned char bytes[4];
    put32(bytes, major * 256 + minor);
    return std::string(reinterpret_cast<char*>(bytes), 4);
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

Entry removal(std::string name, unsigned mode)
{
    Entry made = entry(mode, std::move(name));
    made.version = 0;
    made.build = 0;
    return made;
}

std::string entryBytes(const std::vector<Entry>& entries)
{
    std::string raw;
    for (const Entry& entry : entries) {
        // Zeroed first, because bytes 6-7 and 20-23 are not set below.
        unsigned char head[30] = {};
        put16(head, entry.mode);
        put16(head + 2, entry.user);
        put16(head + 4, entry.group);
        put32(head + 8, entry.time);
        put32(head + 12, entry.version);
        put32(head + 16, entry.build);
        // A declared size overrides the real one, so a header can promise 1000 bytes while only
        // the 5 of "short" follow.
        put32(head + 24, entry.declaredSize.value_or(uint32_t(entry.data.size())));
        put16(head + 28, unsigned(entry.name.size()));
        raw.append(reinterpret_cast<char*>(head), sizeof head);
        raw += entry.name;
        raw += entry.data;
    }
    return raw;
}

namespace {

// A seekable in-memory file for the Writer, which patches its headers.
class MemoryFile {
public:
    MemoryFile() : file_(open_memstream(&data_, &size_))
    {
        if (!file_)
            throw std::runtime_error("open_memstream");
    }
    ~MemoryFile()
    {
        if (file_)
            fclose(file_);
        free(data_);
    }
    FILE* get() { return file_; }
    long tell() { return ftell(file_); }
    std::string take()
    {
        // Closing flushes the stream and settles data_ and size_, so the copy must come after it.
        // The size follows the file position, which therefore has to be back at the end after any
        // header was patched. Clearing file_ keeps the destructor from closing twice.
        fclose(file_);
        file_ = nullptr;
        return std::string(data_, size_);
    }

private:
    // Declared before file_ on purpose: members are initialized in this order, and open_memstream
    // stores through the addresses of these two.
    char* data_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

void nameField(unsigned char* field, const std::string& name)
{
    // A name of 16 bytes or more fills the field without a terminator; a shorter one relies on the
    // caller having zeroed the field.
    for (size_t i = 0; i < 16 && i < name.size(); i++)
        field[i] = static_cast<unsigned char>(name[i]);
}

void section(Writer& writer, unsigned type, const std::string& payload)
{
    writer.begin(static_cast<unsigned short>(type));
    if (!payload.empty())
        writer.writeData(payload.data(), unsigned(payload.size()));
    writer.end();
}

} // namespace

Stream build(const std::vector<Package>& packages, unsigned magic)
{
    MemoryFile memory;
    Stream result;
    for (const Package& package : packages) {
        Writer writer(memory.get(), magic);
        unsigned char info[32] = {};
        nameField(info, package.name);
        put32(info + 16, package.version);
        put32(info + 20, package.build);
        if (package.withInfo)
            section(writer, 1, std::string(reinterpret_cast<char*>(info), sizeof info));
        for (const auto& [type, payload] : package.extraSections)
            section(writer, type, payload);
        if (package.dependencies) {
            // A two-byte count, then 32 bytes per dependency: two of them make 66 bytes. An empty
            // list still yields a section, holding just the count.
            std::string list(2, '\0');
            put16(reinterpret_cast<unsigned char*>(list.data()), unsigned(package.dependencies->size()));
            for (const Dependency& dependency : *package.dependencies) {
                unsigned char record[32] = {};
                nameField(record, dependency.name);
                put32(record + 16, dependency.minimumVersion);
                put32(record + 20, dependency.minimumBuild);
                put32(record + 24, dependency.maximumVersion);
                list.append(reinterpret_cast<char*>(record), sizeof record);
            }
            section(writer, 3, list);
        }
        if (package.oninstall)
            section(writer, 7, *package.oninstall);
        if (package.onuninstall)
            section(writer, 8, *package.onuninstall);
        // Stays 0 for a package without entries. Otherwise it is the position right after the
        // section was begun, where the compressed bytes start.
        size_t payload = 0;
        if (package.entries) {
            writer.begin(4);
            payload = size_t(memory.tell());
            Compressor compressor(writer);
            std::string raw = entryBytes(*package.entries);
            if (!raw.empty())
                compressor.write(raw.data(), unsigned(raw.size()));
            // Must come before the section is ended, so that the compressor's last bytes still
            // belong to it.
            compressor.finalize();
            writer.end();
        }
        writer.finalize();
        result.compressedPayload.push_back(payload);
    }
    result.bytes = memory.take();
    return result;
}

std::string packageWithRawEntries(const std::string& raw, const std::string& name, uint32_t version,
                                  uint32_t build)
{
    MemoryFile memory;
    Writer writer(memory.get(), 0xBAD0F11E);
    unsigned char info[32] = {};
    nameField(info, name);
    put32(info + 16, version);
    put32(info + 20, build);
    section(writer, 1, std::string(reinterpret_cast<char*>(info), sizeof info));
    writer.begin(4);
    Compressor compressor(writer);
    if (!raw.empty())
        compressor.write(raw.data(), unsigned(raw.size()));
    compressor.finalize();
    writer.end();
    writer.finalize();
    return memory.take();
}

Package package(std::vector<Entry> entries, std::string name)
{
    Package made;
    made.name = std::move(name);
    made.entries = std::move(entries);
    return made;
}

std::string incompressible(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    // The added 1 gives seed 0 a nonzero start; the shifts below could never leave zero. From
    // state 1 the first round gives 0x42021, so the first byte is 0x21. Equal seeds give equal
    // data.
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = char(state);
    }
    return data;
}

} // namespace fixture
