#ifndef FUZZ_FLOPPY_FUZZ_DRIVE_H
#define FUZZ_FLOPPY_FUZZ_DRIVE_H

// What the floppy fuzz targets share: a broken invariant ends the run, the
// fuzzer's input cut into floppies, and a machine for setup's floppy
// reader whose drive holds those floppies in turn, whose installer pipe
// records what each floppy delivered, and whose keyboard presses ENTER.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "installer.h"
#include "platform.h"

inline void require(bool holds, const char* what)
{
    if (!holds) {
        fprintf(stderr, "broken invariant: %s\n", what);
        abort();
    }
}

// Floppies in the input are separated by this; an empty piece is an empty
// drive (or a missing part file).
constexpr std::string_view floppySeparator = "=FLOPPY=";
constexpr size_t maxFloppies = 12;

inline std::vector<std::string> splitFloppies(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    for (;;) {
        size_t at = pieces.size() + 1 < maxFloppies ? rest.find(floppySeparator) : std::string_view::npos;
        pieces.emplace_back(rest.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        rest.remove_prefix(at + floppySeparator.size());
    }
}

// A memory file with bytes, open for reading from its start.
inline FILE* memoryFile(const std::string& bytes, const char* mode)
{
    int fd = memfd_create("floppy", MFD_CLOEXEC);
    require(fd >= 0, "memfd_create");
    require(write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()), "write to a memory file");
    lseek(fd, 0, SEEK_SET);
    FILE* file = fdopen(fd, mode);
    require(file != nullptr, "fdopen");
    return file;
}

// The drive runs out of floppies: the reader asked for one more.
struct OutOfFloppies {};

class FuzzDrive : public Platform {
public:
    // nullopt: nothing in the drive. A floppy holds one part file, found
    // under any part name unless named, then under its own name alone.
    struct Floppy {
        std::string bytes;
        std::optional<unsigned> name;
    };
    explicit FuzzDrive(std::vector<std::optional<Floppy>> floppies)
        : floppies(std::move(floppies)), deliveredBy(this->floppies.size())
    {
    }

    std::vector<std::optional<Floppy>> floppies;
    size_t inserted = 0;                   // floppies taken from the queue
    std::vector<std::string> deliveredBy;  // what reached the pipe while each was in
    size_t largestWrite = 0;
    bool pipeClosed = false;
    std::string log;                       // the log console

    std::string delivered() const
    {
        std::string all;
        for (const std::string& part : deliveredBy)
            all += part;
        return all;
    }

    int runShell(const char*) override { return -1; }
    std::unique_ptr<ChildPipe> openPipe(const char*, PipeMode mode) override
    {
        require(mode == PipeMode::write, "only the installer pipe is opened");
        return std::make_unique<Pipe>(*this);
    }
    int mount(const char*, const char*, const char*, unsigned long) override
    {
        if (inserted == floppies.size())
            throw OutOfFloppies();
        mounted_ = inserted++;
        if (floppies[mounted_])
            return 0;
        errno = ENXIO;
        return -1;
    }
    int umount(const char*) override { return 0; }
    void sync() override {}
    int makeDirectory(const char*, mode_t) override { return -1; }
    int changeMode(const char*, mode_t) override { return -1; }
    FILE* openFile(const char* path, const char* mode) override
    {
        std::string_view name(path);
        if (name == "/dev/tty9")
            return fopencookie(this, mode, {nullptr, appendToLog, nullptr, nullptr});
        const std::string_view prefix = "/floppy/tarvolin.t";
        const auto& floppy = floppies.at(mounted_);
        if (floppy && name.substr(0, prefix.size()) == prefix &&
            (!floppy->name || name.substr(prefix.size()) == twoDigits(*floppy->name)))
            return memoryFile(floppy->bytes, mode);
        errno = ENOENT;
        return nullptr;
    }
    int status(const char*, struct stat*) override { return -1; }
    ssize_t readLink(const char*, char*, size_t) override { return -1; }

private:
    class Pipe : public ChildPipe {
    public:
        explicit Pipe(FuzzDrive& drive) : drive_(drive) {}
        char* readLine(char*, int) override { return nullptr; }
        bool write(const void* data, size_t size) override
        {
            drive_.deliveredBy.at(drive_.mounted_).append(static_cast<const char*>(data), size);
            drive_.largestWrite = std::max(drive_.largestWrite, size);
            return true;
        }
        int close() override
        {
            drive_.pipeClosed = true;
            return 0;
        }
        void stop() override {}

    private:
        FuzzDrive& drive_;
    };

    static ssize_t appendToLog(void* drive, const char* text, size_t size)
    {
        static_cast<FuzzDrive*>(drive)->log.append(text, size);
        return ssize_t(size);
    }
    static std::string twoDigits(unsigned n)
    {
        char text[8];
        snprintf(text, sizeof text, "%2.2u", n);
        return text;
    }

    size_t mounted_ = 0;
};

// The rest of the machine: a keyboard that presses ENTER more often than
// any input has floppies, and a screen nobody reads.
class FuzzConsole {
public:
    FuzzConsole()
    {
        keys_ = memfd_create("keys", MFD_CLOEXEC);
        std::string enter(4 * maxFloppies, '\n');
        require(keys_ >= 0 && write(keys_, enter.data(), enter.size()) == ssize_t(enter.size()), "keys");
        screen_ = fopen("/dev/null", "w");
        require(screen_ != nullptr, "/dev/null");
    }
    // The console of a new run, every key unread again.
    Console& console()
    {
        lseek(keys_, 0, SEEK_SET);
        console_.emplace(keys_, screen_);
        return *console_;
    }

private:
    int keys_;
    FILE* screen_;
    std::optional<Console> console_;
};

#endif
