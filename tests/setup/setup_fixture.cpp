/*
 * Wires an installer to a temporary directory and to keys loaded into a pipe beforehand.
 */
#include "setup_fixture.h"

#include <stdexcept>
#include <unistd.h>

#include "test_support/files.h"

Keys::Keys(const std::string& keys)
{
    int ends[2];
    if (pipe(ends) != 0 || write(ends[1], keys.data(), keys.size()) != ssize_t(keys.size()))
        throw std::runtime_error("keys pipe");
    // With no writer left, reading past the last key gives end of input.
    close(ends[1]);
    fd_ = ends[0];
}

Keys::~Keys()
{
    close(fd_);
}

// Called from the initializer list, so both directories exist before platform is constructed.
static std::string withMachineDirectories(const test_support::TempDir& directory)
{
    test_support::makeDirectory(directory / "mnt");
    test_support::makeDirectory(directory / "floppy");
    return directory.path();
}

SetupFixture::SetupFixture(const std::string& typed)
    : platform(withMachineDirectories(directory)), keys(typed), console(keys.fd(), screen.file()),
      installer(platform, console)
{
}
