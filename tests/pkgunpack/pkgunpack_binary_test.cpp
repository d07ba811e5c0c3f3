// The real pkgunpack on real files, pipes and processes, inside a sandbox
// of its own (test_support/sandbox.h): command line, outputs and their
// order, every entry type as root, files in use, hostile packages and
// damaged streams.
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support/files.h"
#include "test_support/package_streams.h"
#include "test_support/sandbox.h"
#include "usage_text.h"

namespace {

using namespace package_streams;
using namespace test_support;

// Shows the cursor again and shifts back to the normal character set. A message that ends a failed
// run is expected after it, so that it prints as plain text.
const std::string endSequence = "\x1b[?25h\x0f";
// Once the stream is open, where this system trusts no key.
const std::string notChecked = "no trusted keys in /etc/pkgunpack/keys: signatures not checked\n";
// The empty bar: 70 blank columns between brackets, drawn once per package before any progress.
const std::string frame = "[" + std::string(70, ' ') + "]";

std::string bar(unsigned columns)
{
    // Each step returns to the line start and redraws from the left bracket, so a later bar covers
    // the earlier one, and the frame's right bracket stays. The letters stand between shift-out
    // and shift-in, which switch to the alternate character set and back.
    return "\r[\x0e" + std::string(columns, 'a') + "\x0f";
}

class Pkgunpack : public ::testing::Test {
protected:
    std::unique_ptr<Sandbox> sandbox;

    void SetUp() override
    {
        std::string reason;
        // Skipping here keeps the test body from running, so no test meets a null sandbox.
        if (!Sandbox::available(reason))
            GTEST_SKIP() << reason;
        sandbox = std::make_unique<Sandbox>(SandboxPaths{TEST_WORK_DIR, BUILD_DIR, PKGUNPACK_BIN});
        mkdir(sandbox->host("/tmp/root").c_str(), 0755);
    }

    // Turns a name inside the installation root into the path by which the test process, outside
    // the sandbox, reaches it.
    std::string at(const std::string& name) const { return sandbox->host("/tmp/root/" + name); }

    Sandbox::Result install(const std::string& stream, std::vector<std::string> arguments = {})
    {
        // The command becomes -r /tmp/root, the extra arguments, then "-", with the stream on
        // standard input. The package comes last, so an extra option that takes a value must bring
        // it along.
        arguments.insert(arguments.begin(), {"-r", "/tmp/root"});
        arguments.push_back("-");
        return sandbox->pkgunpack(arguments, stream);
    }
};

TEST_F(Pkgunpack, CommandLineErrorsPrintTheUsage)
{
    std::vector<std::vector<std::string>> cases = {
        {}, {"a", "b"}, {"-r"}, {"pkg", "-r"}, {"pkg", "-n"}, {"-h"}, {"--help", "pkg"}, {"-i"},
    };
    for (const auto& arguments : cases) {
        Sandbox::Result result = sandbox->pkgunpack(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, usageText);
        EXPECT_EQ(result.out, "");
    }
    // A usage error ends the run before it logs anything or creates the database directories.
    EXPECT_EQ(sandbox->consoleLog(), "");
    EXPECT_FALSE(exists(at("var")));
}

TEST_F(Pkgunpack, PackagesThatCannotBeOpened)
{
    // The first case is an unknown option taken as a package name. The second shows that "-"
    // cannot be opened when -b is given. Opening fails in each case, so the notice about trusted
    // keys does not appear.
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"-x"}, "installation failed: can't open package -x\n"},
        {{"-b", "-"}, "installation failed: can't open package -\n"},
        {{"/tmp/none.tpk"}, "installation failed: can't open package /tmp/none.tpk\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"-r", "/tmp/root"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Empties the console, so that the log compared below holds the message of this case
        // alone.
        writeFile(sandbox->host("/dev/tty9"), "");
        Sandbox::Result result = sandbox->pkgunpack(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, endSequence + c.message);
        EXPECT_EQ(sandbox->consoleLog(), c.message);
    }
    // The database directories come first, whatever follows.
    EXPECT_EQ(lstatOf(at("var")).st_mode, 040770u);
    EXPECT_EQ(lstatOf(at("var/pdb")).st_mode, 040700u);
}

// On a kernel without openat2 nothing can be confined to the root: the
// run says so before it touches anything.
TEST_F(Pkgunpack, AKernelWithoutOpenat2IsNamed)
{
    // Qualified because the variable already hides the function of the same name inside its own
    // initializer.
    std::string stream = package_streams::stream({package({file("a", "1")})});
    Sandbox::Result result =
        sandbox->run({WITHOUT_OPENAT2_BIN, PKGUNPACK_BIN, "-r", "/tmp/root", "-"}, stream);
    EXPECT_EQ(result.status, 1) << result.err;
    // No end sequence comes first, unlike in the other failures: the check precedes even that
    // output.
    EXPECT_EQ(result.out, "installation failed: needs Linux 5.6 or later\n");
    EXPECT_EQ(sandbox->consoleLog(), "installation failed: needs Linux 5.6 or later\n");
    EXPECT_FALSE(exists(at("var")));
    EXPECT_FALSE(exists(at("a")));
}

TEST_F(Pkgunpack, AnEmptyStreamOnStandardInput)
{
    Sandbox::Result result = install("");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, endSequence + "bad package -: read error\n");
    // The notice about keys goes to the log but not to standard output, which gets the end
    // sequence and the message.
    EXPECT_EQ(sandbox->consoleLog(), notChecked + "bad package -: read error\n");

    // The name given with -n replaces "-" in the message.
    result = install("", {"-n", "base.tpk"});
    EXPECT_EQ(result.out, endSequence + "bad package base.tpk: read error\n");
}

TEST_F(Pkgunpack, AStreamWithoutItsInfoRecord)
{
    Package headless = package({file("a", "1")});
    // The stream now has its entries section but no section 1 before it; the run must fail before
    // it unpacks anything.
    headless.withInfo = false;
    Sandbox::Result result = install(stream({headless}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, endSequence + "installation failed: missing meta information in -\n");
    EXPECT_FALSE(exists(at("a")));
}

TEST_F(Pkgunpack, DumbExpectsItsOwnMagicUnlessBuffered)
{
    // The same ordinary stream is used twice: refused from standard input with --dumb, accepted
    // from a file with --dumb and -b. In between, a stream with the magic 0xDA0BF11E passes
    // without -b. Neither successful run leaves a database record.
    std::string normal = stream({package({file("a", "1")})});
    Sandbox::Result result = install(normal, {"--dumb"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, endSequence + "bad package -: wrong magic\n");

    result = install(stream({package({file("b", "2")})}, 0xDA0BF11E), {"--dumb"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(readFile(at("b")), "2");
    EXPECT_FALSE(exists(at("var/pdb/base")));

    writeFile(sandbox->host("/tmp/base.tpk"), normal);
    result = sandbox->pkgunpack({"-r", "/tmp/root", "--dumb", "-b", "/tmp/base.tpk"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(readFile(at("a")), "1");
    EXPECT_FALSE(exists(at("var/pdb/base")));
}

// --dumb does not check the package name: control characters in it (an
// escape sequence, BEL, CR, DEL) reach the log and the screen only as "?".
TEST_F(Pkgunpack, DumbShowsThePackageNamePrintably)
{
    // The nine bytes are ESC, "[2Jx", BEL, CR, "y" and DEL. Each control byte becomes one "?", so
    // the printable form below has nine characters too.
    std::string hostile = std::string("\x1b[2Jx\a\ry\x7f", 9);
    Sandbox::Result result =
        install(stream({package({file("a", "1")}, hostile)}, 0xDA0BF11E), {"--dumb", "-i"});
    EXPECT_EQ(result.status, 0) << result.out;
    const std::string shown = "?[2Jx??y?";
    // Only the start of the output is compared, since the bar follows it.
    EXPECT_EQ(result.out.find("installing " + shown + "-2.5.11...\n"), 0u) << result.out;
    EXPECT_EQ(sandbox->interactiveLog(),
              notChecked + "installing " + shown + "-2.5.11...\ninstallation of " + shown + "-2.5.11 was successful\n");
    // Searched in the log alone: the screen output legitimately contains ESC and CR, from the end
    // sequence and the bar.
    for (char control : {'\x1b', '\a', '\r', '\x7f'})
        EXPECT_EQ(sandbox->interactiveLog().find(control), std::string::npos) << int(control);
}

TEST_F(Pkgunpack, QuietRunWritesTheLogAndTheEndSequenceOnly)
{
    Sandbox::Result result = install(stream({package({directory("bin"), file("bin/ls", "ls")})}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, endSequence);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sandbox->consoleLog(), notChecked + "installing base-2.5.11...\ninstallation of base-2.5.11 was successful\n");
    EXPECT_EQ(sandbox->interactiveLog(), "");
    EXPECT_EQ(readFile(at("var/pdb/base/files")), "bin\nbin/ls\n");
    // 33908235 is 0x0205660B; its bytes 2, 5 and 11 appear in the log as 2.5.11.
    EXPECT_EQ(readFile(at("var/pdb/base/version")), "33908235 1027324608\n");
    EXPECT_EQ(lstatOf(at("var/pdb/base")).st_mode, 040770u);
}

// A small package: its whole compressed section is read at the first
// entry (63 columns of 70), then 105 and 110 of 110 fill the rest.
TEST_F(Pkgunpack, InteractiveRunDrawsTheBar)
{
    Package first = package({directory("bin"), file("bin/ls", "ls")});
    Package second = package({file("etc", "x")}, "extra");
    // Prints as 1.0, with no third part, because the low byte is zero.
    second.version = 0x01000000;
    Sandbox::Result result = install(stream({first, second}), {"-i"});
    EXPECT_EQ(result.status, 0);
    // Columns are rounded down: 105 of 110 gives 66.8, drawn as 66, and 110 of 110 gives 70. The
    // first step, 63, fits 100 of 110. Both packages draw the same three steps although one has
    // two entries and the other has one. The end sequence comes once, after the last package.
    EXPECT_EQ(result.out, "installing base-2.5.11...\n" + frame + bar(63) + bar(66) + bar(70) + "\n" +
                              "installing extra-1.0...\n" + frame + bar(63) + bar(66) + bar(70) + "\n" +
                              endSequence);
    EXPECT_EQ(sandbox->interactiveLog(),
              notChecked + "installing base-2.5.11...\ninstallation of base-2.5.11 was successful\n"
              "installing extra-1.0...\ninstallation of extra-1.0 was successful\n");
    // With -i the log goes to the interactive console instead, and this one stays empty.
    EXPECT_EQ(sandbox->consoleLog(), "");
}

TEST_F(Pkgunpack, InteractiveFailures)
{
    // In the file phase: the bar as far as it got and its line end, the
    // end sequence, then the message.
    Entry cut = file("cut", "short");
    // The header promises 1000 bytes, but the data ends after 5, so the reader runs out in the
    // middle of the entry.
    cut.declaredSize = 1000;
    Sandbox::Result result = install(stream({package({file("kept", "1"), cut})}), {"-i"});
    EXPECT_EQ(result.status, 1);
    // The bar stops at its first step, since the failure comes before the later ones are reached.
    EXPECT_EQ(result.out, "installing base-2.5.11...\n" + frame + bar(63) + "\n" + endSequence +
                              "bad package -: BadFile\n");
    EXPECT_EQ(sandbox->interactiveLog(), notChecked + "installing base-2.5.11...\nbad package -: BadFile\n");

    // Refused before its bar exists: no bar. The package cut short above
    // is not installed; running it again whole installs it.
    Package again = package({file("other", "2")});
    // Puts base on record as installed, which the next stream needs to be refused at its second
    // package.
    ASSERT_EQ(install(stream({again})).status, 0);
    result = install(stream({package({file("other", "2")}, "second"), again}), {"-i"});
    EXPECT_EQ(result.status, 1);
    // No "installing base" line appears: the refusal comes before the package is announced, while
    // the package ahead of it completes normally.
    EXPECT_EQ(result.out, "installing second-2.5.11...\n" + frame + bar(63) + bar(66) + bar(70) + "\n" +
                              endSequence + "installation failed: package base is already installed\n");
}

TEST_F(Pkgunpack, EveryEntryTypeWithModeOwnerAndTimes)
{
    // Takes the entry by value and returns the changed copy, so the calls can be nested in the
    // list below. Owners, groups and times vary between entries so that a mixed-up field shows.
    auto owned = [](Entry e, unsigned user, unsigned group, uint32_t time) {
        e.user = user;
        e.group = group;
        e.time = time;
        return e;
    };
    install(stream({package({
        owned(directory("dev", 0755), 0, 0, 800000000),
        owned(directory("home", 02770), 1000, 100, 810000000),
        owned(file("home/prog", "#!/bin/sh\n", 04750), 1000, 100, 820000000),
        owned(symbolicLink("home/link", "prog"), 1000, 100, 830000000),
        owned(charDevice("dev/tty1", 4, 1, 0620), 0, 5, 840000000),
        owned(blockDevice("dev/hda1", 3, 1, 0644), 0, 6, 850000000),
        owned(fifo("dev/initctl", 0600), 7, 8, 860000000),
    })}));
    // The expected mode includes the type bits that lstat reports: a directory with 02770 becomes
    // 042770, a regular file with 04750 becomes 0104750.
    struct Case {
        const char* name;
        mode_t mode;
        uid_t user;
        gid_t group;
        time_t time;
    } cases[] = {
        {"dev", 040755, 0, 0, 800000000},
        {"home", 042770, 1000, 100, 810000000},
        {"home/prog", 0104750, 1000, 100, 820000000},
        {"dev/tty1", 020620, 0, 5, 840000000},
        {"dev/hda1", 060644, 0, 6, 850000000},
        {"dev/initctl", 010600, 7, 8, 860000000},
    };
    for (const Case& c : cases) {
        struct stat st = lstatOf(at(c.name));
        // Linux clears the setuid bit of an executable when its owner changes, so home/prog keeps
        // 04750 only if the mode is set after the owner.
        EXPECT_EQ(st.st_mode, c.mode) << c.name;
        EXPECT_EQ(st.st_uid, c.user) << c.name;
        EXPECT_EQ(st.st_gid, c.group) << c.name;
        // Creating a file changes the time of its directory. The times of dev and home therefore
        // match only if they are set after their contents are in place.
        EXPECT_EQ(st.st_mtime, c.time) << c.name;
    }
    // The entry carried 4 * 256 + 1 = 1025 as its data; this checks that it is split into major
    // and minor again.
    EXPECT_EQ(lstatOf(at("dev/tty1")).st_rdev, makedev(4, 1));
    EXPECT_EQ(lstatOf(at("dev/hda1")).st_rdev, makedev(3, 1));
    // The link is read with lstat, like the rest, so this is the link itself and not home/prog,
    // which has the same owner and group.
    struct stat link = lstatOf(at("home/link"));
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(link.st_uid, 1000u);
    EXPECT_EQ(link.st_gid, 100u);
    EXPECT_EQ(readFile(at("home/prog")), "#!/bin/sh\n");
    EXPECT_EQ(readFile(at("var/pdb/base/files")), "dev\nhome\nhome/prog\nhome/link\ndev/tty1\ndev/hda1\ndev/initctl\n");
}

// Existing files: one of another package of the running system (its
// /var/pdb), one of nobody, a directory where a file comes.
TEST_F(Pkgunpack, ExistingTargets)
{
    // This database lies in the sandbox's own /var/pdb, not under /tmp/root, yet its file list
    // decides which file counts as another package's.
    mkdir(sandbox->host("/var/pdb/other").c_str(), 0755);
    writeFile(sandbox->host("/var/pdb/other/files"), "etc/shared\n");
    mkdir(at("etc").c_str(), 0755);
    writeFile(at("etc/shared"), "other's");
    writeFile(at("etc/stray"), "nobody's");
    mkdir(at("opt").c_str(), 0755);
    // A type the installer does not handle, but with data. The entry after it arrives intact only
    // if that data is skipped.
    Entry socket = entry(0140644, "sock", "socket data");
    Entry badNode = blockDevice("hda", 3, 1);
    // A device number takes four bytes; three make the node invalid. Again the next entry shows
    // whether reading continues at the right place.
    badNode.data.resize(3);
    Sandbox::Result result = install(stream({package({
        directory("etc", 0750), file("etc/shared", "mine"), file("etc/stray", "mine"), file("opt", "x"),
        socket, file("after-socket", "1"), badNode, file("after-node", "2"),
    })}));
    EXPECT_EQ(result.status, 0);
    // Only the directory conflict reaches standard output, and its wording is compared letter by
    // letter; the other warnings go to the log alone.
    EXPECT_EQ(result.out, "warning: directory replacment with file is not implemented yet\n" + endSequence);
    EXPECT_EQ(sandbox->consoleLog(),
              notChecked + "installing base-2.5.11...\n"
              "installation warning: file etc/shared collides with some other package one\n"
              "installation warning: file etc/stray got overwritten\n"
              "installation warning: couldn't make file opt directory with the same name exists\n"
              "installation warning: unknown type for sock - ignoring\n"
              "installation warning: invalid char, block node hda - ignoring\n"
              "installation of base-2.5.11 was successful\n");
    // The directory existed with 0755 and takes the mode of the entry.
    EXPECT_EQ(lstatOf(at("etc")).st_mode, 040750u);
    EXPECT_EQ(readFile(at("etc/shared")), "other's");
    EXPECT_EQ(readFile(at("etc/stray")), "mine");
    EXPECT_TRUE(S_ISDIR(lstatOf(at("opt")).st_mode));
    EXPECT_EQ(readFile(at("after-socket")), "1");
    EXPECT_EQ(readFile(at("after-node")), "2");
    // Lists what this package put in place. The skipped entries are missing, and so is etc, which
    // was there before.
    EXPECT_EQ(readFile(at("var/pdb/base/files")), "etc/stray\nafter-socket\nafter-node\n");
}

// A program of the test holds one file open and maps another while
// pkgunpack replaces both: their old contents stay under "/tmp/inst...".
TEST_F(Pkgunpack, FilesInUseKeepTheirOldContents)
{
    mkdir(at("bin").c_str(), 0755);
    mkdir(at("lib").c_str(), 0755);
    writeFile(at("bin/held"), "old held");
    writeFile(at("lib/mapped.so"), "old mapped");
    writeFile(at("bin/idle"), "old idle");
    writeFile(sandbox->host("/tmp/new.tpk"),
              stream({package({file("bin/held", "new held"), file("lib/mapped.so", "new mapped"),
                               file("bin/idle", "new idle")})}));
    // The holder opens the first path, maps the second and only then runs the rest of its
    // arguments, so both old files are in use during the whole installation. Its exit status is
    // that of pkgunpack.
    Sandbox::Result result = sandbox->run({HOLDER_BIN, "/tmp/root/bin/held", "/tmp/root/lib/mapped.so",
                                           PKGUNPACK_BIN, "-r", "/tmp/root", "/tmp/new.tpk"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(readFile(at("bin/held")), "new held");
    EXPECT_EQ(readFile(at("lib/mapped.so")), "new mapped");
    // The saved files are compared by contents because the rest of their names is not fixed. A
    // multiset would also reveal a file saved twice; "old idle" must not appear, since nothing
    // held that file.
    std::multiset<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox->host("/tmp")))
        if (entry.path().filename().string().rfind("inst", 0) == 0)
            kept.insert(readFile(entry.path().string()));
    EXPECT_EQ(kept, (std::multiset<std::string>{"old held", "old mapped"}));
}

// Each hostile package, into a fresh root next to a sentinel directory:
// nothing outside the root differs afterwards, and the legitimate entries
// are there.
TEST_F(Pkgunpack, HostilePackagesStayInsideTheRoot)
{
    mkdir(sandbox->host("/tmp/sentinel").c_str(), 0755);
    writeFile(sandbox->host("/tmp/sentinel/passwd"), "sentinel");
    writeFile(sandbox->host("/tmp/sentinel/x"), "sentinel x");

    auto entries = [](std::vector<Entry> list) { return entryBytes(list); };
    // Links are resolved as if the installation root were "/". With etc pointing to "/" or
    // "../../..", etc/passwd lands as passwd in the root itself. "../sentinel" leads to a sentinel
    // inside the root, which does not exist, so that file cannot be created. An entry named like a
    // planted link replaces the link, not what it points to.
    struct Case {
        const char* title;
        std::string raw;
        std::vector<std::pair<std::string, std::string>> planted;   // links in the root before
        std::vector<std::pair<std::string, std::string>> installed; // name, contents
    } cases[] = {
        {"dot-dot", entries({file("../x", "bad"), file("ok1", "1")}), {}, {{"ok1", "1"}}},
        {"absolute", entries({file("/tmp/sentinel/x", "bad"), file("ok2", "2")}), {}, {{"ok2", "2"}}},
        {"inner dot-dot", entries({directory("a"), file("a/../../x", "bad"), file("a/ok", "3")}), {}, {{"a/ok", "3"}}},
        {"double slash", entries({directory("a"), file("a//b", "bad"), file("ok4", "4")}), {}, {{"ok4", "4"}}},
        {"dot", entries({file("./a", "bad"), file("ok5", "5")}), {}, {{"ok5", "5"}}},
        {"line break", entries({file("evil\nvar/pdb/x", "bad"), file("ok6", "6")}), {}, {{"ok6", "6"}}},
        {"300 bytes", entries({file(std::string(300, 'n'), "bad"), file("ok7", "7")}), {}, {{"ok7", "7"}}},
        {"link to /", entries({symbolicLink("etc", "/"), file("etc/passwd", "root's")}), {}, {{"passwd", "root's"}}},
        {"link up", entries({symbolicLink("etc", "../../.."), file("etc/passwd", "root's")}), {},
         {{"passwd", "root's"}}},
        {"link up into sentinel", entries({symbolicLink("s", "../sentinel"), file("s/passwd", "bad"), file("ok8", "8")}),
         {}, {{"ok8", "8"}}},
        {"planted links",
         entries({file("out/passwd", "bad"), file("rel/x", "bad"), file("out", "replaced link"), file("ok9", "9")}),
         {{"out", "/tmp/sentinel"}, {"rel", "../sentinel"}},
         {{"out", "replaced link"}, {"ok9", "9"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case needs its own root: the packages share one name, and a second installation
        // into the same root would be refused.
        std::string root = "/tmp/r" + std::to_string(n++);
        mkdir(sandbox->host(root).c_str(), 0755);
        for (const auto& [name, target] : c.planted)
            ASSERT_EQ(symlink(target.c_str(), sandbox->host(root + "/" + name).c_str()), 0);
        // Drops the leading "/tmp/", so "/tmp/r3" becomes "r3": the one name the snapshots leave
        // out, as the installation is meant to change it.
        std::set<std::string> except = {root.substr(5)};
        std::set<std::string> before = sandbox->outsideSnapshot(except);
        Sandbox::Result result = sandbox->pkgunpack({"-r", root, "-"}, packageWithRawEntries(c.raw));
        // A refused entry is only a warning; the run goes on and succeeds.
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(sandbox->outsideSnapshot(except), before);
        for (const auto& [name, contents] : c.installed)
            EXPECT_EQ(readFile(sandbox->host(root + "/" + name)), contents) << name;
    }
    // The console is not emptied between the cases, so one search at the end finds the warnings of
    // all of them. The line break in a name is logged as "?" and cannot start a line of its own.
    std::string log = sandbox->consoleLog();
    for (const char* warning : {"unsafe name ../x - ignoring", "unsafe name /tmp/sentinel/x - ignoring",
                                "unsafe name a/../../x - ignoring", "unsafe name a//b - ignoring",
                                "unsafe name ./a - ignoring", "unsafe name evil?var/pdb/x - ignoring",
                                "couldn't create file s/passwd - ignoring",
                                "couldn't create file out/passwd - ignoring",
                                "couldn't create file rel/x - ignoring"})
        EXPECT_NE(log.find(std::string("installation warning: ") + warning + "\n"), std::string::npos) << warning;
}

// A package whose stream fails puts nothing in place: its record of
// unfinished work stays (once it was begun), and the whole stream run
// again installs it.
TEST_F(Pkgunpack, DamagedStreamsPutNothingInPlace)
{
    // The big entry hardly shrinks when compressed, so a cut 150000 bytes into the payload falls
    // inside it, after "first" has been read whole.
    std::vector<Entry> entries = {file("first", "kept"), file("big", incompressible(300000)), file("last", "z")};
    Stream good = build({package(entries)});
    size_t payload = good.compressedPayload[0];

    std::string wrongMagic = good.bytes;
    // The stream starts with the magic, so changing its first byte is enough.
    wrongMagic[0] ^= 0x55;
    std::string truncated = good.bytes.substr(0, payload + 150000);
    std::string badHeader = good.bytes;
    // The first two bytes of a zlib stream, read as a big-endian number, must be a multiple of 31.
    // Flipping this bit changes the number by 256, which leaves a remainder of 8 or 23, so the
    // check fails at once.
    badHeader[payload] ^= 0x01;
    // The entries are the last section that build writes, so the end of the whole stream is the
    // end of the compressed data, where zlib keeps its checksum.
    std::string badChecksum = good.bytes;
    badChecksum[good.bytes.size() - 1] ^= 0xFF;   // the zlib stream's last byte
    Entry cut = file("cut", "short");
    cut.declaredSize = 100;
    std::string cutEntry = stream({package({file("first", "kept"), cut})});

    // Only the wrong magic has begun as false: it is noticed before the package name is known, so
    // there is no directory to keep a record in.
    struct Case {
        const char* title;
        std::string bytes;
        const char* message;
        bool begun;   // the record of unfinished work was written
    } cases[] = {
        {"wrong magic", wrongMagic, "bad package -: wrong magic\n", false},
        {"truncated", truncated, "bad package -: read error\n", true},
        {"damaged header", badHeader, "installation failed: decompression error: incorrect header check\n", true},
        // The check fails as the last bytes of big are read.
        {"damaged check", badChecksum, "installation failed: decompression error: incorrect data check\n", true},
        {"entry past the data", cutEntry, "bad package -: BadFile\n", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string root = "/tmp/d" + std::to_string(n++);
        mkdir(sandbox->host(root).c_str(), 0755);
        writeFile(sandbox->host("/dev/tty9"), "");
        Sandbox::Result result = sandbox->pkgunpack({"-r", root, "-"}, c.bytes);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, endSequence + c.message);
        std::string log = sandbox->consoleLog();
        // Compares the end of the log, as the lines before the message differ between the cases.
        EXPECT_EQ(log.substr(log.size() - strlen(c.message)), c.message);
        EXPECT_EQ(log.find("was successful"), std::string::npos);
        // Nothing but the database directory may be there, not even "first", which most of these
        // streams deliver undamaged.
        EXPECT_EQ(listDirectory(sandbox->host(root)), std::vector<std::string>{"var"});
        if (c.begun)
            EXPECT_EQ(listDirectory(sandbox->host(root + "/var/pdb/base")), std::vector<std::string>{"pending"});
        else
            EXPECT_FALSE(exists(sandbox->host(root + "/var/pdb/base")));

        // Runs in the same root as the failed attempt: a record holding only "pending" must not
        // count as an installed package. Afterwards "pending" is gone and the usual three files
        // have taken its place.
        result = sandbox->pkgunpack({"-r", root, "-"}, good.bytes);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(readFile(sandbox->host(root + "/first")), "kept");
        EXPECT_EQ(readFile(sandbox->host(root + "/var/pdb/base/files")), "first\nbig\nlast\n");
        EXPECT_EQ(listDirectory(sandbox->host(root + "/var/pdb/base")),
                  (std::vector<std::string>{"deps", "files", "version"}));
    }
}

// Later packages of a stream are not read after a failure; earlier ones
// stay installed and recorded.
TEST_F(Pkgunpack, AFailingSecondPackage)
{
    // It has the same name as the first package, base, and is refused for that. The third has a
    // name of its own, so its absence shows that reading stopped.
    Package second = package({file("second", "2")});
    Sandbox::Result result = install(stream({package({file("first", "1")}), second, package({file("third", "3")}, "third")}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, endSequence + "installation failed: package base is already installed\n");
    // The first package is logged as successful before the second is looked at; its success does
    // not depend on the rest of the stream.
    EXPECT_EQ(sandbox->consoleLog(),
              notChecked + "installing base-2.5.11...\ninstallation of base-2.5.11 was successful\n"
              "installation failed: package base is already installed\n");
    EXPECT_EQ(readFile(at("first")), "1");
    EXPECT_FALSE(exists(at("second")));
    EXPECT_FALSE(exists(at("third")));
}

// The oninstall script runs after the files, inside the root; a root
// without a shell makes it fail.
TEST_F(Pkgunpack, AFailingOninstallScript)
{
    Package withScript = package({file("installed", "yes")});
    withScript.oninstall = "touch /ran\n";
    Sandbox::Result result = install(stream({withScript}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, endSequence + "installation failed: installation script failed\n");
    // The script is first written into the package's database directory and then started. The
    // success line is missing, although the files are in place.
    EXPECT_EQ(sandbox->consoleLog(),
              notChecked + "installing base-2.5.11...\n"
              "creating file /tmp/root/var/pdb/base/oninstall\n"
              "starting oninstall\n"
              "installation failed: installation script failed\n");
    // A failing script does not take the installed files away again.
    EXPECT_EQ(readFile(at("installed")), "yes");
    EXPECT_FALSE(exists(at("ran")));
}

} // namespace
