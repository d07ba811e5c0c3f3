// pkgpack create on 1, 2, 3 and 8 threads: the same package every time,
// read back through the library and installed by the real pkgunpack byte
// for byte. The trees put the end of the entry bytes on, just before and
// just after a block boundary, and hold an empty file and files larger
// and smaller than a block.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "parallel_compressor.h"
#include "pkgpack_run.h"
#include "stream_contents.h"
#include "test_support/files.h"
#include "test_support/sandbox.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pkgpack_test;
using namespace test_support;

// Taken from the compressor itself, so the tree sizes below move with the block size if it
// changes.
constexpr size_t block = ParallelCompressor::blockSize;
// The bytes an entry takes before its name and data. With the one-byte name "f", a file of block -
// 30 - 1 bytes gives 30 + 1 + (block - 31) = block, which fills one block exactly.
constexpr size_t entryHead = 30;

// The alphabet has 10 characters, counting the space and the newline, so the remainder by 10 stays
// inside it and never picks the terminating zero. The generator's sequence is fixed for a given
// seed, so every run gets the same text.
std::string randomText(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text(n, '\0');
    for (char& c : text)   // a small alphabet: compressible, never trivially
        c = "abcdefgh \n"[random() % 10];
    return text;
}

struct File {
    std::string name;
    size_t size;
};

// The files must be listed in byte order of their names, because the tests compare them by index
// with the package's entries and with a directory listing.
struct TreeCase {
    const char* what;
    std::vector<File> files;
};

// A file "f" alone: its entry is 30 + 1 + size bytes of the stream.
const TreeCase trees[] = {
    {"no entries", {}},
    {"the entries end a block early", {{"f", block - entryHead - 2}}},
    {"the entries fill one block exactly", {{"f", block - entryHead - 1}}},
    {"the entries end a byte into the second block", {{"f", block - entryHead}}},
    {"the entries fill two blocks exactly", {{"f", 2 * block - entryHead - 1}}},
    {"small, empty and large files",
     {{"a-empty", 0}, {"b-small", 100}, {"c-block", block}, {"d-large", 3 * block + 4321}, {"e-tiny", 1}}},
};

// Makes a tree from a table row and packs it with a chosen thread count; the temporary directory
// holds both the trees and the packages.
class ParallelCreateTest : public ::testing::Test {
protected:
    TempDir temp;

    // The directory is numbered by the position of c in trees, so c must be a reference to an
    // element of that array and not a copy: the subtraction has no meaning for an object outside
    // it.
    std::string makeTree(const TreeCase& c)
    {
        std::string tree = temp / ("tree-" + std::to_string(&c - trees));
        makeDirectory(tree);
        unsigned seed = 1;
        for (const File& f : c.files) {
            writeFile(tree + "/" + f.name, randomText(f.size, seed++));
            // Set after the write, which would otherwise leave the current time on the file.
            setTime(tree + "/" + f.name, 1000000000);
        }
        return tree;
    }

    // The package name depends on the thread count alone, so a later tree's run with the same
    // count replaces the package: read it before going on. The build time is fixed at 1 to keep
    // the clock out of the bytes compared.
    std::string create(const std::string& tree, const std::string& jobs)
    {
        std::string package = temp / ("out-" + jobs + ".pkg");
        Outcome r = pkgpack({"create", "-j", jobs, "-o", package, "--name", "par", "--version", "1.0", "--build",
                             "1", tree});
        EXPECT_EQ(r.status, 0) << r.err;
        return package;
    }
};

TEST_F(ParallelCreateTest, EveryThreadCountMakesTheSameBytesWhichReadBackWhole)
{
    for (const TreeCase& c : trees) {
        SCOPED_TRACE(c.what);
        std::string tree = makeTree(c);
        std::string one = readFile(create(tree, "1"));
        for (const char* jobs : {"2", "3", "8"})
            EXPECT_TRUE(readFile(create(tree, jobs)) == one) << "-j " << jobs;

        // The file still holds this tree's single-threaded package, as the runs since then wrote
        // to other names.
        std::vector<Package> packages = readStream(temp / "out-1.pkg");
        ASSERT_EQ(packages.size(), 1u);
        // Stops here on a wrong count, since the loop below indexes entries by the position in
        // c.files.
        ASSERT_EQ(packages[0].entries.size(), c.files.size());
        for (size_t i = 0; i < c.files.size(); i++) {
            EXPECT_EQ(packages[0].entries[i].name, c.files[i].name);
            EXPECT_TRUE(packages[0].entries[i].data == readFile(tree + "/" + c.files[i].name)) << c.files[i].name;
        }
    }
}

TEST_F(ParallelCreateTest, PkgunpackInstallsTheParallelPackageByteForByte)
{
    std::string reason;
    if (!Sandbox::available(reason))
        GTEST_SKIP() << reason;
    // The last row is the mixed tree with small, empty and large files; a row added after it would
    // change what this test installs.
    const TreeCase& mixed = trees[std::size(trees) - 1];
    std::string tree = makeTree(mixed);
    std::string package = readFile(create(tree, "3"));

    Sandbox sandbox(SandboxPaths{TEST_WORK_DIR, BUILD_DIR, PKGUNPACK_BIN});
    makeDirs(sandbox.host("/tmp/root"));
    Sandbox::Result r = sandbox.pkgunpack({"-r", "/tmp/root", "-"}, package);   // through a pipe
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> names;
    for (const File& f : mixed.files) {
        names.push_back(f.name);
        EXPECT_TRUE(readFile(sandbox.host("/tmp/root/" + f.name)) == readFile(tree + "/" + f.name)) << f.name;
    }
    // Added last because the list is compared in order, and "var" sorts after the names of the
    // mixed tree.
    names.push_back("var");   // the package database
    EXPECT_EQ(listDirectory(sandbox.host("/tmp/root")), names);
}

TEST_F(ParallelCreateTest, AThreadCountOutsideOneToSixtyFourIsRefusedBeforeAnythingIsWritten)
{
    std::string tree = makeTree(trees[1]);
    // 0 and 65 lie just outside the range; the others are no number, a negative one and an empty
    // value.
    for (const char* jobs : {"0", "65", "x", "-1", ""}) {
        SCOPED_TRACE(jobs);
        Outcome r = pkgpack({"create", "-j", jobs, "-o", temp / "refused.pkg", "--name", "par", "--version", "1.0",
                             tree});
        EXPECT_EQ(r.status, 1);
        // The whole of standard error is compared, so nothing else may be printed.
        EXPECT_EQ(r.err, std::string("pkgpack: -j '") + jobs + "' is not a number of threads from 1 to 64\n");
        EXPECT_FALSE(exists(temp / "refused.pkg"));
    }
}

}  // namespace
