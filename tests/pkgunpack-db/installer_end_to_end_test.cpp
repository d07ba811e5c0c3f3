// The installer end to end: the real pkgunpack binary installs real
// streams into a root, keeps the package database, upgrades, runs
// scripts, and reads a package file through the buffered reader.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chrootroot.h"
#include "dbtest.h"
#include "installer_run.h"
#include "package_builder.h"

namespace {

// Version 2.5.11 as a word. The database's version file holds it in decimal, as 33908235.
constexpr uint32_t v2511 = 0x0205660B;
constexpr uint32_t built = 1027324608;
// A successful run ends its standard output with this; in a failed run the message follows it.
// Comparing the whole output therefore also shows that nothing else was printed.
const std::string endSequence = "\x1b[?25h\x0f";

// Leaves out . and .., and sorts because readdir promises no order. A directory that can't be
// opened gives the same empty list as an empty one, so an empty result alone doesn't prove that
// the directory exists.
std::vector<std::string> entriesOf(const std::string& directory)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (struct dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The argument changes only the build of the package record; the entries keep built. With built +
// 1 the package is thus an upgrade in which no entry has changed. Each directory comes before the
// entries inside it.
TestPackage basePackage(uint32_t build = built)
{
    return {"base", v2511, build, std::nullopt, std::nullopt, std::nullopt,
            {dirEntry("bin", v2511, built), fileEntry("bin/basename", "basename v1", v2511, built, 0755),
             linkEntry("bin/sh", "basename", v2511, built), dirEntry("olddir", v2511, built),
             fileEntry("olddir/data", "old data", v2511, built), fileEntry("bin/old", "old tool", v2511, built),
             dirEntry("etc", v2511, built), fileEntry("etc/conf", "conf v1", v2511, built)}};
}

// GoogleTest makes a new fixture object for each test, so every test has its own sandbox and no
// root or database carries over. The sandbox is already constructed when SetUp decides to skip;
// the skip keeps the test body from running.
class Installer : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "private mount namespaces and bind mounts need root";
    }
    // The path of a package's records as seen from outside the namespace, where the installer's
    // /tmp/root is sandbox.root().
    std::string meta(const std::string& name) const { return sandbox.root() + "/var/pdb/" + name; }

    InstallerSandbox sandbox;
};

TEST_F(Installer, FirstInstallationRecordsEveryPackage)
{
    // net depends on a package from the same stream, so base has to count as installed by the time
    // net is checked. The range 0x02050000 to 0x02060000 holds base's 0x0205660B. The dependency
    // on zero, with all bounds 0, is met although no such package is installed.
    TestPackage net{"net", 0x01000000, 5, std::vector<Dependency>{{"base", 0x02050000, 0, 0x02060000}, {"zero", 0, 0, 0}},
                    std::nullopt, std::nullopt, {dirEntry("sbin", 0x01000000, 5), fileEntry("sbin/ip", "ip", 0x01000000, 5)}};
    InstallerResult r = sandbox.run({"-r", "/tmp/root", "-"}, buildStream({basePackage(), net}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, endSequence);
    EXPECT_EQ(r.err, "");

    // The modes here and below are exact: under a creation mask of 022 a plain mkdir with 0770
    // would leave 0750, and a file created with 0666 would get 0644.
    EXPECT_EQ(modeOf(sandbox.root() + "/var"), 0770u);
    EXPECT_EQ(modeOf(sandbox.root() + "/var/pdb"), 0700u);
    EXPECT_EQ(entriesOf(sandbox.root() + "/var/pdb"), (std::vector<std::string>{"base", "net"}));
    EXPECT_EQ(modeOf(meta("base")), 0770u);
    EXPECT_EQ(entriesOf(meta("base")), (std::vector<std::string>{"deps", "files", "version"}));
    EXPECT_EQ(readFile(meta("base") + "/version"), "33908235 1027324608\n");
    // A package without a dependency section still gets a deps file, an empty one.
    EXPECT_EQ(readFile(meta("base") + "/deps"), "");
    // The list keeps the order of the stream and names directories as well as files.
    EXPECT_EQ(readFile(meta("base") + "/files"),
              "bin\nbin/basename\nbin/sh\nolddir\nolddir/data\nbin/old\netc\netc/conf\n");
    for (const char* file : {"version", "deps", "files"})
        EXPECT_EQ(modeOf(meta("base") + "/" + file), 0666u) << file;
    EXPECT_EQ(readFile(meta("net") + "/version"), "16777216 5\n");
    // Of each dependency just the name and the maximum version are recorded: 33947648 is
    // 0x02060000. The minimum version and build don't appear.
    EXPECT_EQ(readFile(meta("net") + "/deps"), "base 33947648\nzero 0\n");
    EXPECT_EQ(readFile(meta("net") + "/files"), "sbin\nsbin/ip\n");
    EXPECT_EQ(readFile(sandbox.root() + "/bin/basename"), "basename v1");

    std::string console = sandbox.console();
    EXPECT_NE(console.find("installing base-2.5.11...\n"), std::string::npos) << console;
    EXPECT_NE(console.find("installation of base-2.5.11 was successful\n"), std::string::npos) << console;
    // The word 0x01000000 has a zero kind byte, and prints as plain 1.0.
    EXPECT_NE(console.find("installation of net-1.0 was successful\n"), std::string::npos) << console;
    // The running system's database, empty here, is not written.
    EXPECT_EQ(entriesOf(sandbox.systemDatabase()), std::vector<std::string>{});
}

// An upgrade: unchanged entries are skipped, changed ones replaced
// without warnings, and what the new version lacks is removed.
TEST_F(Installer, UpgradeSkipsReplacesAndRemovesStaleFiles)
{
    ASSERT_EQ(sandbox.run({"-r", "/tmp/root", "-"}, buildStream({basePackage()})).status, 0);
    // This file is not in base's list, so the upgrade has to leave it, and olddir with it, as a
    // directory that still holds an entry can't be removed.
    writeFile(sandbox.root() + "/olddir/foreign", "another package's file");

    // Entries with the installed build are skipped, those with built + 1 are written. bin/basename
    // has new contents under the old build, so what is on disk afterwards shows whether it was
    // skipped. olddir, olddir/data and bin/old are left out to make them stale.
    TestPackage upgrade{"base", v2511, built + 1, std::nullopt, std::nullopt, std::nullopt,
                        {dirEntry("bin", v2511, built), fileEntry("bin/basename", "basename v2", v2511, built, 0755),
                         linkEntry("bin/sh", "basename", v2511, built), dirEntry("etc", v2511, built),
                         fileEntry("etc/conf", "conf v2", v2511, built + 1), fileEntry("bin/new", "new", v2511, built + 1)}};
    // The console file grows from run to run, so its length now marks where the messages of the
    // upgrade begin.
    std::string consoleBefore = sandbox.console();
    InstallerResult r = sandbox.run({"-r", "/tmp/root", "-"}, buildStream({upgrade}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "skipping bin\nskipping bin/basename\nskipping bin/sh\nskipping etc\n" + endSequence);

    EXPECT_EQ(readFile(sandbox.root() + "/bin/basename"), "basename v1");   // untouched
    EXPECT_EQ(readFile(sandbox.root() + "/etc/conf"), "conf v2");
    EXPECT_EQ(readFile(sandbox.root() + "/bin/new"), "new");
    EXPECT_FALSE(exists(sandbox.root() + "/bin/old"));
    EXPECT_FALSE(exists(sandbox.root() + "/olddir/data"));
    EXPECT_EQ(entriesOf(sandbox.root() + "/olddir"), std::vector<std::string>{"foreign"});
    EXPECT_EQ(readFile(meta("base") + "/version"), "33908235 1027324609\n");
    // The list now holds the two entries written by this run and not the four skipped ones.
    EXPECT_EQ(readFile(meta("base") + "/files"), "etc/conf\nbin/new\n");
    std::string console = sandbox.console().substr(consoleBefore.size());
    EXPECT_EQ(console.find("got overwritten"), std::string::npos) << console;
}

TEST_F(Installer, RefusalsLeaveTheDatabaseAsItWas)
{
    ASSERT_EQ(sandbox.run({"-r", "/tmp/root", "-"}, buildStream({basePackage()})).status, 0);
    struct Case {
        const char* label;
        std::vector<std::string> options;
        TestPackage package;
        std::string message;
    };
    TestPackage same = basePackage();
    TestPackage newer = basePackage(built + 1);
    // The installed version meets the minimum, but the build is 1027324608 where 1027324609 is
    // asked for, so the build alone decides the refusal.
    TestPackage needy{"needy", 1, 1, std::vector<Dependency>{{"base", v2511, built + 1, 0}}, std::nullopt,
                      std::nullopt, {}};
    // The name contains a shell separator; after the loop the root is checked for the file x that
    // the second half would create.
    TestPackage hostile{"a;touch x", 1, 1, std::nullopt, std::nullopt, std::nullopt, {}};
    // As a directory name under /var/pdb this would mean /var itself.
    TestPackage dots{"..", 1, 1, std::nullopt, std::nullopt, std::nullopt, {}};
    const Case cases[] = {
        {"same version", {}, same, "installation failed: package base is already installed\n"},
        {"noupgrade", {"--noupgrade"}, newer, "installation failed: upgrading is not allowed\n"},
        {"dependency", {}, needy, "installation failed: needy requires base-2.5.11 (build 1027324609)\n"},
        {"hostile name", {}, hostile, "installation failed: invalid package name a;touch x\n"},
        {"dot-dot name", {}, dots, "installation failed: invalid package name ..\n"},
    };
    // All cases run against the same installed base, so the database is checked after each one; a
    // change made by one case would also disturb those that follow.
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        for (const char* a : {"-r", "/tmp/root", "-"})
            arguments.push_back(a);
        InstallerResult r = sandbox.run(arguments, buildStream({c.package}));
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.out, endSequence + c.message) << c.label;
        EXPECT_EQ(entriesOf(sandbox.root() + "/var/pdb"), std::vector<std::string>{"base"}) << c.label;
        EXPECT_EQ(readFile(meta("base") + "/version"), "33908235 1027324608\n") << c.label;
    }
    EXPECT_FALSE(exists(sandbox.root() + "/x"));
}

TEST_F(Installer, DumbLeavesTheDatabaseAlone)
{
    TestPackage package = basePackage();
    package.dependencies = std::vector<Dependency>{{"missing", 9, 9, 0}};   // not even read
    package.oninstall = "exit 1\n";
    // This magic differs from buildStream's default. Status 0 also shows that oninstall was not
    // run, since its exit 1 would have failed the installation.
    InstallerResult r = sandbox.run({"--dumb", "-r", "/tmp/root", "-"}, buildStream({package}, 0xDA0BF11E));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(sandbox.root() + "/etc/conf"), "conf v1");
    // modeOf returns an impossible mode for a missing path, so this proves that the directory was
    // made, which the empty listing below can't do.
    EXPECT_EQ(modeOf(sandbox.root() + "/var/pdb"), 0700u);
    EXPECT_EQ(entriesOf(sandbox.root() + "/var/pdb"), std::vector<std::string>{});

    // Again over itself: no version rules, everything written again.
    writeFile(sandbox.root() + "/etc/conf", "changed");
    // The same version and build as before, which is refused without --dumb. The altered etc/conf
    // shows that the entry is written again and not skipped.
    r = sandbox.run({"--dumb", "-r", "/tmp/root", "-"}, buildStream({package}, 0xDA0BF11E));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(sandbox.root() + "/etc/conf"), "conf v1");
    EXPECT_EQ(entriesOf(sandbox.root() + "/var/pdb"), std::vector<std::string>{});
}

// -b: the package file is consumed (cut to length 0) and installed from
// memory, with the normal magic also under --dumb.
TEST_F(Installer, BufferedReadConsumesThePackageFile)
{
    std::string stream = buildStream({basePackage()});
    writeFile(sandbox.tmp() + "/base.pkg", stream);
    InstallerResult r = sandbox.run({"-b", "-r", "/tmp/root", "/tmp/base.pkg"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // An empty string means that the file was cut but still exists; for a removed one readFile
    // would give "<missing>".
    EXPECT_EQ(readFile(sandbox.tmp() + "/base.pkg"), "");
    EXPECT_EQ(readFile(sandbox.root() + "/etc/conf"), "conf v1");
    EXPECT_EQ(readFile(meta("base") + "/version"), "33908235 1027324608\n");

    TestPackage other = basePackage();
    other.name = "other";
    // The prefix is added before opt itself is inserted, or that entry would become opt/opt. It
    // goes to the front because the other entries need it as their parent.
    for (TestEntry& e : other.entries)
        e.name = "opt/" + e.name;
    other.entries.insert(other.entries.begin(), dirEntry("opt", v2511, built));
    writeFile(sandbox.tmp() + "/other.pkg", buildStream({other}));
    r = sandbox.run({"--dumb", "--bufferred", "-r", "/tmp/root", "/tmp/other.pkg"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(sandbox.root() + "/opt/etc/conf"), "conf v1");
    EXPECT_FALSE(exists(meta("other")));

    r = sandbox.run({"-b", "-r", "/tmp/root", "/tmp/missing.pkg"});
    EXPECT_EQ(r.status, 1);
    // The message names the path inside the namespace, as it was given on the command line.
    EXPECT_EQ(r.out, endSequence + "installation failed: can't open package /tmp/missing.pkg\n");
}

// Scripts: both written with their head, oninstall run inside the root.
TEST_F(Installer, ScriptsAreWrittenAndOninstallRuns)
{
    // oninstall runs inside the root, so bash and the profile have to be there first. The test
    // sets GREETING only in that profile, so the greeting shows that the script's head has sourced
    // it.
    ASSERT_TRUE(installBash(sandbox.root()));
    installProfile(sandbox.root(), "GREETING=hello\n");
    TestPackage package = basePackage();
    package.oninstall = "echo \"$GREETING from oninstall\" > /etc/greeting\n";
    package.onuninstall = "rm -f /etc/greeting\n";
    InstallerResult r = sandbox.run({"-r", "/tmp/root", "-"}, buildStream({package}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(sandbox.root() + "/etc/greeting"), "hello from oninstall\n");
    const std::string head = "#!/bin/bash\n\n. /orba/lib/install/profile.sh\n\n";
    EXPECT_EQ(readFile(meta("base") + "/oninstall"), head + *package.oninstall);
    EXPECT_EQ(readFile(meta("base") + "/onuninstall"), head + *package.onuninstall);
    // Scripts must be executable, unlike the version, deps and files records with their 0666.
    EXPECT_EQ(modeOf(meta("base") + "/oninstall"), 0755u);
    EXPECT_EQ(modeOf(meta("base") + "/onuninstall"), 0755u);
    std::string console = sandbox.console();
    EXPECT_NE(console.find("creating file /tmp/root/var/pdb/base/oninstall\n"), std::string::npos) << console;
    EXPECT_NE(console.find("creating file /tmp/root/var/pdb/base/onuninstall\n"), std::string::npos) << console;
    size_t starting = console.find("starting oninstall\n");
    ASSERT_NE(starting, std::string::npos) << console;
    // The second search starts one character after the first match, so it can't find that match
    // again.
    EXPECT_EQ(console.find("starting oninstall\n", starting + 1), std::string::npos) << "logged twice: " << console;
}

TEST_F(Installer, FailingOninstallEndsTheRunAfterTheFiles)
{
    ASSERT_TRUE(installBash(sandbox.root()));
    installProfile(sandbox.root(), "");
    TestPackage package = basePackage();
    package.oninstall = "exit 1\n";
    // The script runs after the entries and the version record are written, and its failure takes
    // nothing back: the package stays recorded although the run ends with status 1.
    InstallerResult r = sandbox.run({"-r", "/tmp/root", "-"}, buildStream({package}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, endSequence + "installation failed: installation script failed\n");
    EXPECT_EQ(readFile(sandbox.root() + "/etc/conf"), "conf v1");
    EXPECT_EQ(readFile(meta("base") + "/version"), "33908235 1027324608\n");
    EXPECT_EQ(sandbox.console().find("was successful"), std::string::npos);
}

TEST_F(Installer, OnuninstallAloneRunsNothing)
{
    TestPackage package = basePackage();
    package.onuninstall = "exit 1\n";
    // The script would fail if it ran, so status 0 shows that it was only stored.
    InstallerResult r = sandbox.run({"-r", "/tmp/root", "-"}, buildStream({package}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(exists(meta("base") + "/onuninstall"));
    EXPECT_FALSE(exists(meta("base") + "/oninstall"));
    EXPECT_EQ(sandbox.console().find("starting oninstall"), std::string::npos);
}

// A stale file that a running process holds open keeps a second name in
// /tmp, on the root's own file system.
TEST_F(Installer, StaleFileInUseKeepsASecondNameInTmp)
{
    TestPackage first = basePackage();
    // Only this first package has bin/busy, so the upgrade to the plain basePackage makes it
    // stale.
    first.entries.push_back(fileEntry("bin/busy", "busy contents", v2511, built));
    ASSERT_EQ(sandbox.run({"-r", "/tmp/root", "-"}, buildStream({first})).status, 0);
    struct stat before;
    // The inode is noted while the file still has its old name, for the comparison at the end.
    ASSERT_EQ(stat((sandbox.root() + "/bin/busy").c_str(), &before), 0);

    InstallerResult r = sandbox.run({"-r", "/tmp/root", "-"}, buildStream({basePackage(built + 1)}), "/tmp/root/bin/busy");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(exists(sandbox.root() + "/bin/busy"));
    std::vector<std::string> seconds;
    // The same directory also holds the root, so just the names that begin with inst are counted.
    for (const std::string& name : entriesOf(sandbox.tmp()))
        if (name.rfind("inst", 0) == 0)
            seconds.push_back(name);
    ASSERT_EQ(seconds.size(), 1u) << "second names in /tmp";
    struct stat after;
    ASSERT_EQ(stat((sandbox.tmp() + "/" + seconds[0]).c_str(), &after), 0);
    // An equal inode number means another link to the same file, not a copy of its contents.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(sandbox.tmp() + "/" + seconds[0]), "busy contents");
}

} // namespace
