#ifndef SETUP_TESTS_SETUP_FIXTURE_H
#define SETUP_TESTS_SETUP_FIXTURE_H

// An installer over the fake platform: the keys the user will type, the
// screen in memory, and the machine's /mnt and /floppy as directories of
// the test.

#include <string>

#include "fake_platform.h"
#include "installer.h"
#include "test_support/memory_file.h"
#include "test_support/temp_dir.h"

// Keys waiting on a pipe, then the end of input.
class Keys {
public:
    explicit Keys(const std::string& keys);
    ~Keys();
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

struct SetupFixture {
    explicit SetupFixture(const std::string& typed = "");

    test_support::TempDir directory;
    FakePlatform platform;
    Keys keys;
    test_support::MemoryFile screen;
    Console console;
    Installer installer;

    std::string shown() { return screen.text(); }
};

#endif
