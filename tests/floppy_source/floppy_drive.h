#ifndef FLOPPY_SOURCE_TESTS_FLOPPY_DRIVE_H
#define FLOPPY_SOURCE_TESTS_FLOPPY_DRIVE_H

// A floppy drive for the installer's tests: the floppies the user will
// insert, one per mount of "/dev/fd0", their files appearing under the
// test's "/floppy" until it is unmounted. An empty slot is a drive without
// a floppy (the mount fails). Asking for more floppies than the test gave
// ends the test with an exception instead of prompting for ever. Every
// floppy is write-protected, as users' installation floppies are.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "installer.h"
#include "setup_fixture.h"
#include "test_support/memory_file.h"
#include "test_support/temp_dir.h"

using Floppy = std::map<std::string, std::string>;   // file name to contents

// Contents that make the name a link to itself: it cannot be opened, and
// not because it is missing.
const std::string linkLoop = "<link to itself>";

class FloppyDrive : public FakePlatform {
public:
    explicit FloppyDrive(std::string root) : FakePlatform(std::move(root)) { writeProtected = {"/dev/fd0"}; }

    std::deque<std::optional<Floppy>> floppies;

    int mount(const char* source, const char* target, const char* type, unsigned long flags) override;
    int umount(const char* target) override;
};

// ENTER for every prompt a test reaches; the end of input after them.
const std::string enterKeys(32, '\n');

struct FloppyFixture {
    explicit FloppyFixture(const std::string& typed = enterKeys);

    test_support::TempDir directory;
    FloppyDrive drive;
    Keys keys;
    test_support::MemoryFile screen;
    Console console;
    Installer installer;

    std::string shown() { return screen.text(); }
    // The screen without the progress bars' lines.
    std::vector<std::string> transcript();
    // What reached the installer pipe.
    std::string delivered();
    std::string logConsole();
};

// The part files of stream, cut into parts of partBytes stream bytes by
// mkfloppyset's part writer, in the layout's blocks and groups.
std::vector<std::string> cutIntoParts(const std::string& stream, uint32_t partBytes, PartHeader layout);
std::vector<std::string> cutIntoParts(const std::string& stream, uint32_t partBytes, bool parity);

// Floppies holding one part file each, named after the part.
std::deque<std::optional<Floppy>> floppiesOf(const std::vector<std::string>& parts);

// Arbitrary bytes standing for a package stream (the fake pipe does not
// read them).
std::string streamBytes(size_t size, unsigned seed = 1);

#endif
