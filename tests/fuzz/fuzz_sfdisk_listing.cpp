// Feeds arbitrary text to setup as sfdisk's output: the input up to its
// first NUL is the geometry listing (sfdisk -g), the rest the table dump
// (sfdisk -d). The disks found are then partitioned with that dump. What
// must hold, whatever the tool printed:
//  - a disk slot holds a NUL-terminated device path of at most 31
//    characters, and its name and cylinder count are those its line shows;
//  - the layout flags follow from the geometry;
//  - the table written for a disk lies within the disk: contiguous
//    partitions from cylinder 0 covering exactly its cylinders, the boot
//    partition the smallest that holds 10 MiB;
//  - one blanking line for every old entry beyond the new partitions.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "disks.h"
#include "errors.h"
#include "platform.h"

namespace {

// The machine as sfdisk's output shows it: a read pipe prints the listing
// or the dump, a write pipe keeps what it is given; nothing else exists.
class ToolOutput : public Platform {
public:
    std::string listing, dump, written;

    int runShell(const char*) override { return -1; }
    std::unique_ptr<ChildPipe> openPipe(const char* command, PipeMode mode) override
    {
        if (mode == PipeMode::write)
            return std::make_unique<Pipe>(std::string_view(), &written);
        bool geometry = strstr(command, " -g ") != nullptr;
        return std::make_unique<Pipe>(geometry ? listing : dump, nullptr);
    }
    int mount(const char*, const char*, const char*, unsigned long) override { return errno = ENOENT, -1; }
    int umount(const char*) override { return -1; }
    void sync() override {}
    int makeDirectory(const char*, mode_t) override { return errno = EACCES, -1; }
    int changeMode(const char*, mode_t) override { return errno = EACCES, -1; }
    FILE* openFile(const char*, const char*) override { return errno = ENOENT, nullptr; }
    int status(const char*, struct stat*) override { return errno = ENOENT, -1; }
    ssize_t readLink(const char*, char*, size_t) override { return errno = ENOENT, -1; }

private:
    class Pipe : public ChildPipe {
    public:
        Pipe(std::string_view unread, std::string* sink) : unread_(unread), sink_(sink) {}
        // As fgets reads a pipe: up to a line break or size - 1 bytes.
        char* readLine(char* line, int size) override
        {
            if (unread_.empty() || size < 2)
                return nullptr;
            size_t end = unread_.find('\n');
            size_t length = end == std::string_view::npos ? unread_.size() : end + 1;
            length = std::min(length, size_t(size - 1));
            memcpy(line, unread_.data(), length);
            line[length] = '\0';
            unread_.remove_prefix(length);
            return line;
        }
        bool write(const void* data, size_t size) override
        {
            if (!sink_)
                return false;
            sink_->append(static_cast<const char*>(data), size);
            return true;
        }
        int close() override { return 0; }
        void stop() override {}

    private:
        std::string_view unread_;
        std::string* sink_;
    };
};

void require(bool holds, const char* what)
{
    if (!holds) {
        fprintf(stderr, "broken: %s\n", what);
        abort();
    }
}

// The reads of a pipe as fgets into a buffer of size bytes makes them.
std::vector<std::string> reads(std::string_view text, size_t size)
{
    std::vector<std::string> pieces;
    while (!text.empty()) {
        size_t end = text.find('\n');
        size_t length = std::min(end == std::string_view::npos ? text.size() : end + 1, size - 1);
        pieces.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return pieces;
}

// The text's words as scanf's %s splits them, up to a NUL.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> found;
    const char* p = line.c_str();
    for (;;) {
        while (isspace(static_cast<unsigned char>(*p)))
            p++;
        if (!*p)
            return found;
        const char* start = p;
        while (*p && !isspace(static_cast<unsigned char>(*p)))
            p++;
        found.emplace_back(start, p);
    }
}

// A disk taken from a line shows the line's device and cylinder count.
void checkSlot(const DiskInfo& disk, const std::string& line)
{
    const char* name = disk.name();
    require(memchr(name, '\0', 32) != nullptr, "device name NUL-terminated within its 32 bytes");
    if (disk.empty()) {
        require(disk.cylinders() == 0 && disk.bytesPerCylinder() == 0, "an empty slot has no geometry");
        require(!disk.twoPartitions() && !disk.journal(), "an empty slot has no layout");
        return;
    }
    require(strncmp(line.c_str(), "/dev/", 5) == 0, "a disk only from a line naming a device");
    // scanf may find its six values in four words: a number can end
    // inside a word, and the skipped word begins right after it.
    std::vector<std::string> word = words(line);
    require(word.size() >= 4, "a disk only from a line naming its geometry");
    std::string device = word[0];
    if (device.back() == ':')
        device.pop_back();
    require(device.substr(0, 31) == name, "the device name is the line's first word");

    // The count as the text shows it, in full: a sign or a number beyond
    // 32 bits is not a count of cylinders.
    errno = 0;
    char* end;
    unsigned long long shown = strtoull(word[1].c_str(), &end, 10);
    require(errno == 0 && end != word[1].c_str() && word[1][0] != '-' && shown == disk.cylinders(),
            "the cylinder count is the line's");
    require(disk.cylinders() > 0 && disk.bytesPerCylinder() > 0, "a disk has a size");
    require(disk.bytesPerCylinder() % 512 == 0, "a cylinder is whole sectors");
    require(disk.twoPartitions() == (disk.cylinders() > 1023), "two partitions beyond 1023 cylinders");
    require(disk.journal() == (uint64_t(disk.cylinders()) * disk.bytesPerCylinder() > 41943040),
            "a journal beyond 40 MiB");
}

// "START,SIZE,83,*\n" for each partition, contiguous from cylinder 0 and
// covering the disk, then "0,0,0\n" blanks times and nothing else.
void checkTable(const DiskInfo& disk, const std::string& written, long blanks)
{
    std::vector<std::string> lines = reads(written, written.size() + 2);
    size_t partitions = disk.twoPartitions() ? 2 : 1;
    require(lines.size() == partitions + size_t(blanks), "the partitions and one blank for every old entry beyond");
    long long next = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        if (i >= partitions) {
            require(line == "0,0,0\n", "a blanking line");
            continue;
        }
        long long start, size;
        int consumed = -1;
        require(sscanf(line.c_str(), "%lld,%lld,83,*\n%n", &start, &size, &consumed) == 2 &&
                    consumed == int(line.size()),
                "a partition line is START,SIZE,83,*");
        require(start == next && size > 0, "partitions are contiguous and not empty");
        if (i == 0 && partitions == 2)
            require(uint64_t(size) * disk.bytesPerCylinder() >= 10485760 &&
                        uint64_t(size - 1) * disk.bytesPerCylinder() < 10485760,
                    "the boot partition is the smallest that holds 10 MiB");
        next = start + size;
    }
    require(next == disk.cylinders(), "the partitions cover the disk");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    ToolOutput machine;
    machine.listing = input.substr(0, split);
    if (split != std::string_view::npos)
        machine.dump = input.substr(split + 1);

    DiskTable table;
    bool found = detectDisks(machine, table);
    require(found == !machine.listing.empty(), "disks found exactly when the listing printed a line");
    std::vector<std::string> lines = reads(machine.listing, 128);
    for (int i = 0; i < DiskTable::size; i++)
        checkSlot(table.slots[i], i < int(lines.size()) ? lines[i] : std::string());

    long entries = 0;
    for (const std::string& line : reads(machine.dump, 256))
        entries += line.compare(0, 5, "/dev/") == 0;
    for (const DiskInfo& disk : table.slots) {
        if (disk.empty())
            continue;
        machine.written.clear();
        partitionDisk(machine, disk);
        long made = disk.twoPartitions() ? 2 : 1;
        checkTable(disk, machine.written, entries > made ? entries - made : 0);
    }
    return 0;
}
