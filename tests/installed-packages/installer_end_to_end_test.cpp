// The installer end to end: the real pkgunpack binary installs real
// streams into a root, keeps the package database, upgrades, runs
// scripts, and reads a package file through the buffered reader. It runs
// in the sandbox of the installer's tests, the root at /tmp/root inside,
// so that the second names of files in use lie on the root's own mount.

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "chrootroot.h"
#include "test_support/files.h"
#include "test_support/package_streams.h"
#include "test_support/sandbox.h"

namespace {

using namespace package_streams;
using namespace test_support;

constexpr uint32_t v2511 = version2511;
constexpr uint32_t built = build1;
const std::string endSequence = "\x1b[?25h\x0f";

// A package as these streams carry it: with a description section.
Package described(std::string name, uint32_t version, uint32_t build, std::vector<Entry> entries)
{
    Package made = package(std::move(entries), std::move(name));
    made.version = version;
    made.build = build;
    made.extraSections = {{2, "a package for the tests"}};
    return made;
}

Entry stamped(Entry entry, uint32_t version, uint32_t build)
{
    entry.version = version;
    entry.build = build;
    return entry;
}

Package basePackage(uint32_t build = built)
{
    return described("base", v2511, build,
                     {directory("bin"), file("bin/basename", "basename v1", 0755),
                      symbolicLink("bin/sh", "basename"), directory("olddir"), file("olddir/data", "old data"),
                      file("bin/old", "old tool"), directory("etc"), file("etc/conf", "conf v1")});
}

class Installer : public testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!Sandbox::available(reason))
            GTEST_SKIP() << reason;
        sandbox = std::make_unique<Sandbox>(SandboxPaths{TEST_WORK_DIR, BUILD_DIR, PKGUNPACK_BIN});
        makeDirs(root());
    }
    std::string root() const { return sandbox->host("/tmp/root"); }
    std::string tmp() const { return sandbox->host("/tmp"); }
    std::string meta(const std::string& name) const { return root() + "/var/pdb/" + name; }

    // pkgunpack with heldOpen (a path inside) open on its descriptor 3
    // from before its scan: a file in use by the installer itself.
    Sandbox::Result pkgunpackHolding(const std::string& heldOpen, const std::vector<std::string>& arguments,
                                     const std::string& input)
    {
        std::vector<std::string> command = {"/bin/sh", "-c", "exec 3<\"$1\" && shift && exec \"$@\"", "sh",
                                            heldOpen, PKGUNPACK_BIN};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return sandbox->run(command, input);
    }

    std::unique_ptr<Sandbox> sandbox;
};

TEST_F(Installer, FirstInstallationRecordsEveryPackage)
{
    Package net = described("net", 0x01000000, 5,
                            {stamped(directory("sbin"), 0x01000000, 5),
                             stamped(file("sbin/ip", "ip"), 0x01000000, 5)});
    net.dependencies = std::vector<Dependency>{{"base", 0x02050000, 0, 0x02060000}, {"zero", 0, 0, 0}};
    Sandbox::Result r = sandbox->pkgunpack({"-r", "/tmp/root", "-"}, stream({basePackage(), net}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, endSequence);
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(modeOf(root() + "/var"), 0770u);
    EXPECT_EQ(modeOf(root() + "/var/pdb"), 0700u);
    EXPECT_EQ(listDirectory(root() + "/var/pdb"), (std::vector<std::string>{"base", "net"}));
    EXPECT_EQ(modeOf(meta("base")), 0770u);
    EXPECT_EQ(listDirectory(meta("base")), (std::vector<std::string>{"deps", "files", "version"}));
    EXPECT_EQ(readFile(meta("base") + "/version"), "33908235 1027324608\n");
    EXPECT_EQ(readFile(meta("base") + "/deps"), "");
    EXPECT_EQ(readFile(meta("base") + "/files"),
              "bin\nbin/basename\nbin/sh\nolddir\nolddir/data\nbin/old\netc\netc/conf\n");
    for (const char* file : {"version", "deps", "files"})
        EXPECT_EQ(modeOf(meta("base") + "/" + file), 0666u) << file;
    EXPECT_EQ(readFile(meta("net") + "/version"), "16777216 5\n");
    EXPECT_EQ(readFile(meta("net") + "/deps"), "base 33947648\nzero 0\n");
    EXPECT_EQ(readFile(meta("net") + "/files"), "sbin\nsbin/ip\n");
    EXPECT_EQ(readFile(root() + "/bin/basename"), "basename v1");

    std::string console = sandbox->consoleLog();
    EXPECT_NE(console.find("installing base-2.5.11...\n"), std::string::npos) << console;
    EXPECT_NE(console.find("installation of base-2.5.11 was successful\n"), std::string::npos) << console;
    EXPECT_NE(console.find("installation of net-1.0 was successful\n"), std::string::npos) << console;
    // The running system's database, empty here, is not written.
    EXPECT_EQ(listDirectory(sandbox->host("/var/pdb")), std::vector<std::string>{});
}

// An upgrade: unchanged entries are skipped, changed ones replaced
// without warnings, and what the new version lacks is removed.
TEST_F(Installer, UpgradeSkipsReplacesAndRemovesStaleFiles)
{
    ASSERT_EQ(sandbox->pkgunpack({"-r", "/tmp/root", "-"}, stream({basePackage()})).status, 0);
    writeFile(root() + "/olddir/foreign", "another package's file");

    Package upgrade = described("base", v2511, built + 1,
                                {directory("bin"), file("bin/basename", "basename v2", 0755),
                                 symbolicLink("bin/sh", "basename"), directory("etc"),
                                 stamped(file("etc/conf", "conf v2"), v2511, built + 1),
                                 stamped(file("bin/new", "new"), v2511, built + 1)});
    std::string consoleBefore = sandbox->consoleLog();
    Sandbox::Result r = sandbox->pkgunpack({"-r", "/tmp/root", "-"}, stream({upgrade}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "skipping bin\nskipping bin/basename\nskipping bin/sh\nskipping etc\n" + endSequence);

    EXPECT_EQ(readFile(root() + "/bin/basename"), "basename v1");   // untouched
    EXPECT_EQ(readFile(root() + "/etc/conf"), "conf v2");
    EXPECT_EQ(readFile(root() + "/bin/new"), "new");
    EXPECT_FALSE(exists(root() + "/bin/old"));
    EXPECT_FALSE(exists(root() + "/olddir/data"));
    EXPECT_EQ(listDirectory(root() + "/olddir"), std::vector<std::string>{"foreign"});
    EXPECT_EQ(readFile(meta("base") + "/version"), "33908235 1027324609\n");
    EXPECT_EQ(readFile(meta("base") + "/files"), "bin\nbin/basename\nbin/sh\netc\netc/conf\nbin/new\n");
    std::string console = sandbox->consoleLog().substr(consoleBefore.size());
    EXPECT_EQ(console.find("got overwritten"), std::string::npos) << console;
}

// Upgrades built by pkgpack --since carry unchanged entries forward with
// their old release. The package still owns them: a file carried forward
// by one upgrade stays known to the database, so another package meets
// the collision warning there, and the next upgrade that drops the file
// removes it. Installed with -r /, where the running system's database is
// the root's own.
TEST_F(Installer, UpgradesBuiltSinceAnEarlierReleaseKeepWhatThePackageOwns)
{
    auto pkgpack = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {PKGPACK_BIN, "create"});
        Sandbox::Result r = sandbox->run(arguments);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    auto install = [&](const std::string& package) {
        std::string before = sandbox->consoleLog();
        Sandbox::Result r = sandbox->pkgunpack({"-r", "/", package});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return sandbox->consoleLog().substr(before.size());
    };
    auto filesList = [&] { return readFile(sandbox->host("/var/pdb/app/files")); };
    std::string source = tmp() + "/app";
    makeDirs(source + "/opt/app");
    writeFile(source + "/opt/app/tool", "tool 1.0");
    writeFile(source + "/opt/app/conf", "conf 1.0");
    const std::vector<std::string> common = {"--name", "app", "/tmp/app"};
    auto release = [&](const char* output, const char* version, const char* build, const char* since) {
        std::vector<std::string> arguments = {"-o", output, "--version", version, "--build", build};
        if (since)
            arguments.insert(arguments.end(), {"--since", since});
        arguments.insert(arguments.end(), common.begin(), common.end());
        pkgpack(arguments);
    };
    release("/tmp/app-1.0.tpk", "1.0", "1000", nullptr);
    install("/tmp/app-1.0.tpk");
    EXPECT_EQ(filesList(), "opt\nopt/app\nopt/app/conf\nopt/app/tool\n");

    // 1.1 changes conf only: tool and the directories are carried forward.
    writeFile(source + "/opt/app/conf", "conf 1.1");
    release("/tmp/app-1.1.tpk", "1.1", "2000", "/tmp/app-1.0.tpk");
    install("/tmp/app-1.1.tpk");
    EXPECT_EQ(readFile(sandbox->host("/opt/app/conf")), "conf 1.1");
    EXPECT_EQ(filesList(), "opt\nopt/app\nopt/app/conf\nopt/app/tool\n");

    // Another package with a file of that name: app still owns it.
    writeFile(tmp() + "/other.tpk",
              stream({described("other", 1, 1, {directory("opt"), file("opt/app/tool", "other's tool")})}));
    std::string log = install("/tmp/other.tpk");
    EXPECT_NE(log.find("installation warning: file opt/app/tool collides with some other package one\n"),
              std::string::npos) << log;
    EXPECT_EQ(readFile(sandbox->host("/opt/app/tool")), "tool 1.0");

    // 1.2 drops tool: the upgrade removes it.
    std::filesystem::remove(source + "/opt/app/tool");
    release("/tmp/app-1.2.tpk", "1.2", "3000", "/tmp/app-1.1.tpk");
    install("/tmp/app-1.2.tpk");
    EXPECT_FALSE(exists(sandbox->host("/opt/app/tool")));
    EXPECT_EQ(readFile(sandbox->host("/opt/app/conf")), "conf 1.1");
    EXPECT_EQ(filesList(), "opt\nopt/app\nopt/app/conf\n");
}

// Watches paths for any access through inotify: opening a device node
// shows as IN_OPEN, while looking at it (fstatat, an O_PATH descriptor)
// shows nothing.
class AccessWatch {
public:
    AccessWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~AccessWatch() { close(fd_); }
    AccessWatch(const AccessWatch&) = delete;
    AccessWatch& operator=(const AccessWatch&) = delete;

    bool watch(const std::string& path)
    {
        int wd = inotify_add_watch(fd_, path.c_str(), IN_ALL_EVENTS);
        if (wd < 0)
            return false;
        paths_[wd] = path;
        return true;
    }
    // "PATH MASK" for every event since the last call (IN_OPEN is 32).
    std::vector<std::string> events()
    {
        std::vector<std::string> seen;
        alignas(struct inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<struct inotify_event*>(p);
                seen.push_back(paths_[event->wd] + " " + std::to_string(event->mask));
                p += sizeof *event + event->len;
            }
        }
        return seen;
    }

private:
    int fd_;
    std::map<int, std::string> paths_;
};

// A character node (1,3) where a database file belongs, in the root or in
// the running system's database: the run passes it over or fails with the
// file's message, and nothing opens the node.
TEST_F(Installer, DeviceNodesAtDatabaseFilesAreNeverOpened)
{
    std::string probe = tmp() + "/probe";
    ASSERT_EQ(mknod(probe.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    {
        AccessWatch watch;
        ASSERT_TRUE(watch.watch(probe));
        close(open(probe.c_str(), O_PATH));
        if (!watch.events().empty())
            GTEST_SKIP() << "this kernel reports O_PATH descriptors as opens";
        close(open(probe.c_str(), O_RDONLY));
        if (watch.events().empty())
            GTEST_SKIP() << "inotify does not report opens of device nodes here";
    }

    struct Case {
        const char* file;       // the database file that is a node
        bool installed;         // an older release recorded, so the files list is read
        bool scripts;           // the package carries oninstall and onuninstall
        const char* failure;    // "" when the package installs
    } cases[] = {
        {"version", false, false, "couldn't update version file"},
        {"deps", false, false, "couldn't update dependencies file"},
        {"files", true, false, "couldn't update files list"},
        {"oninstall", false, true, "can't create script /tmp/root/var/pdb/oninstall/oninstall"},
        {"onuninstall", false, true, "can't create script /tmp/root/var/pdb/onuninstall/onuninstall"},
        {"running system's files", false, false, ""},
    };
    // The running system's database holds one package, its files list a node.
    makeDirs(sandbox->host("/var/pdb/running"));
    std::string runningList = sandbox->host("/var/pdb/running/files");
    ASSERT_EQ(mknod(runningList.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        bool running = std::string(c.file) == "running system's files";
        std::string name = running ? "plain" : c.file;
        std::string node = running ? runningList : meta(name) + "/" + c.file;
        makeDirs(meta(name));
        if (c.installed)
            writeFile(meta(name) + "/version", "1 1\n");
        if (!running) {
            ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        }
        AccessWatch watch;
        ASSERT_TRUE(watch.watch(node));

        Package package = described(name, v2511, built, {file(name + "-file", "data")});
        if (c.scripts) {
            package.oninstall = "true\n";
            package.onuninstall = "true\n";
        }
        Sandbox::Result r = sandbox->pkgunpack({"-r", "/tmp/root", "-"}, stream({package}));
        if (*c.failure) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, endSequence + "installation failed: " + c.failure + "\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(readFile(meta(name) + "/files"), name + "-file\n");
        }
        EXPECT_EQ(watch.events(), std::vector<std::string>{});
        struct stat st = lstatOf(node);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
}

TEST_F(Installer, RefusalsLeaveTheDatabaseAsItWas)
{
    ASSERT_EQ(sandbox->pkgunpack({"-r", "/tmp/root", "-"}, stream({basePackage()})).status, 0);
    struct Case {
        const char* label;
        std::vector<std::string> options;
        Package package;
        std::string message;
    };
    Package same = basePackage();
    Package newer = basePackage(built + 1);
    Package needy = described("needy", 1, 1, {});
    needy.dependencies = std::vector<Dependency>{{"base", v2511, built + 1, 0}};
    Package hostile = described("a;touch x", 1, 1, {});
    Package dots = described("..", 1, 1, {});
    const Case cases[] = {
        {"same version", {}, same, "installation failed: package base is already installed\n"},
        {"noupgrade", {"--noupgrade"}, newer, "installation failed: upgrading is not allowed\n"},
        {"dependency", {}, needy, "installation failed: needy requires base-2.5.11 (build 1027324609)\n"},
        {"hostile name", {}, hostile, "installation failed: invalid package name a;touch x\n"},
        {"dot-dot name", {}, dots, "installation failed: invalid package name ..\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        for (const char* a : {"-r", "/tmp/root", "-"})
            arguments.push_back(a);
        Sandbox::Result r = sandbox->pkgunpack(arguments, stream({c.package}));
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.out, endSequence + c.message) << c.label;
        EXPECT_EQ(listDirectory(root() + "/var/pdb"), std::vector<std::string>{"base"}) << c.label;
        EXPECT_EQ(readFile(meta("base") + "/version"), "33908235 1027324608\n") << c.label;
    }
    EXPECT_FALSE(exists(root() + "/x"));
}

TEST_F(Installer, DumbLeavesTheDatabaseAlone)
{
    Package package = basePackage();
    package.dependencies = std::vector<Dependency>{{"missing", 9, 9, 0}};   // not even read
    package.oninstall = "exit 1\n";
    Sandbox::Result r = sandbox->pkgunpack({"--dumb", "-r", "/tmp/root", "-"}, stream({package}, dumbMagic));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(root() + "/etc/conf"), "conf v1");
    EXPECT_EQ(modeOf(root() + "/var/pdb"), 0700u);
    EXPECT_EQ(listDirectory(root() + "/var/pdb"), std::vector<std::string>{});

    // Again over itself: no version rules, everything written again.
    writeFile(root() + "/etc/conf", "changed");
    r = sandbox->pkgunpack({"--dumb", "-r", "/tmp/root", "-"}, stream({package}, dumbMagic));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(root() + "/etc/conf"), "conf v1");
    EXPECT_EQ(listDirectory(root() + "/var/pdb"), std::vector<std::string>{});
}

// -b: the package file is consumed (cut to length 0) and installed from
// memory, with the normal magic also under --dumb.
TEST_F(Installer, BufferedReadConsumesThePackageFile)
{
    writeFile(tmp() + "/base.pkg", stream({basePackage()}));
    Sandbox::Result r = sandbox->pkgunpack({"-b", "-r", "/tmp/root", "/tmp/base.pkg"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(tmp() + "/base.pkg"), "");
    EXPECT_EQ(readFile(root() + "/etc/conf"), "conf v1");
    EXPECT_EQ(readFile(meta("base") + "/version"), "33908235 1027324608\n");

    Package other = basePackage();
    other.name = "other";
    for (Entry& e : *other.entries)
        e.name = "opt/" + e.name;
    other.entries->insert(other.entries->begin(), directory("opt"));
    writeFile(tmp() + "/other.pkg", stream({other}));
    r = sandbox->pkgunpack({"--dumb", "--bufferred", "-r", "/tmp/root", "/tmp/other.pkg"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(root() + "/opt/etc/conf"), "conf v1");
    EXPECT_FALSE(exists(meta("other")));

    r = sandbox->pkgunpack({"-b", "-r", "/tmp/root", "/tmp/missing.pkg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, endSequence + "installation failed: can't open package /tmp/missing.pkg\n");
}

// Scripts: both written with their head, oninstall run inside the root.
TEST_F(Installer, ScriptsAreWrittenAndOninstallRuns)
{
    ASSERT_TRUE(installBash(root()));
    installProfile(root(), "GREETING=hello\n");
    Package package = basePackage();
    package.oninstall = "echo \"$GREETING from oninstall\" > /etc/greeting\n";
    package.onuninstall = "rm -f /etc/greeting\n";
    Sandbox::Result r = sandbox->pkgunpack({"-r", "/tmp/root", "-"}, stream({package}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(root() + "/etc/greeting"), "hello from oninstall\n");
    const std::string head = "#!/bin/bash\n\n. /orba/lib/install/profile.sh\n\n";
    EXPECT_EQ(readFile(meta("base") + "/oninstall"), head + *package.oninstall);
    EXPECT_EQ(readFile(meta("base") + "/onuninstall"), head + *package.onuninstall);
    EXPECT_EQ(modeOf(meta("base") + "/oninstall"), 0755u);
    EXPECT_EQ(modeOf(meta("base") + "/onuninstall"), 0755u);
    std::string console = sandbox->consoleLog();
    EXPECT_NE(console.find("creating file /tmp/root/var/pdb/base/oninstall\n"), std::string::npos) << console;
    EXPECT_NE(console.find("creating file /tmp/root/var/pdb/base/onuninstall\n"), std::string::npos) << console;
    size_t starting = console.find("starting oninstall\n");
    ASSERT_NE(starting, std::string::npos) << console;
    EXPECT_EQ(console.find("starting oninstall\n", starting + 1), std::string::npos) << "logged twice: " << console;
}

TEST_F(Installer, FailingOninstallEndsTheRunAfterTheFiles)
{
    ASSERT_TRUE(installBash(root()));
    installProfile(root(), "");
    Package package = basePackage();
    package.oninstall = "exit 1\n";
    Sandbox::Result r = sandbox->pkgunpack({"-r", "/tmp/root", "-"}, stream({package}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, endSequence + "installation failed: installation script failed\n");
    EXPECT_EQ(readFile(root() + "/etc/conf"), "conf v1");
    EXPECT_EQ(readFile(meta("base") + "/version"), "33908235 1027324608\n");
    EXPECT_EQ(sandbox->consoleLog().find("was successful"), std::string::npos);
}

TEST_F(Installer, OnuninstallAloneRunsNothing)
{
    Package package = basePackage();
    package.onuninstall = "exit 1\n";
    Sandbox::Result r = sandbox->pkgunpack({"-r", "/tmp/root", "-"}, stream({package}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(exists(meta("base") + "/onuninstall"));
    EXPECT_FALSE(exists(meta("base") + "/oninstall"));
    EXPECT_EQ(sandbox->consoleLog().find("starting oninstall"), std::string::npos);
}

// A stale file that a running process holds open keeps a second name in
// /tmp, on the root's own file system.
TEST_F(Installer, StaleFileInUseKeepsASecondNameInTmp)
{
    Package first = basePackage();
    first.entries->push_back(file("bin/busy", "busy contents"));
    ASSERT_EQ(sandbox->pkgunpack({"-r", "/tmp/root", "-"}, stream({first})).status, 0);
    struct stat before;
    ASSERT_EQ(stat((root() + "/bin/busy").c_str(), &before), 0);

    Sandbox::Result r =
        pkgunpackHolding("/tmp/root/bin/busy", {"-r", "/tmp/root", "-"}, stream({basePackage(built + 1)}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(exists(root() + "/bin/busy"));
    std::vector<std::string> seconds;
    for (const std::string& name : listDirectory(tmp()))
        if (name.rfind("inst", 0) == 0)
            seconds.push_back(name);
    ASSERT_EQ(seconds.size(), 1u) << "second names in /tmp";
    struct stat after;
    ASSERT_EQ(stat((tmp() + "/" + seconds[0]).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(tmp() + "/" + seconds[0]), "busy contents");
}

} // namespace
