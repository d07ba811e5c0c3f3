/*
 * Runs whole package streams through the installer against a scratch root and checks what lands on
 * disk, in the files list and in the log, output and error texts. A test prepares the root and the
 * context, builds entries and hands them to the fixture, which writes the stream to a file, reads
 * it back through the section reader and the decompressor, and then performs the commit steps in
 * order. Sets of names in the context (old, installed, in use) steer the collision cases, and
 * several tests check what remains in them. A sentinel directory beside the root shows writes that
 * leave it.
 */
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>
#include <pkgstream/pkgstream.h>

#include "context.h"
#include "database.h"
#include "file_installer.h"
#include "upgrade.h"
#include "test_support/files.h"
#include "test_support/memory_file.h"
#include "test_support/package_streams.h"
#include "test_support/temp_dir.h"

namespace {

using namespace package_streams;
using namespace test_support;

int syncCount = 0;
void countSync(int)
{
    syncCount++;
}

// Installs one package's entries into a root under a test directory, the
// way the driver does: files list in var/pdb/base, then the directory
// times, the staged list put in place and the removal entries' targets
// removed.
class Install : public ::testing::Test {
protected:
    // Stands first because the paths below are built from it, and members are initialised in
    // declaration order.
    TempDir base{TEST_WORK_DIR};
    std::string rootPath = base / "root";
    std::string temporary = base / "tmp";
    std::string sentinel = base / "sentinel";
    std::unique_ptr<InstallContext> context;
    std::string log, out, err;

    void SetUp() override
    {
        // Parents come before children, since mkdir makes one level. Results go unchecked, which
        // lets a test call SetUp again while some of these directories still stand.
        for (const std::string& directory : {rootPath, temporary, sentinel, rootPath + "/var",
                                            rootPath + "/var/pdb", rootPath + "/var/pdb/base"})
            mkdir(directory.c_str(), 0755);
        writeFile(sentinel + "/keep", "sentinel");
        context = std::make_unique<InstallContext>(rootPath.c_str());
        strcpy(context->name, "base");
        syncCount = 0;
    }

    std::string at(const std::string& name) const { return rootPath + "/" + name; }

    void install(const std::vector<Entry>& entries) { installStream(stream({package(entries)})); }
    void installRaw(const std::string& raw) { installStream(packageWithRawEntries(raw)); }

    void installStream(const std::string& bytes)
    {
        writeFile(base / "stream", bytes);
        installWrittenStream();
    }

    // Apart from installStream so that a test can write the stream first and then change the
    // process limits. The assertions return from this function alone: after a failure here the
    // test body goes on.
    void installWrittenStream()
    {
        std::string path = base / "stream";
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::unique_ptr<FILE, int (*)(FILE*)> closer(file, fclose);
        Reader reader(file, 0xBAD0F11E);
        // Sections are read in stream order, 1 and then 4. The decompressor draws on the reader
        // while it stands on section 4, so it is built after the second step.
        reader.accept(1);
        reader.accept(4);
        reader.next();
        ASSERT_EQ(reader.sectionType(), 1u);
        reader.next();
        ASSERT_EQ(reader.sectionType(), 4u);
        Decompressor source(reader);
        MemoryFile logFile, outFile, errFile;
        // No frame is drawn here, so the bar stays silent and out holds the installer's own
        // messages alone.
        ProgressBar bar(70, 110, outFile.file());
        FileInstaller installer(*context, bar, {logFile.file(), outFile.file(), errFile.file()},
                                temporary.c_str(), countSync);
        installer.installEntries(source);
        // Waits until the entries are made, because creating a file in a directory changes that
        // directory's modification time. When installEntries throws, this and the later steps are
        // skipped, so no new list replaces the old one.
        context->directories.apply(context->root);
        // The commit's share: the staged list in place, the removals done.
        MetaDirectory(context->root, "base").replace("files");
        removeEntries(*context, context->root, rootPath.c_str(), installer.removals(), temporary.c_str());
        log = logFile.text();
        out = outFile.text();
        err = errFile.text();
    }

    std::string filesList() { return readFile(at("var/pdb/base/files")); }

    void expectSentinelIntact()
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(sentinel))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"keep"});
        EXPECT_EQ(readFile(sentinel + "/keep"), "sentinel");
        std::set<std::string> top;
        for (const auto& entry : std::filesystem::directory_iterator(base.path()))
            top.insert(entry.path().filename().string());
        EXPECT_EQ(top, (std::set<std::string>{"root", "tmp", "sentinel", "stream"}));
    }
};

TEST_F(Install, FreshRootDirectoryAndFileInOrder)
{
    Entry bin = directory("bin", 0755);
    bin.time = 900000000;
    Entry basename = file("bin/basename", "#!/bin/sh\n", 0755);
    basename.time = 950000000;
    install({bin, basename});
    EXPECT_EQ(lstatOf(at("bin")).st_mtime, 900000000);   // set again after its contents
    EXPECT_EQ(lstatOf(at("bin/basename")).st_mtime, 950000000);
    EXPECT_EQ(lstatOf(at("bin/basename")).st_atime, 950000000);
    EXPECT_EQ(filesList(), "bin\nbin/basename\n");
    EXPECT_EQ(readFile(at("bin/basename")), "#!/bin/sh\n");
    EXPECT_TRUE(context->directories.elements().empty());
    EXPECT_EQ(log, "");
    EXPECT_EQ(out, "");
    EXPECT_EQ(syncCount, 1);
}

// The files list is a database file like the version and deps files: it
// is replaced whole, never written through what stands at its name (a
// link there is replaced, its target left as it was), and a new list is
// made with its exact mode.
TEST_F(Install, FilesListIsReplacedWhole)
{
    writeFile(at("var/pdb/base/files.keep"), "old list\n");
    // Taken relative to the root, the absolute target means files.keep. Writing through the link
    // would change the old list, which the next check would show.
    ASSERT_EQ(symlink("/var/pdb/base/files.keep", at("var/pdb/base/files").c_str()), 0);
    install({file("a", "x")});
    EXPECT_EQ(readFile(at("var/pdb/base/files.keep")), "old list\n");
    EXPECT_EQ(filesList(), "a\n");
    unlink(at("var/pdb/base/files").c_str());
    install({file("b", "y")});
    EXPECT_EQ(filesList(), "b\n");
    EXPECT_EQ(lstatOf(at("var/pdb/base/files")).st_mode, 0100666u);
}

TEST_F(Install, EveryKindWithItsMode)
{
    install({
        directory("setgid", 02750),
        directory("sticky", 01777),
        file("setuid", "program", 04755),
        file("empty", "", 0600),
        symbolicLink("link", "setuid"),
        fifo("pipe", 0640),
    });
    // st_mode carries the file type above the permission bits: a directory with 02750 reads back
    // as 042750, a regular file with 04755 as 0104755. A chown can clear setuid and setgid, so a
    // mode set before the owner could fail here.
    struct Case {
        const char* name;
        mode_t mode;
    } cases[] = {
        {"setgid", 042750}, {"sticky", 041777}, {"setuid", 0104755},
        {"empty", 0100600}, {"pipe", 010640},
    };
    for (const Case& c : cases) {
        struct stat st = lstatOf(at(c.name));
        EXPECT_EQ(st.st_mode, c.mode) << c.name;
        EXPECT_EQ(st.st_mtime, entryTime) << c.name;
    }
    EXPECT_TRUE(S_ISLNK(lstatOf(at("link")).st_mode));
    EXPECT_EQ(std::filesystem::read_symlink(at("link")).string(), "setuid");
    EXPECT_EQ(lstatOf(at("empty")).st_size, 0);
    EXPECT_EQ(filesList(), "setgid\nsticky\nsetuid\nempty\nlink\npipe\n");
}

// It stays in the files list only when the installed copy of the package
// owned it: a directory shared with others is not this package's.
TEST_F(Install, AnExistingDirectoryTakesOwnerAndModeButKeepsItsTime)
{
    for (bool owned : {true, false}) {
        SCOPED_TRACE(owned ? "owned" : "not owned");
        // Rebuilds the root that the previous pass removed, with a fresh context; in the first
        // pass it just repeats the fixture's own call.
        SetUp();
        mkdir(at("etc").c_str(), 0755);
        struct timespec times[2] = {{500, 0}, {500, 0}};
        utimensat(AT_FDCWD, at("etc").c_str(), times, 0);
        if (owned)
            context->oldFiles.insert("etc");
        install({directory("etc", 0700)});
        struct stat st = lstatOf(at("etc"));
        EXPECT_EQ(st.st_mode, 040700u);
        EXPECT_EQ(st.st_mtime, 500);
        EXPECT_EQ(filesList(), owned ? "etc\n" : "");
        // An entry takes its name out of oldFiles when it is handled; names left there count as
        // stale.
        EXPECT_FALSE(context->oldFiles.contains("etc"));
        std::filesystem::remove_all(rootPath);
    }
}

TEST_F(Install, AFileWhereADirectoryStands)
{
    mkdir(at("etc").c_str(), 0755);
    writeFile(at("etc/inside"), "kept");
    context->oldFiles.insert("etc");
    // The refused entry's data still has to be read past, or the next head would be taken from the
    // middle of it; next arriving intact proves that.
    install({file("etc", "would replace"), file("next", "intact")});
    EXPECT_EQ(out, "warning: directory replacment with file is not implemented yet\n");
    EXPECT_EQ(log, "installation warning: couldn't make file etc directory with the same name exists\n");
    EXPECT_EQ(readFile(at("etc/inside")), "kept");
    EXPECT_EQ(readFile(at("next")), "intact");
    EXPECT_EQ(filesList(), "next\n");
    EXPECT_TRUE(context->oldFiles.contains("etc"));   // refused: stays for the stale-file step
}

// Who owns an existing file decides: the installed copy of this package
// (no warning), another package (kept), nobody (overwritten). --dumb
// replaces without a word.
TEST_F(Install, ExistingFilesByOwner)
{
    struct Case {
        const char* owner;
        bool dumb;
        const char* warning;
        bool replaced;
    } cases[] = {
        {"this", false, "", true},
        {"other", false, "installation warning: file f collides with some other package one\n", false},
        {"nobody", false, "installation warning: file f got overwritten\n", true},
        {"other", true, "", true},
        {"nobody", true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + (c.dumb ? " dumb" : ""));
        SetUp();
        writeFile(at("f"), "old");
        context->dumb = c.dumb;
        // Ownership is told by two sets: oldFiles holds names of the installed copy of this
        // package, installedFiles those of other packages. A name in neither belongs to nobody.
        if (std::string(c.owner) == "this")
            context->oldFiles.insert("f");
        if (std::string(c.owner) == "other")
            context->installedFiles.insert("f");
        install({file("f", "new"), file("g", "next")});
        EXPECT_EQ(log, c.warning);
        EXPECT_EQ(readFile(at("f")), c.replaced ? "new" : "old");
        EXPECT_EQ(readFile(at("g")), "next");
        EXPECT_FALSE(context->oldFiles.contains("f"));
        if (!c.dumb) {
            EXPECT_EQ(filesList(), c.replaced ? "f\ng\n" : "g\n");
        }
        std::filesystem::remove_all(rootPath);
    }
}

TEST_F(Install, UnchangedEntriesArePassedOver)
{
    context->installedVersion = version2511;
    context->installedBuild = build1;
    for (const char* name : {"same", "older", "gone", "newer", "stale"})
        context->oldFiles.insert(name);
    writeFile(at("same"), "on disk");
    writeFile(at("newer"), "on disk");
    Entry same = file("same", "package");
    Entry older = file("older", "package");
    // Version decides before build: one version lower is older even with a build 100 higher.
    older.version = version2511 - 1;
    older.build = build1 + 100;
    Entry gone = file("gone", "package");      // deleted from the disk: not made again
    Entry newer = file("newer", "package");
    newer.build = build1 + 1;
    install({same, older, gone, newer});
    EXPECT_EQ(out, "skipping same\nskipping older\nskipping gone\n");
    EXPECT_EQ(readFile(at("same")), "on disk");
    EXPECT_FALSE(exists(at("older")));
    EXPECT_FALSE(exists(at("gone")));
    EXPECT_EQ(readFile(at("newer")), "package");
    // Skipped entries are still the package's own, the one deleted from
    // the disk as well: the list holds them in stream order.
    EXPECT_EQ(filesList(), "same\nolder\ngone\nnewer\n");
    EXPECT_EQ(log, "");   // newer was the installed copy's own
    // Five names went in and four had an entry, skipped or installed; stale had none and is what
    // remains.
    EXPECT_EQ(context->oldFiles.size(), 1u);
    EXPECT_TRUE(context->oldFiles.contains("stale"));
}

TEST_F(Install, RemovalEntries)
{
    writeFile(at("obsolete"), "old");
    context->oldFiles.insert("obsolete");
    Entry withData = removal("carrying");
    withData.data = "data of a removal entry";
    install({removal("obsolete"), removal("absent"), withData, file("next", "intact")});
    EXPECT_FALSE(exists(at("obsolete")));
    EXPECT_FALSE(exists(at("carrying")));
    EXPECT_EQ(readFile(at("next")), "intact");
    EXPECT_EQ(filesList(), "next\n");
    EXPECT_FALSE(context->oldFiles.contains("obsolete"));
}

// Entries that cannot be installed are passed over whole: the next entry
// is read from its own head.
TEST_F(Install, EntriesThatAreNotInstalled)
{
    writeFile(at("sock"), "stood here");
    Entry socket = entry(0140755, "sock", "socket data");
    Entry shortNode = blockDevice("dev/hda1", 3, 1);
    // Device entries need data of one exact length: cutting it to 3 bytes and adding one byte both
    // bring the invalid node warning. Neither node is made, so the test needs no right to create
    // devices.
    shortNode.data.resize(3);
    Entry longNode = charDevice("dev/tty1", 4, 1);
    longNode.data += "x";
    Entry directoryWithData = directory("d");
    directoryWithData.data = "directory data";
    context->installedFiles.insert("sock");
    context->dumb = true;   // no collision rule: the existing file goes
    install({directory("dev"), socket, file("a", "1"), shortNode, file("b", "2"), longNode,
             file("c", "3"), directoryWithData, file("d/e", "4")});
    EXPECT_EQ(log,
              "installation warning: unknown type for sock - ignoring\n"
              "installation warning: invalid char, block node dev/hda1 - ignoring\n"
              "installation warning: invalid char, block node dev/tty1 - ignoring\n");
    // The old file is gone although the entry itself was ignored: clearing the name does not
    // depend on the type being known.
    EXPECT_FALSE(exists(at("sock")));
    EXPECT_FALSE(exists(at("dev/hda1")));
    EXPECT_FALSE(exists(at("dev/tty1")));
    EXPECT_EQ(readFile(at("a")), "1");
    EXPECT_EQ(readFile(at("b")), "2");
    EXPECT_EQ(readFile(at("c")), "3");
    EXPECT_EQ(readFile(at("d/e")), "4");
}

TEST_F(Install, FailuresToCreate)
{
    mkdir(at("full").c_str(), 0755);
    writeFile(at("plain"), "a file, not a directory");
    context->oldFiles.insert("plain");
    // A missing parent is not made on the way, and a regular file cannot act as one. Each failure
    // gives one warning that names the kind, leaves the entry out of the list and lets the next go
    // on.
    install({file("missing/f", "x"), directory("missing/d"), fifo("plain/p"), file("ok", "y")});
    EXPECT_EQ(log,
              "installation warning: couldn't create file missing/f - ignoring\n"
              "installation warning: couldn't create directory missing/d - ignoring\n"
              "installation warning: couldn't create fifo node plain/p - ignoring\n");
    EXPECT_EQ(readFile(at("ok")), "y");
    EXPECT_EQ(filesList(), "ok\n");
}

TEST_F(Install, AWriteThatFailsRemovesTheFile)
{
    // Written before the limit is lowered: with 100000 incompressible bytes inside, the stream
    // file itself would exceed 65536.
    writeFile(base / "stream", stream({package({file("big", incompressible(100000)), file("next", "intact")})}));
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit goes down, so the process may raise it again without privileges.
    small.rlim_cur = 65536;
    // Unless ignored, SIGXFSZ would end the test process; ignored, the write past 65536 bytes
    // fails with EFBIG, the "File too large" in the error text.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    installWrittenStream();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(err, at("big") + ": File too large\n");
    EXPECT_EQ(log, "installation warning: error occured while writing to file big - skipping\n");
    EXPECT_FALSE(exists(at("big")));
    EXPECT_EQ(readFile(at("next")), "intact");
    EXPECT_EQ(filesList(), "next\n");
}

TEST_F(Install, AFileInUseKeepsItsOldContentsUnderASecondName)
{
    writeFile(at("prog"), "old program");
    writeFile(at("idle"), "old idle");
    context->oldFiles.insert("prog");
    context->oldFiles.insert("idle");
    // filesInUse holds full paths with the root in front, unlike oldFiles, which holds names
    // relative to it.
    context->filesInUse.insert(at("prog"));
    install({file("prog", "new program"), file("idle", "new idle")});
    EXPECT_EQ(readFile(at("prog")), "new program");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(0, 4), "inst");
    EXPECT_EQ(readFile(temporary + "/" + names[0]), "old program");
}

// After every 2 MiB of compressed input, tested after installed entries,
// and once at the end.
TEST_F(Install, SyncsByCompressedInput)
{
    // Four files of 1.5 MiB that hardly compress. After the second about 3 MiB have been read,
    // past 2, so there is a sync; after the third 1.5 MiB since then, none; after the fourth 3 MiB
    // again, a sync; the end makes three. Counting starts anew at each sync: fixed marks at 2, 4
    // and 6 MiB would give one more.
    std::vector<Entry> entries;
    for (int i = 0; i < 4; i++)
        entries.push_back(file("f" + std::to_string(i), incompressible(1536 * 1024, unsigned(i + 1))));
    install(entries);
    EXPECT_EQ(syncCount, 3);
    install({});
    EXPECT_EQ(syncCount, 4);
}

TEST_F(Install, TheFilesListMustBeWritable)
{
    rmdir(at("var/pdb/base").c_str());
    EXPECT_THROW(install({file("a", "1")}), InstallError);
    try {
        install({file("a", "1")});
    } catch (const InstallError& error) {
        EXPECT_STREQ(error.what(), "couldn't update files list");
    }
    EXPECT_FALSE(exists(at("a")));
    context->dumb = true;
    install({file("a", "1")});
    EXPECT_EQ(readFile(at("a")), "1");
    EXPECT_FALSE(exists(at("var/pdb/base")));
}

TEST_F(Install, HostileNamesAreRefused)
{
    std::string raw;
    // These are refused for parent steps, a leading slash, empty or dot components, an empty name,
    // a line break, more than 255 bytes, or a NUL inside. The last needs an explicit length of 10,
    // as a plain literal would stop at the NUL.
    const std::string names[] = {
        "../x", "/x", "a/../../x", "a//b", "./a", "a/", "", "line\nbreak", std::string(300, 'n'),
        std::string("nul\0inside", 10),
    };
    for (const std::string& name : names)
        raw += entryBytes({file(name, "hostile data")});
    raw += entryBytes({directory("a"), file("a/b", "legitimate")});
    installRaw(raw);
    std::string expected;
    // Warnings stay on one line and fit the name buffer: a line break is shown as ?, 300 bytes are
    // cut to 255, and the name with a NUL ends before it.
    for (const char* shown : {"../x", "/x", "a/../../x", "a//b", "./a", "a/", "", "line?break"})
        expected += std::string("installation warning: unsafe name ") + shown + " - ignoring\n";
    expected += "installation warning: unsafe name " + std::string(255, 'n') + " - ignoring\n";
    expected += "installation warning: unsafe name nul - ignoring\n";
    EXPECT_EQ(log, expected);
    EXPECT_EQ(readFile(at("a/b")), "legitimate");
    EXPECT_EQ(filesList(), "a\na/b\n");
    EXPECT_FALSE(exists(base / "x"));
    expectSentinelIntact();
}

TEST_F(Install, LinksCannotLeadOutOfTheRoot)
{
    // On the host this link leads to the sentinel. Resolved beneath the root, its absolute target
    // names nothing there, so out/f cannot be created and gets the one warning.
    ASSERT_EQ(symlink(sentinel.c_str(), at("out").c_str()), 0);   // already in the root
    ASSERT_EQ(symlink((sentinel + "/keep").c_str(), at("outfile").c_str()), 0);
    context->oldFiles.insert("outfile");
    // Link targets are resolved as if the root were /. etc points at the root itself, so
    // etc/passwd lands at passwd; the three steps up stop at the root, so up/x lands at x; dir/y
    // lands in var/pdb. outfile is itself the last part of its name and is replaced, not followed.
    install({
        symbolicLink("etc", "/"),
        file("etc/passwd", "root-relative"),
        symbolicLink("up", "../../.."),
        file("up/x", "also inside"),
        file("out/f", "would leave"),
        file("outfile", "replaces the link"),
        symbolicLink("dir", "/var/pdb"),
        file("dir/y", "inside"),
    });
    EXPECT_EQ(readFile(at("passwd")), "root-relative");
    EXPECT_EQ(readFile(at("x")), "also inside");
    EXPECT_EQ(readFile(at("var/pdb/y")), "inside");
    EXPECT_EQ(log, "installation warning: couldn't create file out/f - ignoring\n");
    EXPECT_TRUE(S_ISREG(lstatOf(at("outfile")).st_mode));
    EXPECT_EQ(readFile(at("outfile")), "replaces the link");
    expectSentinelIntact();
}

// Names and link targets fit 256-byte buffers. The root in front of a
// name is no limit: entries are reached through the root, and a long root
// must not turn a package's file into a stale one that the upgrade removes.
TEST_F(Install, LengthLimits)
{
    // For a root path of 40 bytes room is 214, and 40 + 1 + 214 is 255. A root path of 255 bytes
    // or more would wrap the unsigned result to a huge number, which the assertion stops.
    size_t room = 255 - rootPath.size() - 1;   // target path "ROOT/NAME" of 255
    ASSERT_LT(room, 255u);
    std::string fits(room, 'f');
    std::string past(room + 1, 'o');
    // Its directory needs an entry of its own, as parents are not made on the way. With one x
    // added the name has 256 bytes and is refused, and the warning, cut to 255, shows this very
    // string.
    std::string longest = std::string(200, 'd') + "/" + std::string(54, 'n');   // 255 bytes
    context->oldFiles.insert(past);
    install({file(fits, "fits"), file(past, "longer target"), directory(longest.substr(0, 200)),
             file(longest, "longest name"), file(longest + "x", "name too long"),
             symbolicLink("l255", std::string(255, 't')), symbolicLink("l256", std::string(256, 't')),
             file("next", "intact")});
    EXPECT_EQ(readFile(at(fits)), "fits");
    EXPECT_EQ(readFile(at(past)), "longer target");
    EXPECT_FALSE(context->oldFiles.contains(past));
    EXPECT_EQ(readFile(at(longest)), "longest name");
    EXPECT_EQ(std::filesystem::read_symlink(at("l255")).string(), std::string(255, 't'));
    EXPECT_FALSE(exists(at("l256")));
    EXPECT_EQ(readFile(at("next")), "intact");
    // The warning names what fits the name buffer.
    EXPECT_EQ(log, "installation warning: unsafe name " + longest + " - ignoring\n"
                   "installation warning: link target of l256 too long - ignoring\n");
}

// A zlib stream that ends before its end mark is a damaged package even
// where it breaks off between two entries: whole entries may be missing.
TEST_F(Install, CompressedDataCutShortBetweenEntries)
{
    std::string entries = entryBytes({file("first", "kept")});
    // Z_FINISH writes the end mark and checksum, Z_SYNC_FLUSH just what is pending. One deflate
    // call is enough while the result fits the 1024 bytes; larger entries would need a loop.
    auto compressed = [&](int flush, size_t cutTrailer) {
        z_stream z = {};
        deflateInit(&z, Z_DEFAULT_COMPRESSION);
        std::string out(1024, '\0');
        z.next_in = reinterpret_cast<Bytef*>(entries.data());
        z.avail_in = unsigned(entries.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = unsigned(out.size());
        deflate(&z, flush);
        // Size less the unused space is what deflate wrote. Cutting 4 bytes more drops the
        // Adler-32 checksum that closes a zlib stream, while the entry data stays complete.
        out.resize(out.size() - z.avail_out - cutTrailer);
        deflateEnd(&z);
        return out;
    };
    const struct {
        const char* what;
        std::string section;
        bool complete;
    } cases[] = {
        {"whole stream", compressed(Z_FINISH, 0), true},
        {"flushed, never ended", compressed(Z_SYNC_FLUSH, 0), false},
        {"checksum missing", compressed(Z_FINISH, 4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(at("first").c_str());
        Package made = package({});
        made.entries.reset();
        made.extraSections = {{4, c.section}};
        std::string error;
        try {
            installStream(stream({made}));
        } catch (const BadFile& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.complete ? "" : "BadFile");
        // A damaged package puts nothing in place.
        EXPECT_EQ(readFile(at("first")), c.complete ? "kept" : "<missing>");
    }
}

TEST_F(Install, RunningOutOfDataInsideAnEntry)
{
    Entry cut = file("cut", "short");
    // The head announces 1000 bytes and 5 follow, so the data ends inside the entry. The entry
    // named first is complete before that and still must not appear.
    cut.declaredSize = 1000;
    try {
        install({file("first", "kept"), cut});
        FAIL() << "no error";
    } catch (const BadFile& error) {
        EXPECT_STREQ(error.what(), "BadFile");
    }
    // Nothing of the package is in place, nothing staged is left.
    EXPECT_EQ(readFile(at("first")), "<missing>");
    EXPECT_EQ(readFile(at("var/pdb/base/files")), "<missing>");
    EXPECT_EQ(listDirectory(rootPath), (std::vector<std::string>{"var"}));
    EXPECT_EQ(listDirectory(at("var/pdb/base")), std::vector<std::string>{});
}

} // namespace
