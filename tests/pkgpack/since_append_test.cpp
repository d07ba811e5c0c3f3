// Upgrades (--since) and streams of several packages (--append).
#include <gtest/gtest.h>

#include "stream_contents.h"
#include "pkgpack_run.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pkgpack_test;
using namespace test_support;

// Fixture holding one small tree that the tests pack, change and pack again. It has regular files,
// a directory, a symbolic link and a fifo, so a kept version can be checked per kind of entry.
class SinceTest : public ::testing::Test {
protected:
    TempDir temp;
    std::string tree = temp / "tree";

    void SetUp() override
    {
        makeDirectory(tree);
        makeDirectory(tree + "/d");
        writeFile(tree + "/a", "one");
        writeFile(tree + "/b", "two");
        writeFile(tree + "/c", "three");
        writeFile(tree + "/d/e", "four");
        writeFile(tree + "/f", "five");
        writeFile(tree + "/g", "six");
        ASSERT_EQ(symlink("a", (tree + "/l").c_str()), 0);
        ASSERT_EQ(mkfifo((tree + "/p").c_str(), 0644), 0);
        // The times are set after everything exists, because creating d/e moves the modification
        // time of d. With 5000 everywhere, a later difference in an entry is one the test made
        // itself.
        for (const char* name : {"a", "b", "c", "d/e", "f", "g", "l", "p", "d"})
            setTime(tree + "/" + name, 5000);
    }

    // Packs the tree as pkg with a fixed owner, so results do not depend on who runs the test.
    // extra goes before the tree path, which stays the last argument.
    Outcome create(const std::string& out, const std::string& version, const std::string& build,
               std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"create", "-o", out, "--name", "pkg", "--version", version,
                                         "--build", build, "--owner", "0:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(tree);
        return pkgpack(args);
    }

    // name -> "version/build" of each entry.
    std::map<std::string, std::string> versions(const std::string& path)
    {
        // Only the first package is looked at, and a name that occurs twice keeps its last
        // version. A removal shows up as 0/0.
        std::map<std::string, std::string> result;
        auto packages = readStream(path);
        for (const Entry& e : packages.at(0).entries)
            result[e.name] = std::to_string(e.version) + "/" + std::to_string(e.build);
        return result;
    }
};

constexpr const char* v10 = "16803328/100";   // 1.0 = 0x01006600
constexpr const char* v11 = "16803329/200";   // 1.0.1 = 0x01006601
constexpr const char* v12 = "16803330/300";   // 1.0.2

TEST_F(SinceTest, OnlyEntriesIdenticalToTheEarlierReleaseKeepItsVersion)
{
    std::string old = temp / "old.pkg", now = temp / "new.pkg";
    ASSERT_EQ(create(old, "1.0", "100").status, 0);

    writeFile(tree + "/b", "TWO");                     // same size and time, other data
    ASSERT_EQ(chmod((tree + "/c").c_str(), 0600), 0);   // other mode
    setTime(tree + "/d/e", 5001);                      // other time
    ASSERT_EQ(unlink((tree + "/l").c_str()), 0);        // link to another target of the same length
    ASSERT_EQ(symlink("b", (tree + "/l").c_str()), 0);
    ASSERT_EQ(unlink((tree + "/f").c_str()), 0);        // gone
    writeFile(tree + "/h", "new");                     // new
    // Rewriting b and making l anew gave them the current time. Going back to 5000 leaves the data
    // as the only difference of b, and the target as that of l.
    for (const char* name : {"b", "l", "h", "d"})
        setTime(tree + "/" + name, 5000);

    Outcome r = create(now, "1.0.1", "200", {"--since", old});
    ASSERT_EQ(r.status, 0) << r.err;
    // f is gone and so has no line. d keeps 1.0 although d/e inside it moved to 1.0.1: a directory
    // is compared by itself, not by what it holds.
    EXPECT_EQ(versions(now), (std::map<std::string, std::string>{
                                 {"a", v10}, {"b", v11}, {"c", v11}, {"d", v10}, {"d/e", v11},
                                 {"g", v10}, {"h", v11}, {"l", v11}, {"p", v10}}));

    // list -v marks the kept entries with their version.
    Outcome list = pkgpack({"list", "-v", now});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(" a [version 1.0 build 100]\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(" b\n"), std::string::npos) << list.out;

    // A later release with no change keeps every version as it is, the
    // oldest included.
    std::string later = temp / "later.pkg";
    // The earlier stream mixes entries of 1.0/100 and 1.0.1/200, and both kinds must come through.
    // Taking the version of its package for all of them would turn a into 1.0.1.
    r = create(later, "1.0.2", "300", {"--since", now});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(versions(later), versions(now));
}

TEST_F(SinceTest, TheNewestPackageOfThatNameInTheStreamCounts)
{
    // The stream will hold pkg 1.0.1, pkg 1.0 and other 9.0 in that order, so neither the last
    // package nor the highest version of all is the right one to compare with.
    std::string stream = temp / "stream.pkg";
    ASSERT_EQ(create(stream, "1.0.1", "200").status, 0);
    // An older release and another package after it in the same stream.
    writeFile(tree + "/a", "ONE");
    setTime(tree + "/a", 5000);
    ASSERT_EQ(create(stream, "1.0", "100", {"--append"}).status, 0);
    Outcome other = pkgpack({"create", "-o", stream, "--append", "--name", "other", "--version", "9.0", "--build",
                         "900", "--owner", "0:0", tree});
    ASSERT_EQ(other.status, 0) << other.err;

    std::string now = temp / "new.pkg";
    Outcome r = create(now, "1.0.2", "300", {"--since", stream});
    ASSERT_EQ(r.status, 0) << r.err;
    auto v = versions(now);
    EXPECT_EQ(v["a"], v12);   // "ONE" differs from 1.0.1's "one"
    // b is the same in all three packages, so 1.0.1/200 shows which one was taken: 1.0 would give
    // 16803328/100, and other would give build 900.
    EXPECT_EQ(v["b"], v11);
}

TEST_F(SinceTest, RemovalEntriesFollowTheTreeAndAreNeverKept)
{
    std::string old = temp / "old.pkg", now = temp / "new.pkg";
    // etc/old is a removal in both releases, the case in which an unchanged entry would otherwise
    // keep 1.0/100.
    ASSERT_EQ(create(old, "1.0", "100", {"--remove", "etc/old", "--remove", "a b"}).status, 0);
    Outcome r = create(now, "1.0.1", "200", {"--since", old, "--remove", "etc/old"});
    ASSERT_EQ(r.status, 0) << r.err;

    auto packages = readStream(now);
    const auto& entries = packages.at(0).entries;
    ASSERT_FALSE(entries.empty());
    const Entry& removal = entries.back();
    EXPECT_EQ(removal.name, "etc/old");
    // Zero for both version and build, not the new package's 1.0.1/200 and not the old 1.0/100.
    EXPECT_EQ(removal.version, 0u);
    EXPECT_EQ(removal.build, 0u);
    EXPECT_EQ(removal.size, 0u);
    Outcome list = pkgpack({"list", "-v", old});
    EXPECT_NE(list.out.find(" etc/old [removal]\n"), std::string::npos) << list.out;
    // The tree gives nine entries (a, b, c, d, d/e, f, g, l, p) and the two removals make eleven.
    // The removal of "a b" comes last, as on the command line, where sorting would put it before
    // etc/old.
    EXPECT_NE(list.out.find(" a b [removal]\nentries:      11\n"), std::string::npos) << list.out;
}

TEST_F(SinceTest, AnEarlierStreamWithoutThePackageIsRefused)
{
    std::string old = temp / "old.pkg";
    Outcome r = pkgpack({"create", "-o", old, "--name", "else", "--version", "1.0", tree});
    ASSERT_EQ(r.status, 0) << r.err;
    r = create(temp / "new.pkg", "1.1", "1", {"--since", old});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pkgpack: " + old + ": holds no package called pkg\n");
    EXPECT_FALSE(exists(temp / "new.pkg"));
}

class AppendTest : public SinceTest {};

TEST_F(AppendTest, PackagesFollowEachOtherAndListFromAPipe)
{
    std::string stream = temp / "stream.pkg";
    ASSERT_EQ(create(stream, "1.0", "100", {"--append"}).status, 0);   // a new file
    std::string first = readFile(stream);
    Outcome r = pkgpack({"create", "-o", stream, "--append", "--name", "second", "--version", "2.0", "--build", "2",
                     tree});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string both = readFile(stream);
    // Appending must not touch what is already there: the bytes of the first package remain the
    // start of the file.
    EXPECT_EQ(both.substr(0, first.size()), first);

    auto packages = readStream(stream);
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[0].name, "pkg");
    EXPECT_EQ(packages[1].name, "second");
    EXPECT_EQ(packages[1].entries.size(), packages[0].entries.size());

    Outcome fromFile = pkgpack({"list", "-v", stream});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    // Looks for the text from both ends. The positions differ only if it occurs at least twice,
    // once per package; if it were missing, both would be npos and equal.
    EXPECT_NE(fromFile.out.find("uncompressed: "), fromFile.out.rfind("uncompressed: "));
    EXPECT_NE(fromFile.out.find(" bytes\nsignature:    unsigned\n\nname:         second\n"), std::string::npos) << fromFile.out;

    // The same listing from a pipe, where nothing can seek.
    Outcome fromPipe = run({"sh", "-c", std::string("cat '") + stream + "' | " + PKGPACK_BIN + " list -v -"},
                       "/dev/null", {"TZ=UTC"});
    EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
    EXPECT_EQ(fromPipe.out, fromFile.out);
    Outcome fromStdin = pkgpack({"list", "-v", "-"}, stream);
    EXPECT_EQ(fromStdin.out, fromFile.out);
}

TEST_F(AppendTest, AnEmptyFileTakesTheFirstPackage)
{
    std::string fresh = temp / "fresh.pkg", appended = temp / "appended.pkg";
    ASSERT_EQ(create(fresh, "1.0", "100").status, 0);
    writeFile(appended, "");
    Outcome r = create(appended, "1.0", "100", {"--append"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(appended), readFile(fresh));
}

TEST_F(AppendTest, AFailedAppendLeavesTheStreamAsItWas)
{
    std::string stream = temp / "stream.pkg";
    ASSERT_EQ(create(stream, "1.0", "100").status, 0);
    std::string before = readFile(stream);

    // The description is read only once the package is being written.
    Outcome r = create(stream, "1.1", "200", {"--append", "--description", temp / "missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pkgpack: " + temp / "missing" + ": No such file or directory\n");
    EXPECT_EQ(readFile(stream), before);
    // Also shows that no temporary file stays next to the stream.
    EXPECT_EQ(listDirectory(temp.path()), (std::vector<std::string>{"stream.pkg", "tree"}));
}

TEST_F(AppendTest, OnlyWholeStreamsOfTheSameMagicAreAppendedTo)
{
    std::string stream = temp / "stream.pkg";
    ASSERT_EQ(create(stream, "1.0", "100").status, 0);
    std::string good = readFile(stream);
    // Each case replaces the stream's content, adds options and names a part of the expected
    // message. A stream one byte short is not whole, and a good one is refused under --dumb
    // because of its magic.
    const struct { std::string content; std::vector<std::string> extra; const char* message; } cases[] = {
        {"not a package stream", {}, "wrong magic"},
        {good + "junk", {}, "not a whole package stream"},
        {good + "12345678", {}, "not a whole package stream"},
        {good.substr(0, good.size() - 1), {}, "not a whole package stream"},
        {good, {"--dumb"}, "wrong magic"},
    };
    for (const auto& c : cases) {
        writeFile(stream, c.content);
        std::vector<std::string> extra = c.extra;
        extra.push_back("--append");
        Outcome r = create(stream, "1.1", "200", extra);
        EXPECT_EQ(r.status, 1);
        // rfind with position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(r.err.rfind("pkgpack: " + stream + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(readFile(stream), c.content);
    }
}

}  // namespace
