#ifndef SETUP_TESTS_FAKE_PLATFORM_H
#define SETUP_TESTS_FAKE_PLATFORM_H

// The installer's platform for tests: records every call in order, plays
// the tools' output and status from tables the test fills, and keeps the
// files of the machine's paths below a directory of the test (root), so
// "/mnt/etc/fstab" is root + "/mnt/etc/fstab". Mounts succeed only for the
// sources listed; onMount can change what the mount point then holds (a
// floppy being swapped, a CD-ROM inserted).

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform.h"

class FakePlatform : public Platform {
public:
    explicit FakePlatform(std::string root) : root_(std::move(root)) {}

    // Every call, in order: "shell CMD", "pipe-r CMD", "pipe-w CMD",
    // "close CMD", "stop CMD", "mount SRC TARGET TYPE 0xFLAGS", "umount TARGET",
    // "sync", "mkdir PATH 0MODE", "chmod PATH 0MODE".
    std::vector<std::string> calls;
    // What was written into each write pipe, one entry per run, keyed by
    // the command.
    std::map<std::string, std::vector<std::string>> written;
    // The size of every write into a write pipe, by command.
    std::map<std::string, std::vector<size_t>> writeSizes;

    // What a read pipe of this command prints; by default nothing.
    std::map<std::string, std::string> output;
    // Wait status of shell commands and pipes by command; default 0.
    std::map<std::string, int> statusOf;
    // Commands that cannot be started.
    std::vector<std::string> unstartable;
    // A write pipe of this command accepts this many bytes, then fails.
    std::map<std::string, size_t> acceptBytes;
    // Sources that mount ("SRC" alone, or "SRC TARGET").
    std::vector<std::string> mountable;
    // Sources that are write-protected: they mount read-only or not at all.
    std::vector<std::string> writeProtected;
    std::function<void(const std::string& source, const std::string& target)> onMount;
    // Called with the machine path before each openFile.
    std::function<void(const std::string& path)> onOpenFile;

    // The test's path of a machine path.
    std::string path(const std::string& machinePath) const { return root_ + machinePath; }
    // Only the calls that begin with prefix.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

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

private:
    int statusFor(const std::string& command) const;
    std::string root_;
};

#endif
