#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "signals.h"

namespace {

// Blocks SIGCHLD from before the fork until the child is marked as kept,
// so that the handler cannot reap a child that ends at once.
class ChildSignalBlock {
public:
    ChildSignalBlock()
    {
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        sigprocmask(SIG_BLOCK, &child, &saved_);
    }
    ~ChildSignalBlock() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    const sigset_t& saved() const { return saved_; }

private:
    sigset_t saved_;
};

// Starts "/bin/sh -c command" with childEnd as its descriptor target
// (-1: none) and marks it kept (one child runs at a time here, two while
// the installer pipe is open: the places never run out). With ownGroup the
// shell leads a new process group (set on both sides of the fork, so that
// it holds before either goes on). -1 when the fork fails.
pid_t startShell(const char* command, int childEnd, int target, bool ownGroup)
{
    ChildSignalBlock block;
    pid_t child = fork();
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &block.saved(), nullptr);
        if (ownGroup)
            setpgid(0, 0);
        if (childEnd >= 0 && dup2(childEnd, target) < 0)
            _exit(127);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child > 0) {
        if (ownGroup)
            setpgid(child, child);
        keepChild(child);
    }
    return child;
}

// Waits for the kept child through any signal: a child that Ctrl-C
// reached ends with it, and the caller's interrupt point follows.
int waitFor(pid_t child)
{
    int status = 0;
    pid_t done;
    while ((done = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    releaseChild(child);
    return done == child ? status : -1;
}

class SystemChildPipe : public ChildPipe {
public:
    SystemChildPipe(pid_t child, int fd, PipeMode mode) : child_(child), fd_(fd), reading_(mode == PipeMode::read) {}
    ~SystemChildPipe() override { close(); }

    // Reads into a buffer of our own: stdio's fgets drops the part of a
    // line it had read when a signal interrupts the next read, so a line
    // could arrive as two.
    char* readLine(char* line, int size) override
    {
        if (!reading_ || child_ < 0 || size < 2)
            return nullptr;
        const size_t room = size_t(size) - 1;
        size_t length = 0;
        while (length < room) {
            if (next_ == end_) {
                ssize_t got = fill();
                if (got < 0)
                    return nullptr;   // an error, or Ctrl-C
                if (got == 0)
                    break;
            }
            size_t want = std::min(end_ - next_, room - length);
            const char* newline = static_cast<const char*>(memchr(buffer_ + next_, '\n', want));
            size_t n = newline ? size_t(newline - (buffer_ + next_)) + 1 : want;
            memcpy(line + length, buffer_ + next_, n);
            next_ += n;
            length += n;
            if (newline)
                break;
        }
        if (length == 0)
            return nullptr;
        line[length] = '\0';
        return line;
    }

    bool write(const void* data, size_t size) override
    {
        const char* next = static_cast<const char*>(data);
        while (size > 0) {
            ssize_t n = ::write(fd_, next, size);
            if (n < 0 && errno == EINTR && !interrupted)
                continue;
            if (n <= 0)
                return false;
            next += n;
            size -= size_t(n);
        }
        return true;
    }

    int close() override
    {
        if (child_ < 0)
            return result_;
        ::close(fd_);
        result_ = waitFor(child_);
        child_ = -1;
        return result_;
    }

    void stop() override
    {
        if (child_ > 0)
            kill(-child_, SIGKILL);
    }

private:
    // The next bytes of the pipe into the buffer, read again after any
    // signal but Ctrl-C: how many, 0 at the end, -1 on an error or Ctrl-C.
    ssize_t fill()
    {
        ssize_t n;
        while ((n = ::read(fd_, buffer_, sizeof buffer_)) < 0 && errno == EINTR && !interrupted) {
        }
        next_ = 0;
        end_ = n > 0 ? size_t(n) : 0;
        return n;
    }

    pid_t child_;
    int fd_;
    bool reading_;
    char buffer_[4096];
    size_t next_ = 0, end_ = 0;   // the unread bytes of buffer_
    int result_ = -1;
};

} // namespace

int SystemPlatform::runShell(const char* command)
{
    pid_t child = startShell(command, -1, -1, false);
    return child < 0 ? -1 : waitFor(child);
}

std::unique_ptr<ChildPipe> SystemPlatform::openPipe(const char* command, PipeMode mode)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return nullptr;
    bool reading = mode == PipeMode::read;
    int ours = reading ? ends[0] : ends[1];
    int theirs = reading ? ends[1] : ends[0];
    // A program fed through a pipe (pkgunpack, sfdisk writing a table)
    // leads a group of its own, so that stop reaches it behind the shell;
    // a program read from stays in ours, where the terminal's Ctrl-C
    // reaches it at once.
    pid_t child = startShell(command, theirs, reading ? 1 : 0, !reading);
    ::close(theirs);
    if (child < 0) {
        ::close(ours);
        return nullptr;
    }
    return std::make_unique<SystemChildPipe>(child, ours, mode);
}

int SystemPlatform::mount(const char* source, const char* target, const char* type, unsigned long flags)
{
    return ::mount(source, target, type, flags, nullptr);
}

int SystemPlatform::umount(const char* target)
{
    return ::umount(target);
}

void SystemPlatform::sync()
{
    ::sync();
}

int SystemPlatform::makeDirectory(const char* path, mode_t mode)
{
    return mkdir(path, mode);
}

int SystemPlatform::changeMode(const char* path, mode_t mode)
{
    return chmod(path, mode);
}

FILE* SystemPlatform::openFile(const char* path, const char* mode)
{
    return fopen(path, mode);
}

int SystemPlatform::status(const char* path, struct stat* st)
{
    return stat(path, st);
}

ssize_t SystemPlatform::readLink(const char* path, char* buffer, size_t size)
{
    return readlink(path, buffer, size);
}
