// Trees with every kind of entry, packed by the real binary and read back
// both through "pkgpack list -v" and through the library.
#include <gtest/gtest.h>

#include <random>
#include <sys/sysmacros.h>

#include "stream_contents.h"
#include "pkgpack_run.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pkgpack_test;
using namespace test_support;

// Uses all byte values, so the data hardly compresses, and a fixed seed, so it is the same on
// every run.
std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// Adds up what the entries take before compression: a 30-byte head, the name and the data. For
// bin/su that is 30 + 6 + 10 = 46 bytes.
uint64_t uncompressedSize(const Package& p)
{
    uint64_t total = 0;
    for (const Entry& e : p.entries)
        total += 30 + e.name.size() + e.size;
    return total;
}

// The paths are built from temp in their initializers, so temp must stay declared before them.
class RoundTripTest : public ::testing::Test {
protected:
    TempDir temp;
    std::string tree = temp / "tree";
    std::string package = temp / "out.pkg";
    // Crosses the compressor's 4096-byte batches and pkgpack's own reads.
    std::string big = randomBytes(200000 + 123, 1);

    void SetUp() override { makeDirectory(tree); }

    // Entries that need no privileges; times 1000000000 + k.
    void makeCommonTree()
    {
        makeDirectory(tree + "/bin", 0755);
        writeFile(tree + "/bin/su", "#!/bin/sh\n", 04755);
        writeFile(tree + "/bin/big", big, 0644);
        writeFile(tree + "/empty", "", 0600);
        makeDirectory(tree + "/tmp", 01777);
        makeDirectory(tree + "/var", 02750);
        // The target is stored as text, relative to the link. Its 6 bytes are the size the listing
        // shows for su.
        ASSERT_EQ(symlink("bin/su", (tree + "/su").c_str()), 0);
        ASSERT_EQ(mkfifo((tree + "/var/fifo").c_str(), 0640), 0);
        // The mode given to mkfifo is reduced by the umask, while chmod sets it exactly.
        ASSERT_EQ(chmod((tree + "/var/fifo").c_str(), 0640), 0);
        long k = 0;
        // Times are set once everything exists, because creating a file in a directory changes the
        // directory's own time. The order here decides the hour: bin/su is first and gets 02:46,
        // bin is third and gets 04:46, su is eighth and gets 09:46.
        for (const char* name : {"bin/su", "bin/big", "bin", "empty", "tmp", "var/fifo", "var", "su"})
            setTime(tree + "/" + name, 1000000000 + 3600 * ++k);
    }
};

TEST_F(RoundTripTest, EveryKindOfEntryWithOwnersAndDevices)
{
    if (!isRoot())
        GTEST_SKIP() << "device nodes and other owners need root";
    makeCommonTree();
    makeDirectory(tree + "/dev", 0755);
    ASSERT_EQ(mknod((tree + "/dev/hda1").c_str(), S_IFBLK | 0644, makedev(3, 1)), 0);
    ASSERT_EQ(mknod((tree + "/dev/tty9").c_str(), S_IFCHR | 0620, makedev(4, 9)), 0);
    // Needed for the group's write bit: under a umask of 022, mknod would turn 0620 into 0600.
    ASSERT_EQ(chmod((tree + "/dev/tty9").c_str(), 0620), 0);
    ASSERT_EQ(chown((tree + "/dev/tty9").c_str(), 0, 5), 0);
    makeDirectory(tree + "/home", 0700);
    writeFile(tree + "/home/notes", "x", 0640);
    ASSERT_EQ(chown((tree + "/home").c_str(), 1000, 100), 0);
    // 65535 is the largest owner that fits in 16 bits.
    ASSERT_EQ(chown((tree + "/home/notes").c_str(), 65535, 65534), 0);
    // lchown changes the link itself; chown would follow it and change bin/su.
    ASSERT_EQ(lchown((tree + "/su").c_str(), 7, 8), 0);
    // The new nodes changed their directories' times, so these are set last. The link su gets a
    // second time here, which replaces the one from makeCommonTree.
    for (const char* name : {"dev/hda1", "dev/tty9", "dev", "home/notes", "home", "su"})
        setTime(tree + "/" + name, 1100000000);

    Outcome r = pkgpack({"create", "-o", package, "--name", "base", "--version", "2.5.11", "--build", "1027324608",
                     tree});
    ASSERT_EQ(r.status, 0) << r.err;

    Outcome list = pkgpack({"list", "-v", package});
    ASSERT_EQ(list.status, 0) << list.err;
    // Times: 1000000000 + 3600 k is 2001-09-09 01:46:40 UTC plus k hours.
    EXPECT_EQ(list.out,
              "name:         base\n"
              "version:      2.5.11\n"
              "build:        1027324608 (2002-07-22 07:56:48)\n"
              "depends:      none\n"
              "description:  none\n"
              "scripts:      none\n"
              "drwxr-xr-x 0/0                 0 2001-09-09 04:46 bin\n"
              "-rw-r--r-- 0/0            200123 2001-09-09 03:46 bin/big\n"
              "-rwsr-xr-x 0/0                10 2001-09-09 02:46 bin/su\n"
              "drwxr-xr-x 0/0                 0 2004-11-09 11:33 dev\n"
              "brw-r--r-- 0/0               3,1 2004-11-09 11:33 dev/hda1\n"
              "crw--w---- 0/5               4,9 2004-11-09 11:33 dev/tty9\n"
              "-rw------- 0/0                 0 2001-09-09 05:46 empty\n"
              "drwx------ 1000/100            0 2004-11-09 11:33 home\n"
              "-rw-r----- 65535/65534         1 2004-11-09 11:33 home/notes\n"
              "lrwxrwxrwx 7/8                 6 2004-11-09 11:33 su -> bin/su\n"
              "drwxrwxrwt 0/0                 0 2001-09-09 06:46 tmp\n"
              "drwxr-s--- 0/0                 0 2001-09-09 08:46 var\n"
              "prw-r----- 0/0                 0 2001-09-09 07:46 var/fifo\n"
              "entries:      13\n"
              "compressed:   " + std::to_string(readFile(package).size() - 60) + " bytes\n"
              "uncompressed: " + std::to_string(uncompressedSize(readStream(package)[0])) + " bytes\n"
              "signature:    unsigned\n");

    // The data, read back through the library.
    auto packages = readStream(package);
    // Fatal on a mismatch, because packages[0] is used right after.
    ASSERT_EQ(packages.size(), 1u);
    const Package& p = packages[0];
    // The complete list of sections in order, so an extra section in a package without
    // dependencies, description or scripts fails here.
    EXPECT_EQ(p.sectionTypes, (std::vector<unsigned>{1, 3, 4}));
    // find gives something that can be tested and dereferenced, so presence is checked before the
    // data is read through it.
    ASSERT_TRUE(p.find("bin/big"));
    EXPECT_TRUE(p.find("bin/big")->data == big);
    EXPECT_EQ(p.find("bin/su")->data, "#!/bin/sh\n");
    // A device's data holds the minor number first and then the major: 3,1 is stored as 01 03, and
    // 4,9 below as 09 04, each followed by two zero bytes.
    EXPECT_EQ(p.find("dev/hda1")->data, std::string("\x01\x03\0\0", 4));
    EXPECT_EQ(p.find("dev/tty9")->data, std::string("\x09\x04\0\0", 4));
    EXPECT_EQ(p.find("su")->data, "bin/su");
    // Each entry repeats the version and build of its package; 2.5.11 is 0x0205660B.
    for (const Entry& e : p.entries) {
        EXPECT_EQ(e.version, 0x0205660Bu) << e.name;
        EXPECT_EQ(e.build, 1027324608u) << e.name;
    }
}

// Without root: the same kinds of entries but devices, every owner
// replaced by --owner.
TEST_F(RoundTripTest, OwnerOverrideAndOddModes)
{
    makeCommonTree();
    Outcome r = pkgpack({"create", "-o", package, "--name", "base", "--version", "2.5beta", "--build", "7",
                     "--owner", "12:34", tree});
    ASSERT_EQ(r.status, 0) << r.err;
    Outcome list = pkgpack({"list", "--verbose", package});
    ASSERT_EQ(list.status, 0) << list.err;
    // The entries in their full order. No dates were changed after makeCommonTree, so su shows the
    // eighth hour, 09:46.
    std::string expectedEntries =
        "drwxr-xr-x 12/34               0 2001-09-09 04:46 bin\n"
        "-rw-r--r-- 12/34          200123 2001-09-09 03:46 bin/big\n"
        "-rwsr-xr-x 12/34              10 2001-09-09 02:46 bin/su\n"
        "-rw------- 12/34               0 2001-09-09 05:46 empty\n"
        "lrwxrwxrwx 12/34               6 2001-09-09 09:46 su -> bin/su\n"
        "drwxrwxrwt 12/34               0 2001-09-09 06:46 tmp\n"
        "drwxr-s--- 12/34               0 2001-09-09 08:46 var\n"
        "prw-r----- 12/34               0 2001-09-09 07:46 var/fifo\n"
        "entries:      8\n";
    EXPECT_NE(list.out.find("version:      2.5beta\nbuild:        7 (1970-01-01 00:00:07)\n"), std::string::npos)
        << list.out;
    // Joined to the line before the entries, so that an unexpected entry at the head of the list,
    // or one in between, breaks the match.
    EXPECT_NE(list.out.find("scripts:      none\n" + expectedEntries), std::string::npos) << list.out;

    auto packages = readStream(package);
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_TRUE(packages[0].find("bin/big")->data == big);
    EXPECT_EQ(packages[0].find("empty")->size, 0u);
}

TEST_F(RoundTripTest, TheSameTreeGivesTheSameBytes)
{
    // Two trees with the same contents, created in opposite orders, so
    // that their directories list them differently.
    std::vector<std::string> names = {"b", "a", "a-c", "a.d", "B", "z", "\xc3\xa9"};
    std::string other = temp / "other";
    makeDirectory(other);
    for (const std::string& root : {tree, other}) {
        makeDirectory(root + "/a");
        for (size_t i = 0; i < names.size(); i++) {
            // The second tree takes the names from the back: with seven names, i = 0 gives
            // names[6].
            const std::string& name = root == tree ? names[i] : names[names.size() - 1 - i];
            // "a" already exists as the directory made above, so no file of that name is written
            // at the top. Inside a/ there is one, as a/a.
            if (name != "a")
                writeFile(root + "/" + name, "data of " + name);
            writeFile(root + "/a/" + name, name);
            setTime(root + "/" + name, 1000);
            setTime(root + "/a/" + name, 2000);
        }
        // Set again after the loop, since files created in a/ after its turn have moved its time.
        setTime(root + "/a", 3000);
    }
    // A fixed owner keeps the user who runs the test out of the bytes. No --build is given, so the
    // build time comes from SOURCE_DATE_EPOCH.
    std::vector<std::string> options = {"--name", "same", "--version", "1.0", "--owner", "0:0"};
    auto create = [&](const std::string& out, const std::string& root, std::vector<std::string> environment) {
        std::vector<std::string> args = {"create", "-o", out};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(root);
        Outcome r = pkgpack(args, "/dev/null", environment);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    create(temp / "one.pkg", tree, {"SOURCE_DATE_EPOCH=1234567"});
    create(temp / "two.pkg", tree, {"SOURCE_DATE_EPOCH=1234567"});
    create(temp / "three.pkg", other, {"SOURCE_DATE_EPOCH=1234567"});
    std::string one = readFile(temp / "one.pkg");
    // The second package repeats the run on the same tree; the third comes from the tree filled in
    // the opposite order. Both must equal the first.
    EXPECT_EQ(readFile(temp / "two.pkg"), one);
    EXPECT_EQ(readFile(temp / "three.pkg"), one);

    // Each directory before its contents, all names in byte order.
    auto packages = readStream(temp / "one.pkg");
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].build, 1234567u);
    std::vector<std::string> order;
    for (const Entry& e : packages[0].entries)
        order.push_back(e.name);
    // Whole paths are compared as bytes. "-" (0x2D) and "." (0x2E) come before "/" (0x2F), so a-c
    // and a.d stand between the directory a and its contents. Capital B comes before a, and the
    // name starting with 0xC3 comes after z.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "a-c", "a.d", "a/B", "a/a", "a/a-c", "a/a.d", "a/b",
                                               "a/z", "a/\xc3\xa9", "b", "z", "\xc3\xa9"}));
}

TEST_F(RoundTripTest, BuildTimeComesFromTheOptionTheEnvironmentOrTheClock)
{
    // Packs the empty tree and returns the build time read back from the package. Each call writes
    // to the same path, and at(0) throws if the stream holds no package.
    auto buildOf = [&](std::vector<std::string> extra, std::vector<std::string> environment) {
        std::vector<std::string> args = {"create", "-o", package, "--name", "t", "--version", "1.0"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(tree);
        Outcome r = pkgpack(args, "/dev/null", environment);
        EXPECT_EQ(r.status, 0) << r.err;
        return readStream(package).at(0).build;
    };
    // With both given, the option wins over the environment.
    EXPECT_EQ(buildOf({"--build", "42"}, {"SOURCE_DATE_EPOCH=99"}), 42u);
    EXPECT_EQ(buildOf({}, {"SOURCE_DATE_EPOCH=99"}), 99u);
    // The largest 32-bit value must come back unchanged.
    EXPECT_EQ(buildOf({"--build", "4294967295"}, {}), 4294967295u);
    // Removes the variable from the test's own environment, so that the next run has none to
    // inherit and must use the clock.
    unsetenv("SOURCE_DATE_EPOCH");
    // The clock is read before and after the run, and the build time must lie between the two
    // readings, however long the run takes.
    unsigned before = unsigned(time(nullptr));
    unsigned now = buildOf({}, {});
    EXPECT_GE(now, before);
    EXPECT_LE(now, unsigned(time(nullptr)));
}

}  // namespace
