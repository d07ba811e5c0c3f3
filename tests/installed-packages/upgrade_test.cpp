/*
 * Checks the decisions an upgrade makes, each against a database built in a temporary root. An
 * InstallContext carries the state between the steps: readPackageInfo fills in the name, the new
 * and the installed version pair and the old file list, checkDependencies adds the lines that
 * writeMeta later stores, isUnchanged compares entries with the installed pair, and
 * removeStaleFiles empties the old file list. Because of that order, tests that start at a later
 * step set the context fields they need by hand. Input comes from MemoryReader sections, and
 * errors are compared as text through installErrorOf.
 */
#include "upgrade.h"

#include <sys/stat.h>

#include "database.h"
#include "dbtest.h"
#include "rootfs.h"
#include "test_support/memory_reader.h"
#include "test_support/package_streams.h"

namespace {

using namespace test_support;
using package_streams::Dependency;
using package_streams::dependencyList;
using package_streams::packageInfo;

// Version words compare as unsigned numbers. The version files below hold them in decimal:
// 0x0205660B is the 33908235 in the tables, and 2.5.10 is one less.
constexpr uint32_t v2_5_11 = 0x0205660B;
constexpr uint32_t v2_5_10 = 0x0205660A;
constexpr uint32_t built = 1027324608;

// One installed state and one offered package. An installed text of nullptr leaves the database
// without the package, which differs from a file that holds zeros.
struct InfoCase {
    const char* label;
    const char* installed;   // version file text, nullptr: not installed
    uint32_t version, build;
    bool noUpgrade;
    const char* error;       // "" when accepted
};

TEST(ReadPackageInfo, VersionRules)
{
    // The offered pair must be greater than the installed one, with the version compared first and
    // the build only when versions are equal. A package that is not installed counts as 0 0, so an
    // offered 0 0 is refused as already installed. With noUpgrade the refusal comes before the
    // comparison: an older offer also gets "upgrading is not allowed", and an installed build
    // alone, "0 5", is enough to cause it. A file with only "7" reads as version 7, build 0. In
    // the unsigned cases a signed comparison would give the opposite answer, since 2147483648
    // would turn negative.
    const InfoCase cases[] = {
        {"nothing installed", nullptr, v2_5_11, built, false, ""},
        {"nothing installed, version only", nullptr, 1, 0, false, ""},
        {"nothing installed, build only", nullptr, 0, 1, false, ""},
        {"nothing installed, both 0", nullptr, 0, 0, false, "package base is already installed"},
        {"newer build", "33908235 1027324608\n", v2_5_11, built + 1, false, ""},
        {"same build", "33908235 1027324608\n", v2_5_11, built, false, "package base is already installed"},
        {"older build", "33908235 1027324608\n", v2_5_11, built - 1, false, "package base is already installed"},
        {"older version, newer build", "33908235 1027324608\n", v2_5_10, 0xFFFFFFFF, false,
         "package base is already installed"},
        {"newer version, older build", "33908235 1027324608\n", 0x0205660C, 1, false, ""},
        {"unsigned comparison, high bit installed", "2147483648 0\n", 0x7FFFFFFF, 0xFFFFFFFF, false,
         "package base is already installed"},
        {"unsigned comparison, high bit new", "33908235 1027324608\n", 0x80000000, 0, false, ""},
        {"unsigned comparison of builds", "33908235 2147483648\n", v2_5_11, 0x7FFFFFFF, false,
         "package base is already installed"},
        {"noupgrade, older installed", "33908235 1027324608\n", 0x03000000, 0, true, "upgrading is not allowed"},
        {"noupgrade, newer installed", "33908235 1027324608\n", v2_5_10, 0, true, "upgrading is not allowed"},
        {"noupgrade, build only installed", "0 5\n", v2_5_11, 0, true, "upgrading is not allowed"},
        {"noupgrade, nothing installed", nullptr, v2_5_11, built, true, ""},
        {"version 7 alone", "7", 7, 1, false, ""},
        {"version 7 alone, same", "7", 7, 0, false, "package base is already installed"},
    };
    for (const InfoCase& c : cases) {
        DatabaseRoot root;
        if (c.installed)
            root.install("base", c.installed);
        Root confined(root.dir.c_str());
        InstallContext context(root.dir.c_str());
        context.noUpgrade = c.noUpgrade;
        MemoryReader reader(1, packageInfo("base", c.version, c.build));
        // The fields are checked after refusals too: name, version, build and meta directory must
        // be set before the version rules can fail, because the messages name the package.
        EXPECT_EQ(installErrorOf([&] { readPackageInfo(context, reader, confined, root.dir.c_str()); }), c.error)
            << c.label;
        EXPECT_STREQ(context.name, "base") << c.label;
        EXPECT_EQ(context.version, c.version) << c.label;
        EXPECT_EQ(context.build, c.build) << c.label;
        EXPECT_EQ(std::string(context.metaDirectory), root.dir.path() + "/var/pdb/base") << c.label;
    }
}

TEST(ReadPackageInfo, UpgradeLoadsInstalledPairAndOldFiles)
{
    DatabaseRoot root;
    // The stored pair has the offered version and a build one lower, so the upgrade is accepted
    // and goes on to load the old file names.
    root.install("base", "33908235 1027324608\n", "bin\nbin/old\n");
    Root confined(root.dir.c_str());
    InstallContext context(root.dir.c_str());
    MemoryReader reader(1, packageInfo("base", v2_5_11, built + 1));
    readPackageInfo(context, reader, confined, root.dir.c_str());
    EXPECT_EQ(context.installedVersion, v2_5_11);
    EXPECT_EQ(context.installedBuild, built);
    // Sorting a copy of the names keeps the test independent of the order in which the set stores
    // them.
    EXPECT_EQ(sorted(context.oldFiles), (std::vector<std::string>{"bin", "bin/old"}));
}

// The installed pair equals the offered one and noUpgrade is set, so either rule would refuse the
// package in normal mode. In dumb mode the call must return without an error.
TEST(ReadPackageInfo, DumbReadsNothingAndIgnoresNoUpgrade)
{
    DatabaseRoot root;
    root.install("base", "33908235 1027324608\n", "bin\n");
    Root confined(root.dir.c_str());
    InstallContext context(root.dir.c_str());
    context.dumb = true;
    context.noUpgrade = true;
    // Values left here would make isUnchanged compare the next package's entries with the wrong
    // pair, so dumb mode has to reset them to 0 and not just skip the reading.
    context.installedVersion = context.installedBuild = 9;   // left from a previous package
    MemoryReader reader(1, packageInfo("base", v2_5_11, built));
    readPackageInfo(context, reader, confined, root.dir.c_str());
    EXPECT_EQ(context.installedVersion, 0u);
    EXPECT_EQ(context.installedBuild, 0u);
    EXPECT_EQ(context.oldFiles.size(), 0u);
}

TEST(ReadPackageInfo, NamesAndMetaDirectory)
{
    DatabaseRoot root;
    Root confined(root.dir.c_str());
    {
        InstallContext context(root.dir.c_str());
        // A name of exactly 16 characters must arrive whole and end with a NUL in the context.
        MemoryReader reader(1, packageInfo("sixteen-chars-ab", 1, 1));
        readPackageInfo(context, reader, confined, root.dir.c_str());
        EXPECT_STREQ(context.name, "sixteen-chars-ab");
        EXPECT_EQ(std::string(context.metaDirectory), root.dir.path() + "/var/pdb/sixteen-chars-ab");
    }
    {
        InstallContext context(root.dir.c_str());
        MemoryReader reader(1, packageInfo("base", 1, 1));
        // The database is reached through confined, while the last argument only supplies path
        // text. That is why "/" can be passed here with a temporary root still in use, and why
        // plain joining gives two slashes.
        readPackageInfo(context, reader, confined, "/");   // the installed system's own root
        EXPECT_STREQ(context.metaDirectory, "//var/pdb/base");
    }
    {
        // The meta directory path only names the directory in messages: a
        // long root cuts it and installs all the same.
        InstallContext context(root.dir.c_str());
        // The root has 121 characters and "/var/pdb/base" has 13, together 134. The field keeps
        // 127 and the NUL, so the text ends in "/var/p".
        std::string longRoot = "/" + std::string(120, 'r');
        MemoryReader reader(1, packageInfo("base", 1, 1));
        EXPECT_EQ(installErrorOf([&] { readPackageInfo(context, reader, confined, longRoot.c_str()); }), "");
        EXPECT_EQ(std::string(context.metaDirectory), (longRoot + "/var/pdb/base").substr(0, 127));
    }
}

// The flag is the expected answer of isSafePackageName and also says whether readPackageInfo
// accepts a package of that name.
struct NameCase {
    std::string name;
    bool safe;
};

// Package names become a directory under var/pdb and a word of a deps
// line. The oninstall command takes the name as an argument, never as
// shell text, so shell characters are plain characters in a name.
TEST(PackageNames, OnlyPlainNamesAreAccepted)
{
    // Refused are the empty name, a leading dot, a slash, blanks and control characters including
    // DEL. A dot further in is fine, as in "glibc-2.1". A slash or ".." would lead out of the
    // package's own directory, and a blank or newline would break up a deps line.
    const NameCase cases[] = {
        {"base", true}, {"glibc-2.1", true}, {"x11+fonts_7", true}, {"A.b@c,d=e%f:g", true},
        {"", false}, {".", false}, {"..", false}, {".hidden", false},
        {"a/b", false}, {"/", false}, {"a b", false}, {"a\tb", false}, {"a\nb", false}, {"\x1b[2J", false},
        {"a\x7f", false}, {"a;reboot", true}, {"$(id)", true}, {"`id`", true}, {"a|b", true},
        {"a&b", true}, {"a'b", true}, {"a\\b", true}, {"a*", true}, {"~root", true}, {"!a", true},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(isSafePackageName(c.name.c_str()), c.safe) << c.name;
        // Longer names would be checked by isSafePackageName alone and not sent through a package
        // info section.
        if (c.name.size() > 16)
            continue;
        DatabaseRoot root;
        Root confined(root.dir.c_str());
        InstallContext context(root.dir.c_str());
        MemoryReader reader(1, packageInfo(c.name, 1, 1));
        std::string error = installErrorOf([&] { readPackageInfo(context, reader, confined, root.dir.c_str()); });
        if (c.safe) {
            EXPECT_EQ(error, "") << c.name;
        } else {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix. The rest of the message is left open because unprintable characters of the
            // name cannot appear in it as they are.
            EXPECT_EQ(error.rfind("invalid package name ", 0), 0u) << c.name << ": " << error;
            // A name such as "\x1b[2J" would clear the terminal if the message repeated it raw.
            // The cast keeps bytes from 0x80 up from counting as negative, and so as below 0x20,
            // where char is signed.
            for (char ch : error)
                EXPECT_FALSE((unsigned char)ch < 0x20 || ch == 0x7f) << "control character in message";
        }
    }
}

// The dependency values are, in order, the name, the minimum version, the minimum build and the
// maximum version. A satisfied case has a line and an empty error; a failing one has an error and
// nullptr for the line.
struct DependencyCase {
    const char* label;
    Dependency dependency;
    const char* error;   // "" when satisfied
    const char* line;    // deps line when satisfied
};

TEST(CheckDependencies, Table)
{
    // A maximum of 0 means no upper limit; otherwise the maximum itself is still allowed. The deps
    // line records the name and the maximum in decimal, so 0x02060000 becomes "libc 33947648". The
    // minimum build matters only when the installed version equals the minimum version: 2.5.11
    // satisfies 2.5.10 whatever build is asked for. A missing package counts as 0 0, so it meets a
    // minimum of 0 0 and still gets its line, but fails as soon as a build of 5 is required.
    const DependencyCase cases[] = {
        {"minimum met", {"libc", 0x02050000, 0, 0}, "", "libc 0"},
        {"minimum met exactly", {"libc", v2_5_11, 0, 0}, "", "libc 0"},
        {"maximum given and met", {"libc", 0x02050000, 0, 0x02060000}, "", "libc 33947648"},
        {"maximum equal", {"libc", 0x02050000, 0, v2_5_11}, "", "libc 33908235"},
        {"maximum exceeded", {"libc", 0x02050000, 0, 0x02050000}, "base requires libc-2.5", nullptr},
        {"minimum too high", {"libc", 0x0205660C, 0, 0}, "base requires libc-2.5.12", nullptr},
        {"minimum build met", {"libc", v2_5_11, built, 0}, "", "libc 0"},
        {"minimum build too high", {"libc", v2_5_11, built + 1, 0},
         "base requires libc-2.5.11 (build 1027324609)", nullptr},
        {"build counts only with equal version", {"libc", v2_5_10, 0xFFFFFFFF, 0}, "", "libc 0"},
        {"missing package", {"zlib", 0x01010000, 0, 0}, "base requires zlib-1.1", nullptr},
        {"missing package, no minimum", {"zlib", 0, 0, 0}, "", "zlib 0"},
        {"missing package, build only", {"zlib", 0, 5, 0}, "base requires zlib-0.0 (build 5)", nullptr},
        {"name with a slash", {"../base", 0, 0, 0}, "invalid dependency name ../base", nullptr},
        {"empty name", {"", 0, 0, 0}, "invalid dependency name ", nullptr},
    };
    for (const DependencyCase& c : cases) {
        DatabaseRoot root;
        // The installed pair is the same as v2_5_11 and built, which makes the "exactly" and "one
        // too high" cases fall right at the limit.
        root.install("libc", "33908235 1027324608\n");
        Root confined(root.dir.c_str());
        InstallContext context(root.dir.c_str());
        // No readPackageInfo runs here, so the name that starts the "requires" messages has to be
        // set by hand.
        snprintf(context.name, sizeof context.name, "base");
        MemoryReader reader(3, dependencyList({c.dependency}));
        // The expected message uses the library's version text.
        std::string expected = c.error;
        EXPECT_EQ(installErrorOf([&] { checkDependencies(context, reader, confined); }), expected) << c.label;
        if (c.line)
            EXPECT_EQ(sorted(context.dependencies), std::vector<std::string>{c.line}) << c.label;
        else
            EXPECT_EQ(context.dependencies.size(), 0u) << c.label;
    }
}

TEST(CheckDependencies, CountZeroChecksNothing)
{
    DatabaseRoot root;
    Root confined(root.dir.c_str());
    InstallContext context(root.dir.c_str());
    MemoryReader reader(3, dependencyList({}));
    checkDependencies(context, reader, confined);
    EXPECT_EQ(context.dependencies.size(), 0u);
    // The count itself has been consumed, and nothing is left over for the reader of the next
    // section.
    EXPECT_EQ(reader.sectionLeft(), 0u);
}

// The first failing record stops the check; the lines of the records
// before it are kept, the records after it are not read.
TEST(CheckDependencies, StopsAtFirstFailure)
{
    DatabaseRoot root;
    root.install("libc", "33908235 1027324608\n");
    Root confined(root.dir.c_str());
    InstallContext context(root.dir.c_str());
    snprintf(context.name, sizeof context.name, "base");
    // The third record would be satisfied if it were reached, so only the stop at zlib can explain
    // why it leaves no trace.
    MemoryReader reader(3, dependencyList({{"libc", 1, 0, 0}, {"zlib", 0x01010000, 0, 0}, {"libc", 2, 0, 0}}));
    EXPECT_EQ(installErrorOf([&] { checkDependencies(context, reader, confined); }), "base requires zlib-1.1");
    EXPECT_EQ(sorted(context.dependencies), std::vector<std::string>{"libc 0"});
    // Exactly one record of 32 bytes remains: the failing second record was read in full, the
    // third not at all.
    EXPECT_EQ(reader.sectionLeft(), 32u);
}

// A package already installed earlier in the same stream satisfies a
// later dependency, and the deps file gets the sorted lines.
TEST(CheckDependencies, LinesReachTheDepsFileSorted)
{
    DatabaseRoot root;
    Root confined(root.dir.c_str());
    // zlib is recorded by readPackageInfo and writeMeta, not by the test helper, so the later
    // check reads back a version file that the library wrote itself.
    InstallContext first(root.dir.c_str());
    {
        MemoryReader reader(1, packageInfo("zlib", 0x01010000, 5));
        readPackageInfo(first, reader, confined, root.dir.c_str());
        writeMeta(first, confined);
    }
    root.install("libc", "33908235 1027324608\n");
    InstallContext context(root.dir.c_str());
    MemoryReader info(1, packageInfo("base", 1, 1));
    readPackageInfo(context, info, confined, root.dir.c_str());
    // The minimum for zlib equals what was just installed, version and build. The records come in
    // the order zlib, libc, the reverse of the order expected in the file.
    MemoryReader reader(3, dependencyList({{"zlib", 0x01010000, 5, 0}, {"libc", 0x02050000, 0, 0x02060000}}));
    checkDependencies(context, reader, confined);
    // Must follow checkDependencies, which collects the lines in the context; writeMeta then puts
    // them into the deps file.
    writeMeta(context, confined);
    EXPECT_EQ(readFile(root.meta("base") + "/deps"), "libc 33947648\nzlib 0\n");
}

// The installed pair as the context holds it, then the pair of one entry, both in the order
// version, build.
struct UnchangedCase {
    uint32_t installedVersion, installedBuild, entryVersion, entryBuild;
    bool unchanged;
};

TEST(IsUnchanged, Table)
{
    // An entry is unchanged when its pair is not greater than the installed pair, by the same
    // unsigned comparison as for packages. Two zero pairs are exceptions: installed 0 0 means
    // there is nothing to keep, and entry 0 0 marks a removal. Both halves must be 0 for that, so
    // an entry of 0 1 is compared normally and is simply older.
    const UnchangedCase cases[] = {
        {0, 0, v2_5_11, built, false},            // first installation
        {v2_5_11, built, 0, 0, false},            // removal entry
        {v2_5_11, built, v2_5_11, built, true},
        {v2_5_11, built, v2_5_11, built - 1, true},
        {v2_5_11, built, v2_5_11, built + 1, false},
        {v2_5_11, built, v2_5_10, 0xFFFFFFFF, true},
        {v2_5_11, built, 0x0205660C, 0, false},
        {v2_5_11, built, 0, 1, true},             // build only, older version
        {v2_5_11, built, 0x80000000, 0, false},   // unsigned
    };
    for (const UnchangedCase& c : cases) {
        InstallContext context("/");
        context.installedVersion = c.installedVersion;
        context.installedBuild = c.installedBuild;
        EXPECT_EQ(isUnchanged(context, c.entryVersion, c.entryBuild), c.unchanged)
            << std::hex << c.installedVersion << " " << c.entryVersion << std::dec << " " << c.entryBuild;
    }
}

// Uses lstat, so a symbolic link gives its own inode and not that of its target. A path that
// cannot be examined gives 0.
ino_t inodeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// An upgrade's stale names: whole directories go, contents first;
// directories still holding subdirectories or another package's files
// stay; links whose target is gone stay.
TEST(RemoveStaleFiles, LastToFirstAndWhatStays)
{
    TempDir root;
    TempDir temp;
    makeDirs(root / "old/deep/er");                      // all stale: removed bottom up
    writeFile(root / "old/deep/er/file", "x");
    writeFile(root / "old/deep/file", "x");
    makeDirs(root / "shared/sub");                       // sub stale, shared stale but keeps a foreign file
    writeFile(root / "shared/foreign", "x");
    makeDirs(root / "parent/child");                     // parent stale, child not: parent stays
    writeFile(root / "parent/stale", "x");
    makeDirs(root / "bin");
    writeFile(root / "bin/old", "x");
    writeFile(root / "bin/new", "x");
    ASSERT_EQ(symlink("missing-target", (root / "bin/dangling").c_str()), 0);
    ASSERT_EQ(symlink("file-target", (root / "bin/link").c_str()), 0);
    writeFile(root / "bin/file-target", "x");
    ASSERT_EQ(symlink("../shared", (root / "bin/dirlink").c_str()), 0);   // a directory that stays

    Root confined(root.c_str());
    InstallContext context(root.c_str());
    // The names list directories ahead of their contents, yet a directory can be removed only once
    // it is empty, so the removal has to work from the last name to the first. "gone/already" does
    // not exist and must not cause a failure.
    for (const char* name : {"old", "old/deep", "old/deep/er", "old/deep/er/file", "old/deep/file", "shared",
                             "shared/sub", "parent", "parent/stale", "bin/old", "bin/dangling", "bin/link",
                             "bin/dirlink", "gone/already"})
        context.oldFiles.insert(name);
    removeStaleFiles(context, confined, root.c_str(), temp.c_str());

    EXPECT_FALSE(exists(root / "old"));
    EXPECT_EQ(listDirectory(root / "shared"), std::vector<std::string>{"foreign"});
    EXPECT_EQ(listDirectory(root / "parent"), std::vector<std::string>{"child"});
    // Of the stale names only "old" and "link" are gone. The link's target exists but is not
    // itself stale, so it stays, and "new" was never listed.
    EXPECT_EQ(listDirectory(root / "bin"),
              (std::vector<std::string>{"dangling", "dirlink", "file-target", "new"}));
    // The list ends up empty even though some of its names stayed on disk.
    EXPECT_EQ(context.oldFiles.size(), 0u);
    // No file was marked as in use, so nothing gets a second name here.
    EXPECT_EQ(listDirectory(temp.path()), std::vector<std::string>{});
}

// A stale file that a running process uses keeps a second name in the
// temporary directory: the same inode, named "inst...".
TEST(RemoveStaleFiles, FileInUseKeepsASecondName)
{
    TempDir root;
    TempDir temp;
    makeDirs(root / "lib");
    writeFile(root / "lib/libold.so", "old contents");
    writeFile(root / "lib/unused.so", "x");
    // Has to be read before the removal, while the old name still leads to the file.
    ino_t inode = inodeOf(root / "lib/libold.so");
    Root confined(root.c_str());
    InstallContext context(root.c_str());
    context.oldFiles.insert("lib/libold.so");
    context.oldFiles.insert("lib/unused.so");
    // Files in use are listed by full path, old files relative to the root. The lookup has to join
    // root and name to find a match.
    context.filesInUse.insert(root / "lib/libold.so");
    removeStaleFiles(context, confined, root.c_str(), temp.c_str());
    EXPECT_FALSE(exists(root / "lib/libold.so"));
    EXPECT_FALSE(exists(root / "lib/unused.so"));
    std::vector<std::string> links = listDirectory(temp.path());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].rfind("inst", 0), 0u) << links[0];
    // An equal inode shows a second hard link and not a copy, so the running process and the new
    // name share one file.
    EXPECT_EQ(inodeOf(temp / links[0]), inode);
    EXPECT_EQ(readFile(temp / links[0]), "old contents");
}

// With the root "/" the target path of a name is "/" and the name, as the
// kernel reports files in use.
TEST(RemoveStaleFiles, TargetPathOfTheSystemRoot)
{
    TempDir root;
    TempDir temp;
    writeFile(root / "busy", "x");
    Root confined(root.c_str());
    InstallContext context(root.c_str());
    context.oldFiles.insert("busy");
    context.filesInUse.insert("/busy");
    // The file is removed below the temporary root through confined, while the path text is built
    // from "/". Plain joining would give "//busy", which does not match "/busy", and the second
    // name would be missing.
    removeStaleFiles(context, confined, "/", temp.c_str());
    EXPECT_FALSE(exists(root / "busy"));
    EXPECT_EQ(listDirectory(temp.path()).size(), 1u);
}

// Names from a files list that a package could have written: nothing
// outside the root is removed, whatever the names or the links say.
TEST(RemoveStaleFiles, NothingOutsideTheRoot)
{
    TempDir root;
    TempDir outside;
    TempDir temp;
    writeFile(outside / "victim", "x");
    makeDirs(outside / "dir");
    ASSERT_EQ(symlink(outside.c_str(), (root / "escape").c_str()), 0);
    // Climbs seven levels; at the top, further ".." steps stay at "/". The name "up" followed by
    // an absolute path would thus reach the outside directory if links were followed freely.
    ASSERT_EQ(symlink("../../../../../../..", (root / "up").c_str()), 0);
    std::string relativeOutside = ".." + outside.path();
    Root confined(root.c_str());
    InstallContext context(root.c_str());
    // Tries each way out: through an absolute link, through a climbing link, with a leading ".."
    // and as an absolute path. Both a file and an empty directory are targeted, since they are
    // removed by different calls and an empty directory would offer no resistance.
    for (std::string name : {std::string("escape/victim"), std::string("escape/dir"),
                             "up" + outside.path() + "/victim", relativeOutside + "/victim",
                             "/" + outside.path().substr(1) + "/victim", outside.path() + "/dir"})
        context.oldFiles.insert(name);
    removeStaleFiles(context, confined, root.c_str(), temp.c_str());
    EXPECT_TRUE(exists(outside / "victim"));
    EXPECT_TRUE(exists(outside / "dir"));
    // The link itself is not on the list, so removing names behind it must leave it in place.
    EXPECT_TRUE(exists(root / "escape"));
}

} // namespace
