/*
 * Runs a floppy set from creation to installed files: mkfloppyset cuts a two-package stream into
 * parts, the installer reads them from a simulated drive, and pkgunpack unpacks in a sandbox what
 * reached the pipe. The test is skipped where the sandbox is unavailable.
 */
#include <gtest/gtest.h>

#include "errors.h"
#include "floppy_drive.h"
#include "floppy_source.h"
#include "test_support/files.h"
#include "test_support/package_streams.h"
#include "test_support/sandbox.h"

namespace {

namespace ps = package_streams;
using test_support::Sandbox;
using test_support::SandboxPaths;

// A set made by the real mkfloppyset, with a floppy in the middle damaged
// past repair and then replaced: what the source delivers installs with
// the real pkgunpack.
TEST(FloppySetEndToEnd, ABadFloppyReplacedInstallsTheWholeStream)
{
    std::string reason;
    if (!Sandbox::available(reason))
        GTEST_SKIP() << reason;
    Sandbox sandbox(SandboxPaths{TEST_WORK_DIR, BUILD_DIR, PKGUNPACK_BIN});
    test_support::makeDirs(sandbox.host("/tmp/root"));

    test_support::TempDir work;
    const std::string data = ps::incompressible(400000);
    const std::string stream =
        ps::stream({ps::package({ps::directory("bin"), ps::file("bin/tool", data, 0755)}),
                    ps::package({ps::directory("etc"), ps::file("etc/motd", "Welcome to the router.\n")}, "tools")});
    test_support::writeFile(work / "system.tpk", stream);
    std::string command = std::string(MKFLOPPYSET_BIN) + " -o " + work.path() + "/set --parity --part-bytes 150000 " +
                          work.path() + "/system.tpk >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);

    std::vector<std::string> parts;
    for (unsigned i = 0; test_support::exists(work / ("set/" + partFileName(i))); i++)
        parts.push_back(test_support::readFile(work / ("set/" + partFileName(i))));
    // With three parts, parts[1] is a middle floppy, with good ones before and after it.
    ASSERT_EQ(parts.size(), 3u);

    FloppyFixture f;
    f.drive.floppies = floppiesOf(parts);
    std::string damaged = parts[1];
    // The 32-byte header comes first, so offset 32 + 4096 + 10 is byte 10 of block 1. One parity
    // block rebuilds a single bad block of a group, not two.
    damaged[32 + 4096 + 10] ^= 1;       // blocks 1 and 2 of group 0
    damaged[32 + 2 * 4096 + 10] ^= 1;
    // The good part 1 stays in the queue behind the damaged one, so the next mount after the error
    // finds it.
    f.drive.floppies.insert(f.drive.floppies.begin() + 1, Floppy{{"tarvolin.t01", damaged}});
    installFromFloppies(f.installer);
    EXPECT_NE(f.shown().find("ERROR: bad floppy, please replace it.\n"), std::string::npos);

    Sandbox::Result r = sandbox.pkgunpack({"-r", "/tmp/root", "-"}, f.delivered());
    EXPECT_EQ(r.status, 0) << r.out << r.err << sandbox.consoleLog();
    // Compared inside EXPECT_TRUE so that a failure does not print 400000 bytes.
    EXPECT_TRUE(test_support::readFile(sandbox.host("/tmp/root/bin/tool")) == data);
    EXPECT_EQ(test_support::readFile(sandbox.host("/tmp/root/etc/motd")), "Welcome to the router.\n");
    EXPECT_TRUE(test_support::exists(sandbox.host("/tmp/root/var/pdb/tools/version")));
}

} // namespace
