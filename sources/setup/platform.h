#ifndef SETUP_PLATFORM_H
#define SETUP_PLATFORM_H

// The installer's one door to the machine: the shell, child processes
// behind a pipe, mounts, files and directories. SystemPlatform forwards
// each call to the system in a few lines and decides nothing; the steps
// decide. Tests put a platform of their own in its place, so the steps
// run against recorded commands and directories of the test.
//
// How a step uses it (all through installer.platform):
//   int status = platform.runShell("/sbin/mke2fs ...");   // wait status, -1: not started
//   auto dump = platform.openPipe("/sbin/sfdisk -d ...", PipeMode::read);
//   while (dump->readLine(line, sizeof line)) ...;  dump->close();
//   platform.mount("/dev/fd0", "/floppy", "vfat", 0);    // 0, or -1 with errno
//   FILE* f = platform.openFile("/floppy/label.txt", "r");   // fopen's contract
//   platform.readLink("/sys/block/sda", text, sizeof text);  // readlink's contract
// Each returns what the system call returns; checkInterrupt (signals.h)
// around the result makes it an interrupt point.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

enum class PipeMode { read, write };

// A child started through the shell, with its standard output (read) or
// standard input (write) on our end of a pipe. The owner waits for it by
// pid: the SIGCHLD handler leaves it alone until close. The shell behind a
// write pipe leads a process group of its own, so that stop reaches the
// program it runs; Ctrl-C reaches it through the SIGINT handler.
class ChildPipe {
public:
    virtual ~ChildPipe() = default;
    // Like fgets: the next line with its line break, NULL at the end or on
    // an error. A signal other than Ctrl-C does not end the line.
    virtual char* readLine(char* line, int size) = 0;
    // Writes all size bytes; false when the child no longer reads.
    virtual bool write(const void* data, size_t size) = 0;
    // Closes our end and waits for the child: its wait status, or -1.
    // Later calls return the first result.
    virtual int close() = 0;
    // Ends the child and what it started at once (SIGKILL), before it sees
    // the end of its input; close() then reaps it.
    virtual void stop() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // "/bin/sh -c command", waited for: the wait status, -1 if not started.
    virtual int runShell(const char* command) = 0;
    // "/bin/sh -c command" behind a pipe; nullptr if it cannot be started.
    virtual std::unique_ptr<ChildPipe> openPipe(const char* command, PipeMode mode) = 0;

    virtual int mount(const char* source, const char* target, const char* type, unsigned long flags) = 0;
    virtual int umount(const char* target) = 0;
    virtual void sync() = 0;

    virtual int makeDirectory(const char* path, mode_t mode) = 0;
    virtual int changeMode(const char* path, mode_t mode) = 0;
    virtual FILE* openFile(const char* path, const char* mode) = 0;
    virtual int status(const char* path, struct stat* st) = 0;
    // readlink's contract: the bytes of the link's text, not terminated,
    // or -1 with errno.
    virtual ssize_t readLink(const char* path, char* buffer, size_t size) = 0;
};

// The real machine.
class SystemPlatform : public Platform {
public:
    int runShell(const char* command) override;
    std::unique_ptr<ChildPipe> openPipe(const char* command, PipeMode mode) override;
    int mount(const char* source, const char* target, const char* type, unsigned long flags) override;
    int umount(const char* target) override;
    void sync() override;
    int makeDirectory(const char* path, mode_t mode) override;
    int changeMode(const char* path, mode_t mode) override;
    FILE* openFile(const char* path, const char* mode) override;
    int status(const char* path, struct stat* st) override;
    ssize_t readLink(const char* path, char* buffer, size_t size) override;
};

#endif
