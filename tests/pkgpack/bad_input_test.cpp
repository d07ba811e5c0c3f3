// Input that the format cannot carry: each case fails with status 1 and
// a message naming the culprit, and leaves no output file behind. The
// same limits one step lower are accepted.
#include <gtest/gtest.h>

#include <functional>
#include <sys/socket.h>
#include <sys/un.h>

#include "stream_contents.h"
#include "pkgpack_run.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pkgpack_test;
using namespace test_support;

// One row of the table below. The label becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores. The function runs inside the test, when the temporary
// tree exists.
struct Case {
    const char* label;
    // Prepares the tree (and files beside it) and returns extra options.
    std::function<std::vector<std::string>(const std::string& tree, const std::string& dir)> prepare;
    std::string message;   // part of the message; TREE and DIR stand for the tree and its parent
};

// Returned by a prepare function as its sole option when the case cannot be set up here; the test
// then skips before running pkgpack.
const char* const skipMark = "(skip)";

// Google Test finds this by the argument's type and prints the label, where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class BadInputTest : public ::testing::TestWithParam<Case> {};

// Splitting the path keeps both components short enough for a usual file system, so that the limit
// met is the format's: 256 is 200 + 1 + 55. The argument must be at least 201, or the unsigned
// subtraction wraps.
std::string longName(size_t bytes)   // a path of that many bytes, in two levels
{
    return std::string(200, 'a') + "/" + std::string(bytes - 201, 'b');
}

// Repeats one dependency, as the number is what matters here; the form with '=' keeps each to one
// argument.
std::vector<std::string> manyDependencies(size_t n)
{
    std::vector<std::string> args;
    for (size_t i = 0; i < n; i++)
        args.push_back("--depends=d");
    return args;
}

// Runs create with a valid set of options around the one under test. Extra options follow the
// defaults, so a case like bad_version gives --version a second time and counts on the later one
// being examined.
Outcome createIn(const std::string& dir, const std::string& tree, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {"create", "-o", dir + "/out/p.pkg", "--version", "1.0", "--build", "1"};
    // A default name is added just when the case brings none. Only the separate argument "--name"
    // is recognised, not "--name=x".
    bool named = false;
    for (const std::string& e : extra)
        named = named || e == "--name";
    if (!named) {
        args.push_back("--name");
        args.push_back("pkg");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(tree);
    return pkgpack(args);
}

TEST_P(BadInputTest, FailsNamingTheCulpritAndLeavesNoOutput)
{
    const Case& c = GetParam();
    TempDir temp;
    std::string tree = temp / "tree";
    makeDirectory(tree);
    makeDirectory(temp / "out");
    // Must come before the run: it fills the tree and writes the files that the returned options
    // refer to.
    std::vector<std::string> extra = c.prepare(tree, temp.path());
    if (extra == std::vector<std::string>{skipMark})
        GTEST_SKIP() << "the file system here makes no sparse files";
    Outcome r = createIn(temp.path(), tree, extra);
    EXPECT_EQ(r.status, 1) << r.err;
    std::string message = c.message;
    // The placeholders are resolved here because the temporary path is not known when the table is
    // built. The search restarts from the beginning after a replacement, so the path put in must
    // not contain the placeholder.
    for (size_t at; (at = message.find("TREE")) != std::string::npos;)
        message.replace(at, 4, tree);
    // The slash is searched for but left in place: "DIR/script" becomes the temporary path
    // followed by "/script".
    for (size_t at; (at = message.find("DIR/")) != std::string::npos;)
        message.replace(at, 3, temp.path());
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("pkgpack: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // One line per failure, which is also why line breaks in names have to appear escaped in the
    // message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The whole directory is compared, so a temporary file left under another name would fail the
    // test too.
    EXPECT_EQ(listDirectory(temp / "out"), std::vector<std::string>{});
}

// Puts the script beside the tree, where it is not packed itself, and returns the option that
// names it.
std::vector<std::string> script(const std::string& dir, const char* option, const std::string& body)
{
    writeFile(dir + "/script", body);
    return {option, dir + "/script"};
}

// Cases that probe a limit lie one step past it, such as 17 characters against 16 or a build time
// of 4294967296, which is 2 to the 32nd.
const Case badCases[] = {
    {"name_of_256_bytes",
     [](const std::string& tree, const std::string&) {
         // The parent has to exist before the file; its own name of 200 bytes is within the limit,
         // so the file is the culprit.
         makeDirectory(tree + "/" + std::string(200, 'a'));
         writeFile(tree + "/" + longName(256), "");
         return std::vector<std::string>{};
     },
     ": name of 256 bytes is too long (at most 255)"},
    {"link_target_of_256_bytes",
     [](const std::string& tree, const std::string&) {
         // The target need not exist for a link to be made.
         EXPECT_EQ(symlink(std::string(256, 't').c_str(), (tree + "/link").c_str()), 0);
         return std::vector<std::string>{};
     },
     "TREE/link: symbolic link target of 256 bytes is too long (at most 255)"},
    {"file_of_4_GiB",
     [](const std::string& tree, const std::string&) {
         writeFile(tree + "/huge", "");
         // 4 GiB is the first size that 32 bits cannot hold. truncate makes it a hole and takes no
         // such space on disk; where that fails, the case is skipped.
         if (truncate((tree + "/huge").c_str(), 0x100000000LL) != 0)
             return std::vector<std::string>{skipMark};
         return std::vector<std::string>{};
     },
     "TREE/huge: file of 4294967296 bytes is too large"},
    {"package_name_of_17_characters",
     [](const std::string&, const std::string&) { return std::vector<std::string>{"--name", "abcdefghijklmnopq"}; },
     "package name 'abcdefghijklmnopq' is longer than 16 characters"},
    {"package_name_with_a_line_break",
     [](const std::string&, const std::string&) { return std::vector<std::string>{"--name", "two\nlines"}; },
     "package name 'two\\nlines' holds a line break"},
    {"entry_name_with_a_line_break",
     [](const std::string& tree, const std::string&) {
         writeFile(tree + "/bad\nname", "");
         return std::vector<std::string>{};
     },
     "bad\\nname: name holds a line break"},
    {"oninstall_of_16384_bytes",
     [](const std::string&, const std::string& dir) {
         // 16383 characters and the line break make 16384 bytes, one over the limit.
         return script(dir, "--oninstall", std::string(16383, '#') + "\n");
     },
     "oninstall script DIR/script is over 16383 bytes"},
    {"onuninstall_holding_a_NUL",
     [](const std::string&, const std::string& dir) {
         // The length is passed because the constructor would otherwise stop at the NUL and build
         // a harmless "echo".
         return script(dir, "--onuninstall", std::string("echo\0hi\n", 8));
     },
     "onuninstall script DIR/script holds a NUL byte"},
    {"65536_dependencies",
     [](const std::string&, const std::string&) { return manyDependencies(65536); },
     "65536 dependencies are more than a package can hold (65535)"},
    {"socket",
     [](const std::string& tree, const std::string&) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::string path = tree + "/socket";
         strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         // Binding is what creates the socket's entry in the tree, and the entry outlives the
         // close below.
         EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
         return std::vector<std::string>{};
     },
     "TREE/socket: is a socket"},
    {"missing_oninstall",
     [](const std::string&, const std::string& dir) { return std::vector<std::string>{"--oninstall", dir + "/nope"}; },
     "DIR/nope: No such file or directory"},
    {"missing_description",
     [](const std::string&, const std::string& dir) {
         return std::vector<std::string>{"--description", dir + "/nope"};
     },
     "DIR/nope: No such file or directory"},
    {"bad_version",
     [](const std::string&, const std::string&) { return std::vector<std::string>{"--version", "2.5.0"}; },
     "version '2.5.0' is not a version like 2.5.11"},
    {"bad_build",
     [](const std::string&, const std::string&) { return std::vector<std::string>{"--build", "4294967296"}; },
     "build time '4294967296' is not a number of seconds"},
    {"bad_dependency",
     [](const std::string&, const std::string&) { return std::vector<std::string>{"--depends", "base>2.5"}; },
     "dependency 'base>2.5': '>2.5' is not a bound"},
    {"owner_out_of_range",
     [](const std::string&, const std::string&) { return std::vector<std::string>{"--owner", "65536:0"}; },
     "owner '65536:0' is not UID:GID"},
    {"removal_of_an_absolute_name",
     [](const std::string&, const std::string&) { return std::vector<std::string>{"--remove", "/etc/passwd"}; },
     "'/etc/passwd': not a relative path"},
    {"removal_of_a_packed_name",
     [](const std::string& tree, const std::string&) {
         // Removing and carrying the same name contradict each other, so the file is made for the
         // option to collide with.
         writeFile(tree + "/etc", "");
         return std::vector<std::string>{"--remove", "etc"};
     },
     "--remove etc: the package carries TREE/etc"},
    {"not_a_directory",
     [](const std::string& tree, const std::string&) {
         // The test has already made the tree as a directory, so it must go before a file can take
         // its name.
         EXPECT_EQ(rmdir(tree.c_str()), 0);
         writeFile(tree, "");
         return std::vector<std::string>{};
     },
     "TREE: Not a directory"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(badCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Every limit, one step lower, is accepted.
TEST(BadInput, TheLimitsThemselvesAreAccepted)
{
    TempDir temp;
    std::string tree = temp / "tree";
    makeDirectory(tree);
    makeDirectory(temp / "out");
    makeDirectory(tree + "/" + std::string(200, 'a'));
    writeFile(tree + "/" + longName(255), "");
    ASSERT_EQ(symlink(std::string(255, 't').c_str(), (tree + "/link").c_str()), 0);
    // 16382 characters and the line break: 16383 bytes, the largest script allowed.
    writeFile(temp / "script", std::string(16382, '#') + "\n");
    std::vector<std::string> extra = manyDependencies(65535);
    // An empty string in this list stands for the script's path, so both script options receive
    // the same file.
    for (const char* option : {"--name", "abcdefghijklmnop", "--oninstall", "", "--onuninstall", ""})
        extra.push_back(*option ? option : temp / "script");
    Outcome r = createIn(temp.path(), tree, extra);
    ASSERT_EQ(r.status, 0) << r.err;

    // Success alone could hide a value cut short, so the package is read back and its sizes
    // compared.
    auto packages = readStream(temp / "out/p.pkg");
    ASSERT_EQ(packages.size(), 1u);
    const Package& p = packages[0];
    EXPECT_EQ(p.name, "abcdefghijklmnop");
    // A count of two bytes and 32 bytes per dependency: 2 + 32 * 65535 = 2097122.
    EXPECT_EQ(p.sections.at(3).size(), 2u + 32u * 65535u);
    EXPECT_EQ(p.sections.at(7).size(), 16383u);
    EXPECT_EQ(p.sections.at(8).size(), 16383u);
    ASSERT_TRUE(p.find(longName(255)));
    EXPECT_EQ(p.find("link")->data, std::string(255, 't'));
}

// As root, files are readable whatever their mode: the unreadable file is
// tried as an ordinary user then.
TEST(BadInput, AnUnreadableFileOrDirectoryIsNamed)
{
    for (const char* kind : {"file", "directory"}) {
        TempDir temp;
        // The other user must be able to pass through the temporary directory, or the error would
        // name that and not the secret entry.
        ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
        std::string tree = temp / "tree";
        makeDirectory(tree, 0755);
        // Writable for everyone, so that an empty directory at the end is the program's doing and
        // not a lack of permission.
        makeDirectory(temp / "out", 0777);
        writeFile(tree + "/readable", "fine", 0644);
        std::string secret = tree + "/secret";
        if (std::string(kind) == "file")
            writeFile(secret, "hidden", 0);
        else
            makeDirectory(secret, 0);

        // The command is spelled out in full, without createIn, so that another program can be put
        // in front of it.
        std::vector<std::string> command = {PKGPACK_BIN, "create", "-o", temp / "out/p.pkg", "--name", "p",
                                            "--version", "1.0", tree};
        // Changes user and group and drops the extra groups, since root's rights would let the
        // program read an entry of mode 0.
        if (isRoot())
            command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        Outcome r = run(command);
        EXPECT_EQ(r.status, 1) << kind;
        EXPECT_EQ(r.err, "pkgpack: " + secret + ": Permission denied\n") << kind;
        EXPECT_EQ(listDirectory(temp / "out"), std::vector<std::string>{}) << kind;
    }
}

}  // namespace
