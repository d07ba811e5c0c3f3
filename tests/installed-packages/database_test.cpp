/*
 * Builds small package databases in temporary directories, runs the database functions on them and
 * compares what they return, or the files and modes they leave, with literal expectations. A test
 * lays out files through plain host paths, opens the tree as a Root where the function takes one,
 * fills an InstallContext with contextFor, and then inspects the result from the host side, so a
 * write that left the root would show. The two list loaders share the table from linesCases and so
 * must read lines alike. Loops make a new tree for every case, since files and sets left by one
 * case would change the next.
 */
#include "database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "dbtest.h"
#include "rootfs.h"

namespace {

using namespace test_support;

// Fills the caller's context and returns that same object, not a copy, so callers may ignore the
// result. The package name selects the directory that loadOldFiles and writeMeta work on, so this
// must run before them.
InstallContext& contextFor(InstallContext& context, const char* name, uint32_t version, uint32_t build)
{
    // The copy is bounded by the size of the field: a name that does not fit is cut, and stays
    // NUL-terminated.
    snprintf(context.name, sizeof context.name, "%s", name);
    context.version = version;
    context.build = build;
    return context;
}

// A null text and an empty one are different cases: the first leaves the file out, the second
// creates it with no bytes. Both must read as version 0, build 0.
struct VersionCase {
    const char* text;   // nullptr: no version file
    uint32_t version, build;
};

TEST(ReadVersion, Table)
{
    // Reading stops at the first thing that is not a number, and what was not reached stays 0:
    // "garbage 5" gives 0 and 0, not 0 and 5, and "7,8" ends at the comma with build 0. Wrapping
    // is modulo 4294967296, so 8589934593, twice that plus 1, gives 1.
    const VersionCase cases[] = {
        {nullptr, 0, 0},
        {"", 0, 0},
        {"33908235 1027324608\n", 33908235, 1027324608},
        {"7", 7, 0},                          // one number: build 0
        {"7\n", 7, 0},
        {"  12   34", 12, 34},
        {"4294967295 4294967295\n", 4294967295u, 4294967295u},
        {"garbage 5\n", 0, 0},
        {"9 x\n", 9, 0},
        // As scanf's %u reads them: blanks of any kind first, a sign, and
        // numbers beyond 32 bits wrapped around.
        {"\n\t 8\n 9", 8, 9},
        {"+7 +8", 7, 8},
        {"-1 -2", 4294967295u, 4294967294u},
        {"4294967296 4294967297", 0, 1},
        {"8589934593 1", 1, 1},
        {"7,8", 7, 0},
    };
    for (const VersionCase& c : cases) {
        DatabaseRoot root;
        if (c.text)
            root.record("pkg", "version", c.text);
        Root confined(root.dir.c_str());
        VersionRecord got = readVersion(confined, "pkg");
        EXPECT_EQ(got.version, c.version) << (c.text ? c.text : "(none)");
        EXPECT_EQ(got.build, c.build) << (c.text ? c.text : "(none)");
        // Either number alone marks a package as installed: "4294967296 4294967297" wraps to
        // version 0 and build 1 and must still count.
        EXPECT_EQ(got.installed(), c.version != 0 || c.build != 0);
    }
}

// A version file reached through a link is read inside the root: an
// absolute link names the root's own file, never the host's.
TEST(ReadVersion, LinksResolveInsideTheRoot)
{
    DatabaseRoot root;
    TempDir outside;
    writeFile(outside / "version", "99 99\n");
    // The whole meta directory is the link, not the version file. Its absolute target exists on
    // the host but not yet under the root, so the package must read as not installed; 99 99 would
    // mean the host's file was read.
    ASSERT_EQ(symlink(outside.c_str(), root.meta("pkg").c_str()), 0);
    Root confined(root.dir.c_str());
    EXPECT_FALSE(readVersion(confined, "pkg").installed());

    // Repeats the target's absolute path beneath the root. The unchanged link now leads to this
    // copy, and 5 6 tells it from the host's 99 99.
    makeDirs(root.dir.path() + outside.path());
    writeFile(root.dir.path() + outside.path() + "/version", "5 6\n");
    VersionRecord inside = readVersion(confined, "pkg");
    EXPECT_EQ(inside.version, 5u);
    EXPECT_EQ(inside.build, 6u);
}

// One files list and the names it must yield. The names may stand in any order, because the tests
// sort them before comparing.
struct LinesCase {
    const char* label;
    std::string text;
    std::vector<std::string> names;
};

// The rules for a files list, used for both loaders. The last byte of a line is dropped as its
// line break even when it is not one, so a final "last" becomes "las", while a lone "c" is kept. A
// line may take 256 bytes with its break: 255 characters and a newline fit, 256 and a newline do
// not, and 256 without one fit but lose the last.
std::vector<LinesCase> linesCases()
{
    std::string longest(255, 'n');
    std::string tooLong(256, 'x');
    return {
        {"ends in newline", "bin\nbin/basename\n", {"bin", "bin/basename"}},
        {"final line without newline loses a character", "bin\nlast", {"bin", "las"}},
        {"one character is kept whole", "bin\nc", {"bin", "c"}},
        // An empty line names nothing: kept as "\n" it would name a file
        // no package can install, which an upgrade would then remove.
        {"an empty line names nothing", "bin\n\nsbin\n", {"bin", "sbin"}},
        {"empty lines alone", "\n\n", {}},
        {"empty file", "", {}},
        {"duplicates once", "a\na\n", {"a"}},
        {"a 255-character name is read whole", longest + "\nz\n", {longest, "z"}},
        {"an over-long line is passed over whole", "a\n" + tooLong + "\nb\n", {"a", "b"}},
        {"an over-long final line too", "a\n" + tooLong + tooLong, {"a"}},
        {"a 256-character final line loses its last", "a\n" + tooLong, {"a", std::string(255, 'x')}},
    };
}

TEST(LoadOldFiles, LineRules)
{
    for (const LinesCase& c : linesCases()) {
        DatabaseRoot root;
        root.record("pkg", "files", c.text);
        Root confined(root.dir.c_str());
        InstallContext context(root.dir.c_str());
        contextFor(context, "pkg", 1, 1);
        loadOldFiles(context, confined);
        // The set promises no order here, so both sides are sorted. Its names are unique, which is
        // why the duplicate case expects a single "a".
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted(context.oldFiles), expected) << c.label;
    }
}

// No name holds a NUL: a line with one is passed over whole. Taken as the
// text before the NUL it would name another file, which an upgrade would
// then remove as stale.
TEST(LoadOldFiles, NulInsideALine)
{
    DatabaseRoot root;
    // The explicit length 6 keeps the bytes after the first NUL, where a plain literal would end
    // at "a". The long line is 250 + 1 + 20 = 271 bytes, over the limit, yet its text before the
    // NUL would fit: measuring it as a C string would let it through.
    root.record("pkg", "files", std::string("a\0b\nc\n", 6) + std::string(250, 'x') + '\0' + std::string(20, 'y') + "\nz\n");
    Root confined(root.dir.c_str());
    InstallContext context(root.dir.c_str());
    contextFor(context, "pkg", 1, 1);
    loadOldFiles(context, confined);
    // The exact count also rules out a name made from a piece of the long line, which the lookups
    // below would not notice.
    EXPECT_EQ(context.oldFiles.size(), 2u);
    EXPECT_FALSE(context.oldFiles.contains(std::string_view("a\0b", 3)));
    EXPECT_FALSE(context.oldFiles.contains("a"));
    EXPECT_TRUE(context.oldFiles.contains("c"));
    EXPECT_TRUE(context.oldFiles.contains("z"));   // the over-long line with a NUL went whole
}

TEST(LoadOldFiles, MissingListAddsNothing)
{
    DatabaseRoot root;
    mkdir(root.meta("pkg").c_str(), 0770);
    Root confined(root.dir.c_str());
    InstallContext context(root.dir.c_str());
    contextFor(context, "pkg", 1, 1);
    // A name already in the set shows that loading adds to it and does not clear it first, even
    // when there is no list to read.
    context.oldFiles.insert("kept");
    loadOldFiles(context, confined);
    EXPECT_EQ(sorted(context.oldFiles), std::vector<std::string>{"kept"});
}

// Same table, other loader: this one takes the path of the database directory itself instead of a
// Root and a context.
TEST(LoadInstalledFiles, LineRules)
{
    for (const LinesCase& c : linesCases()) {
        TempDir database;
        makeDirs(database / "pkg");
        writeFile(database / "pkg/files", c.text);
        StringSet installed;
        loadInstalledFiles(installed, database.c_str());
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted(installed), expected) << c.label;
    }
}

// "bin" is listed by both packages and must appear once. The stray regular file and the directory
// without a list must be passed over without ending the walk.
TEST(LoadInstalledFiles, EveryPackageButDotEntries)
{
    TempDir database;
    makeDirs(database / "base");
    writeFile(database / "base/files", "bin\nbin/sh\n");
    makeDirs(database / "net");
    writeFile(database / "net/files", "sbin/ip\nbin\n");
    makeDirs(database / ".hidden");
    writeFile(database / ".hidden/files", "secret\n");
    makeDirs(database / "nolist");   // no files list: nothing
    writeFile(database / "stray", "not a package\n");
    StringSet installed;
    loadInstalledFiles(installed, database.c_str());
    EXPECT_EQ(sorted(installed), (std::vector<std::string>{"bin", "bin/sh", "sbin/ip"}));
}

// A database directory that does not exist is no error: the call returns and the set stays empty.
TEST(LoadInstalledFiles, MissingDatabaseAddsNothing)
{
    TempDir dir;
    StringSet installed;
    loadInstalledFiles(installed, (dir / "none").c_str());
    EXPECT_EQ(installed.size(), 0u);
}

// Exact modes whatever the creation mask: 0770 for the meta directory,
// 0666 for the files.
TEST(WriteMeta, FirstInstallationWritesExactFilesAndModes)
{
    // Under mask 022 a plain creation would give 0750 and 0644, under 077 0700 and 0600, so modes
    // that hold for all three masks cannot come from the creation call alone.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        Umask creationMask(mask);
        DatabaseRoot root;
        Root confined(root.dir.c_str());
        InstallContext context(root.dir.c_str());
        // 0x0205660B is 33908235, the decimal form expected in the version file.
        contextFor(context, "base", 0x0205660B, 1027324608);
        context.dependencies.insert("zlib 0");
        context.dependencies.insert("libc 33908235");
        context.dependencies.insert("Z 1");
        writeMeta(context, confined);
        EXPECT_EQ(modeOf(root.meta("base")), 0770u) << "mask " << mask;
        EXPECT_EQ(readFile(root.meta("base") + "/version"), "33908235 1027324608\n");
        EXPECT_EQ(modeOf(root.meta("base") + "/version"), 0666u) << "mask " << mask;
        // Dependencies are written in byte order whatever the order of insertion: "Z" sorts before
        // "l" because capitals have lower codes.
        EXPECT_EQ(readFile(root.meta("base") + "/deps"), "Z 1\nlibc 33908235\nzlib 0\n");
        EXPECT_EQ(modeOf(root.meta("base") + "/deps"), 0666u) << "mask " << mask;
    }
}

TEST(WriteMeta, NoDependenciesMakeAnEmptyDepsFile)
{
    DatabaseRoot root;
    Root confined(root.dir.c_str());
    InstallContext context(root.dir.c_str());
    contextFor(context, "base", 1, 0);
    writeMeta(context, confined);
    EXPECT_EQ(readFile(root.meta("base") + "/version"), "1 0\n");
    // A missing file reads as "<missing>", so an empty string shows that deps was created.
    EXPECT_EQ(readFile(root.meta("base") + "/deps"), "");
}

TEST(WriteMeta, ExistingMetaDirectoryIsReusedAndItsFilesReplaced)
{
    DatabaseRoot root;
    // The old contents are longer than the new, so a file rewritten without being truncated would
    // keep a visible tail.
    root.record("base", "version", "1 1\nstale text that is longer\n");
    root.record("base", "deps", "old 0\nolder 0\n");
    root.record("base", "oninstall", "kept\n");
    // Differs from the 0770 a new directory gets, so the check below can tell whether an existing
    // directory's mode was left alone.
    chmod(root.meta("base").c_str(), 0750);
    Root confined(root.dir.c_str());
    InstallContext context(root.dir.c_str());
    contextFor(context, "base", 2, 3);
    context.dependencies.insert("new 0");
    writeMeta(context, confined);
    EXPECT_EQ(modeOf(root.meta("base")), 0750u);
    EXPECT_EQ(readFile(root.meta("base") + "/version"), "2 3\n");
    EXPECT_EQ(readFile(root.meta("base") + "/deps"), "new 0\n");
    EXPECT_EQ(readFile(root.meta("base") + "/oninstall"), "kept\n");
}

// Each block obstructs a different step of writeMeta and expects that step's message.
TEST(WriteMeta, Failures)
{
    {
        TempDir bare;   // no var/pdb
        Root confined(bare.c_str());
        InstallContext context(bare.c_str());
        contextFor(context, "base", 1, 1);
        EXPECT_EQ(installErrorOf([&] { writeMeta(context, confined); }), "couldn't make package meta directory");
    }
    {
        DatabaseRoot root;
        // A directory standing where the file belongs cannot be opened for writing, even by root,
        // whom permission bits would not stop.
        makeDirs(root.meta("base") + "/version");
        Root confined(root.dir.c_str());
        InstallContext context(root.dir.c_str());
        contextFor(context, "base", 1, 1);
        EXPECT_EQ(installErrorOf([&] { writeMeta(context, confined); }), "couldn't update version file");
    }
    {
        DatabaseRoot root;
        makeDirs(root.meta("base") + "/deps");
        Root confined(root.dir.c_str());
        InstallContext context(root.dir.c_str());
        contextFor(context, "base", 1, 1);
        EXPECT_EQ(installErrorOf([&] { writeMeta(context, confined); }), "couldn't update dependencies file");
        // The version file comes last: without the deps file, no version.
        EXPECT_EQ(readFile(root.meta("base") + "/version"), "<missing>");
    }
}

// Database files that a package replaced by a FIFO or a device node are
// neither waited on nor read without end: they read as missing, and
// writing them fails.
TEST(DatabaseFiles, OnlyRegularFilesAreUsed)
{
    DatabaseRoot root;
    mkdir(root.meta("pkg").c_str(), 0770);
    // Opening a FIFO for reading normally waits for a writer, and none comes here: a loader that
    // did so would hang the test rather than fail it.
    ASSERT_EQ(mkfifo((root.meta("pkg") + "/version").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo((root.meta("pkg") + "/files").c_str(), 0666), 0);
    Root confined(root.dir.c_str());
    EXPECT_FALSE(readVersion(confined, "pkg").installed());
    InstallContext context(root.dir.c_str());
    contextFor(context, "pkg", 1, 1);
    loadOldFiles(context, confined);
    EXPECT_EQ(context.oldFiles.size(), 0u);
    // Nothing obstructs deps, so that file is written and the error comes from the FIFO at
    // version.
    EXPECT_EQ(installErrorOf([&] { writeMeta(context, confined); }), "couldn't update version file");

    // Making a device node needs privileges, so an ordinary user's run leaves this part out.
    if (geteuid() == 0) {
        // /dev/zero's numbers: endless NUL bytes if it were read.
        unlink((root.meta("pkg") + "/files").c_str());
        // The FIFO had to be unlinked first, because mknod fails on a name that exists.
        ASSERT_EQ(mknod((root.meta("pkg") + "/files").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
        loadOldFiles(context, confined);
        EXPECT_EQ(context.oldFiles.size(), 0u);

        TempDir database;
        makeDirs(database / "pkg");
        ASSERT_EQ(mknod((database / "pkg/files").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
        makeDirs(database / "fifo");
        ASSERT_EQ(mkfifo((database / "fifo/files").c_str(), 0666), 0);
        StringSet installed;
        // loadInstalledFiles opens lists by a path of its own, without a Root, so it is checked
        // separately against both kinds of file.
        loadInstalledFiles(installed, database.c_str());
        EXPECT_EQ(installed.size(), 0u);
    }
}

// A meta directory that a package replaced by a link to a directory
// outside the root: nothing is written outside.
TEST(WriteMeta, LinkOutOfTheRootIsNotFollowedOut)
{
    DatabaseRoot root;
    TempDir outside;
    ASSERT_EQ(symlink(outside.c_str(), root.meta("evil").c_str()), 0);
    Root confined(root.dir.c_str());
    InstallContext context(root.dir.c_str());
    contextFor(context, "evil", 1, 1);
    // Seen from inside the root the link's target does not exist yet, so there is no directory to
    // write into and the call must fail rather than use the host's.
    EXPECT_EQ(installErrorOf([&] { writeMeta(context, confined); }), "couldn't make package meta directory");
    EXPECT_FALSE(exists(outside / "version"));

    // With the link's target present inside the root, that is where it goes.
    makeDirs(root.dir.path() + outside.path());
    // The same context and Root serve again: the failed call must leave neither unusable.
    writeMeta(context, confined);
    EXPECT_FALSE(exists(outside / "version"));
    EXPECT_EQ(readFile(root.dir.path() + outside.path() + "/version"), "1 1\n");
}

TEST(OpenMetaFile, CreatedWithExactModeExistingKeepsItsOwn)
{
    // This mask would cut 0755 to 0700, so the first mode check passes only if the mode is set
    // regardless of it.
    Umask creationMask(077);
    DatabaseRoot root;
    mkdir(root.meta("pkg").c_str(), 0770);
    Root confined(root.dir.c_str());
    {
        UniqueFd fd = openMetaFile(confined, "pkg", "new", O_WRONLY | O_CREAT | O_TRUNC, 0755);
        ASSERT_TRUE(fd);
    }
    EXPECT_EQ(modeOf(root.meta("pkg") + "/new"), 0755u);
    writeFile(root.meta("pkg") + "/old", "text");
    chmod((root.meta("pkg") + "/old").c_str(), 0600);
    {
        // The 0755 asked for applies only to a file being created. The existing one keeps 0600,
        // but O_TRUNC still takes effect and "text" is gone.
        UniqueFd fd = openMetaFile(confined, "pkg", "old", O_WRONLY | O_CREAT | O_TRUNC, 0755);
        ASSERT_TRUE(fd);
    }
    EXPECT_EQ(modeOf(root.meta("pkg") + "/old"), 0600u);
    EXPECT_EQ(readFile(root.meta("pkg") + "/old"), "");
}

} // namespace
