/*
 * Plays the machine for the installer's tests. Calls that act on the machine are first added to
 * calls, then answered from the tables or passed to the real system call on a path below root_;
 * openFile, status and readLink leave no record. A pipe writes straight into the platform's maps
 * through a reference, so the platform must outlive its pipes.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Prints one value through the caller's format, which must take a single unsigned long: "0%lo"
// turns mode 0755 into "0755", and mount passes "0x%lx" for its flags.
std::string octal(unsigned long value, const char* format)
{
    char text[32];
    snprintf(text, sizeof text, format, value);
    return text;
}

class FakeChildPipe : public ChildPipe {
public:
    FakeChildPipe(FakePlatform& platform, std::string command, PipeMode mode, int status)
        : platform_(platform), command_(std::move(command)), mode_(mode), status_(status)
    {
        if (mode == PipeMode::read) {
            auto found = platform.output.find(command_);
            if (found != platform.output.end())
                unread_ = found->second;
        } else {
            // Each run gets its own entry. Its index is kept rather than a pointer, because a
            // later run may make the vector move its strings.
            auto& runs = platform.written[command_];
            runs.emplace_back();
            run_ = runs.size() - 1;
            auto limit = platform.acceptBytes.find(command_);
            if (limit != platform.acceptBytes.end())
                accept_ = limit->second;
        }
    }
    ~FakeChildPipe() override { close(); }

    // Works like fgets: up to and including the newline, but at most size - 1 characters. With
    // "ab\n" left and size 3 it gives "ab", then "\n".
    char* readLine(char* line, int size) override
    {
        if (mode_ != PipeMode::read || unread_.empty() || size < 2)
            return nullptr;
        size_t end = unread_.find('\n');
        size_t length = std::min({end == std::string::npos ? unread_.size() : end + 1, unread_.size(),
                                  size_t(size - 1)});
        memcpy(line, unread_.data(), length);
        line[length] = '\0';
        unread_.erase(0, length);
        return line;
    }

    // Takes a block whole or not at all: with 10 bytes accepted, a block of 6 passes and a second
    // one fails and records nothing.
    bool write(const void* data, size_t size) override
    {
        if (mode_ != PipeMode::write || closed_ || size > accept_)
            return false;
        accept_ -= size;
        platform_.writeSizes[command_].push_back(size);
        platform_.written[command_][run_].append(static_cast<const char*>(data), size);
        return true;
    }

    // Records one close however often it is called, so an explicit close followed by the
    // destructor shows up once.
    int close() override
    {
        if (!closed_)
            platform_.calls.push_back("close " + command_);
        closed_ = true;
        return status_;
    }

    void stop() override { platform_.calls.push_back("stop " + command_); }

private:
    FakePlatform& platform_;
    std::string command_;
    PipeMode mode_;
    int status_;
    std::string unread_;
    size_t run_ = 0;
    size_t accept_ = SIZE_MAX;
    bool closed_ = false;
};

} // namespace

std::vector<std::string> FakePlatform::callsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

int FakePlatform::statusFor(const std::string& command) const
{
    auto found = statusOf.find(command);
    return found == statusOf.end() ? 0 : found->second;
}

// The command is recorded before the check, so an attempt that cannot start is still listed.
int FakePlatform::runShell(const char* command)
{
    calls.push_back(std::string("shell ") + command);
    if (std::count(unstartable.begin(), unstartable.end(), command))
        return -1;
    return statusFor(command);
}

std::unique_ptr<ChildPipe> FakePlatform::openPipe(const char* command, PipeMode mode)
{
    calls.push_back((mode == PipeMode::read ? "pipe-r " : "pipe-w ") + std::string(command));
    if (std::count(unstartable.begin(), unstartable.end(), command))
        return nullptr;
    return std::make_unique<FakeChildPipe>(*this, command, mode, statusFor(command));
}

int FakePlatform::mount(const char* source, const char* target, const char* type, unsigned long flags)
{
    calls.push_back(std::string("mount ") + source + " " + target + " " + type + " " +
                    octal(flags, "0x%lx"));
    std::string both = std::string(source) + " " + target;
    // An entry may tie a source to one target: "/dev/fd0 /floppy" does not let the floppy mount
    // elsewhere.
    if (!std::count(mountable.begin(), mountable.end(), source) &&
        !std::count(mountable.begin(), mountable.end(), both)) {
        errno = ENOENT;
        return -1;
    }
    if (!(flags & MS_RDONLY) && std::count(writeProtected.begin(), writeProtected.end(), source)) {
        errno = EROFS;
        return -1;
    }
    // Failed mounts have returned by now, so the hook runs for successful ones alone.
    if (onMount)
        onMount(source, target);
    return 0;
}

int FakePlatform::umount(const char* target)
{
    calls.push_back(std::string("umount ") + target);
    return 0;
}

void FakePlatform::sync()
{
    calls.push_back("sync");
}

int FakePlatform::makeDirectory(const char* path, mode_t mode)
{
    calls.push_back(std::string("mkdir ") + path + " " + octal(mode, "0%lo"));
    // The real mkdir supplies errno, such as EEXIST for a second call on the same path.
    return mkdir((root_ + path).c_str(), mode);
}

int FakePlatform::changeMode(const char* path, mode_t mode)
{
    calls.push_back(std::string("chmod ") + path + " " + octal(mode, "0%lo"));
    return chmod((root_ + path).c_str(), mode);
}

FILE* FakePlatform::openFile(const char* path, const char* mode)
{
    if (onOpenFile)
        onOpenFile(path);
    return fopen((root_ + path).c_str(), mode);
}

int FakePlatform::status(const char* path, struct stat* st)
{
    return stat((root_ + path).c_str(), st);
}

ssize_t FakePlatform::readLink(const char* path, char* buffer, size_t size)
{
    return readlink((root_ + path).c_str(), buffer, size);
}
