/*
 * These tests run isSafeName on a table of names, then drive Root and its Places against real
 * directories and links on disk. A test opens a Root on a directory and asks locate() for a Place.
 * The directories before the last component are resolved inside the root, while the Place's
 * operations act on the last component itself. Most results are checked through the machine's own
 * paths, not through Root, so an escape would show. The fixture keeps a sentinel directory beside
 * the root, and tests that could reach it end by checking that it is unchanged.
 */
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "rootfs.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace test_support;

// A name passes when it is relative and each component is real: no empty, "." or ".." component,
// so "a//b" and "a/" fail, but "..c" and "..." are ordinary names. The pair of 255 and 256 bytes
// marks the length limit. Control bytes and 0x7F are refused, while bytes above 0x7F, as in the
// UTF-8 name, pass.
TEST(SafeName, Table)
{
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"bin", true},
        {"usr/lib/libz.so.1", true},
        {"a.b/..c/...", true},
        {".profile", true},
        {"caf\xC3\xA9", true},
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"..", false},
        {".", false},
        {"./a", false},
        {"a/./b", false},
        {"a//b", false},
        {"a/", false},
        {"x\ny", false},
        {"x\ry", false},
        {"tab\there", false},
        {"del\x7F", false},
        {"esc\x1b[2J", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSafeName(c.name.c_str()), c.safe) << c.name;
}

// Gives the full path of everything below the directory at any depth. The iterator does not
// descend through directory links by default, and the set makes comparison independent of the
// order in which entries are read.
std::set<std::string> listing(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        names.insert(entry.path().string());
    return names;
}

// A root with links that point above it, at "/" and at a directory outside
// it by its full path, next to a sentinel directory.
class RootFs : public ::testing::Test {
protected:
    // Must stay declared before the two paths, since members are initialised in declaration order
    // and both are built from it.
    TempDir base{TEST_WORK_DIR};
    std::string rootPath = base / "root";
    std::string sentinel = base / "sentinel";

    void SetUp() override
    {
        mkdir(rootPath.c_str(), 0755);
        mkdir(sentinel.c_str(), 0755);
        writeFile(sentinel + "/keep", "sentinel");
        // A relative target counts from the directory that holds the link, so on the machine this
        // one names the parent of base, one level above the sentinel.
        ASSERT_EQ(symlink("../..", (rootPath + "/up").c_str()), 0);
        ASSERT_EQ(symlink("/", (rootPath + "/abs").c_str()), 0);
        ASSERT_EQ(symlink(sentinel.c_str(), (rootPath + "/out").c_str()), 0);
        ASSERT_EQ(symlink((sentinel + "/keep").c_str(), (rootPath + "/outfile").c_str()), 0);
        mkdir((rootPath + "/dir").c_str(), 0755);
    }

    // Checks three things: no entry was added to or removed from the sentinel, its file has the
    // same text, and nothing new appeared beside the root. A test that makes a further entry in
    // base, as the one for linkInto does, cannot call this.
    void expectSentinelIntact()
    {
        EXPECT_EQ(listing(sentinel), std::set<std::string>{sentinel + "/keep"});
        EXPECT_EQ(readFile(sentinel + "/keep"), "sentinel");
        std::set<std::string> top;
        for (const auto& entry : std::filesystem::directory_iterator(base.path()))
            top.insert(entry.path().filename().string());
        EXPECT_EQ(top, (std::set<std::string>{"root", "sentinel"}));
    }
};

// Inside the root ".." stops at the top and "/" is the root itself, as after a chroot. So
// "up/up/y" climbs nowhere and creates "y" directly in the root, and "abs/dir/w" creates "dir/w".
TEST_F(RootFs, LinksMetOnTheWayResolveInsideTheRoot)
{
    Root root(rootPath.c_str());
    ASSERT_TRUE(root.isOpen());
    struct Case {
        const char* name;
        const char* landsAt;
    } cases[] = {
        {"up/x", "x"},
        {"up/up/y", "y"},
        {"abs/z", "z"},
        {"abs/dir/w", "dir/w"},
        {"dir/v", "dir/v"},
    };
    for (const Case& c : cases) {
        Root::Place place = root.locate(c.name);
        ASSERT_TRUE(place.found()) << c.name;
        EXPECT_TRUE(bool(place.createFile())) << c.name;
        EXPECT_TRUE(exists(rootPath + "/" + c.landsAt)) << c.name;
    }
    expectSentinelIntact();
}

// The target of "out" is looked up from the root, where no such directories exist, so the Place is
// not found. Each creating call on it must then fail instead of falling back to some other
// directory.
TEST_F(RootFs, AnAbsoluteLinkToTheOutsideLeadsNowhere)
{
    Root root(rootPath.c_str());
    Root::Place place = root.locate("out/new");
    EXPECT_FALSE(place.found());
    EXPECT_FALSE(place.createFile());
    EXPECT_FALSE(place.makeDirectory(0755));
    EXPECT_FALSE(place.makeSymlink("x"));
    struct stat st;
    EXPECT_FALSE(root.examineFollowing("out", st));
    EXPECT_FALSE(root.examineFollowing("outfile", st));
    // "up" can be followed, because its ".." components end at the root, which is a directory.
    ASSERT_TRUE(root.examineFollowing("up", st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    expectSentinelIntact();
}

// The last component is acted on itself: a link there is examined,
// replaced or refused, never followed.
TEST_F(RootFs, LinksAtTheLastComponentAreNotFollowed)
{
    Root root(rootPath.c_str());
    Root::Place link = root.locate("outfile");
    struct stat before;
    // Taken through stat on the target's own path before the link is touched, to be compared with
    // the same call afterwards.
    ASSERT_EQ(stat((sentinel + "/keep").c_str(), &before), 0);
    struct stat st;
    ASSERT_TRUE(link.examine(st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(link.createFile());
    // errno has to be read before the next operation can change it. EEXIST shows that the link
    // itself counted as the existing entry.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(link.openDirectory());
    EXPECT_FALSE(root.locate("out").openDirectory());
    EXPECT_FALSE(link.setMode(0777));
    // Times can be set on the link itself, unlike the mode, which is refused above. The second
    // examine sees 12345 on the link, and the stat after it shows the target's time and mode as
    // before.
    ASSERT_TRUE(link.setTimes(12345));
    ASSERT_TRUE(link.examine(st));
    EXPECT_EQ(st.st_mtime, 12345);
    struct stat kept;
    ASSERT_EQ(stat((sentinel + "/keep").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mtime, before.st_mtime);
    EXPECT_EQ(kept.st_mode, before.st_mode);
    EXPECT_TRUE(link.remove());
    EXPECT_FALSE(exists(rootPath + "/outfile"));
    EXPECT_TRUE(root.locate("out").remove());
    expectSentinelIntact();
}

TEST_F(RootFs, CreatesEveryKindAndSetsModeAndTimes)
{
    Root root(rootPath.c_str());
    ASSERT_TRUE(root.locate("d").makeDirectory(0750));
    ASSERT_TRUE(root.locate("d/f").createFile());
    ASSERT_TRUE(root.locate("d/l").makeSymlink("f"));
    ASSERT_TRUE(root.locate("d/p").makeFifo(0640));
    Root::Place file = root.locate("d/f");
    // The set-user-ID bit must survive along with the permissions. lstat reports the file type in
    // the same number, so 0100000 for a regular file and 04711 give the 0104711 expected below.
    ASSERT_TRUE(file.setMode(04711));
    ASSERT_TRUE(file.setTimes(1000000000));
    struct stat st;
    ASSERT_EQ(lstat((rootPath + "/d/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, 0104711u);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(st.st_atime, 1000000000);
    ASSERT_EQ(lstat((rootPath + "/d/p").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, 010640u);
    ASSERT_EQ(lstat((rootPath + "/d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, 040750u);
    // readlink writes no terminating zero. The zeroed array with one byte held back makes the
    // result a proper string, and the expected 1 is the length of "f".
    char target[16] = {};
    ASSERT_EQ(readlink((rootPath + "/d/l").c_str(), target, sizeof target - 1), 1);
    EXPECT_STREQ(target, "f");
    // The directory still has entries, so removeDirectory must fail, and remove must refuse a
    // directory. Only after the three entries are gone does removeDirectory succeed.
    EXPECT_FALSE(root.locate("d").removeDirectory());
    EXPECT_FALSE(root.locate("d").remove());
    ASSERT_TRUE(root.locate("d/f").remove());
    ASSERT_TRUE(root.locate("d/l").remove());
    ASSERT_TRUE(root.locate("d/p").remove());
    EXPECT_TRUE(root.locate("d").removeDirectory());
}

// Whole paths opened through the root follow links as the installed
// system would, and never leave it: "outfile" names the sentinel's file by
// its full path, which inside the root is a file that does not exist.
TEST_F(RootFs, OpenFollowsLinksOnlyInsideTheRoot)
{
    Root root(rootPath.c_str());
    writeFile(rootPath + "/list", "old contents\n");
    ASSERT_EQ(symlink("/list", (rootPath + "/dir/list").c_str()), 0);
    {
        // Both "up" and "abs" lead back to the root, then "dir/list" is a link to "/list", which
        // is the root's own list. O_TRUNC matters for the check below: without it the tail of the
        // longer old text would remain after the 4 new bytes.
        UniqueFd fd = root.open("up/up/abs/dir/list", O_WRONLY | O_TRUNC);
        ASSERT_TRUE(fd);
        ASSERT_EQ(write(fd.get(), "new\n", 4), 4);
    }
    EXPECT_EQ(readFile(rootPath + "/list"), "new\n");
    EXPECT_FALSE(root.open("outfile", O_WRONLY | O_TRUNC));
    EXPECT_EQ(errno, ENOENT);
    UniqueFd created = root.open("out/keep", O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_FALSE(created);   // "out" is the sentinel's full path: no such directory inside
    expectSentinelIntact();
}

// A Place needs a last component that can be an entry of its parent directory. found() speaks of
// that parent and not of the entry: "dir/x" and "x" are found though neither exists, while
// "missing/x" is not.
TEST_F(RootFs, LastComponentsThatNameNoEntryAreNotFound)
{
    Root root(rootPath.c_str());
    for (const char* name : {"", ".", "..", "dir/..", "dir/.", "dir/"})
        EXPECT_FALSE(root.locate(name).found()) << name;
    EXPECT_FALSE(root.locate("missing/x").found());
    EXPECT_TRUE(root.locate("dir/x").found());
    EXPECT_TRUE(root.locate("x").found());
}

TEST_F(RootFs, SecondNamesAreFreshAndKeepTheContents)
{
    Root root(rootPath.c_str());
    std::string temporary = base / "tmp";
    mkdir(temporary.c_str(), 0755);
    writeFile(rootPath + "/busy", "old program");
    // The same prefix is used three times, so each call has to pick a name that is still free. The
    // expected 10 characters are the 4 of "inst" and 6 more.
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(root.locate("busy").linkInto(temporary.c_str(), "inst"));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
        std::string name = entry.path().filename().string();
        EXPECT_EQ(name.substr(0, 4), "inst");
        EXPECT_EQ(name.size(), 10u);
        EXPECT_EQ(readFile(entry.path().string()), "old program");
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_FALSE(root.locate("busy").linkInto((base / "missing").c_str(), "inst"));
}

// With no directory behind the Root, even "x", which has no parent component to look up, is not
// found. The last two checks make sure that the failed calls created neither the root nor an entry
// beside it.
TEST(RootMissing, EveryOperationFails)
{
    TempDir base{TEST_WORK_DIR};
    Root root((base / "absent").c_str());
    EXPECT_FALSE(root.isOpen());
    EXPECT_FALSE(root.locate("x").found());
    EXPECT_FALSE(root.locate("x").createFile());
    EXPECT_FALSE(root.locate("x").makeDirectory(0755));
    EXPECT_FALSE(root.locate("a/b").found());
    struct stat st;
    EXPECT_FALSE(root.examineFollowing("x", st));
    EXPECT_FALSE(exists(base / "x"));
    EXPECT_FALSE(exists(base / "absent"));
}

} // namespace
