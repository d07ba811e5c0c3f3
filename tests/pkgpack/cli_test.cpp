// The command line as a user meets it: help, usage errors, and listing
// streams that are damaged.
#include <gtest/gtest.h>

#include "pkgpack_run.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pkgpack_test;
using namespace test_support;

// Anchoring rfind at position 0 leaves a single place to match, so this tests for a prefix without
// searching the rest of the text.
bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Help that was asked for is a success: status 0, text on standard output, nothing on standard
// error. A run without arguments, in the next test, prints usage too, but as an error with status
// 1.
TEST(Cli, HelpGoesToStandardOutput)
{
    // The first element spells out its type so that the braced list can be deduced as a list of
    // vectors; the bare braces after it give the compiler nothing to deduce from.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        Outcome r = pkgpack(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(startsWith(r.out, "usage: pkgpack create -o OUT --name NAME --version VERSION")) << r.out;
        EXPECT_NE(r.out.find("pkgpack list [-v] [--dumb] [--keys DIR] STREAM"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    Outcome create = pkgpack({"create", "--help"});
    EXPECT_EQ(create.status, 0);
    for (const char* option : {"--output OUT", "--name NAME", "--version VERSION", "--build SECONDS",
                               "--depends DEP", "--oninstall FILE", "--onuninstall FILE", "--description FILE",
                               "--owner UID:GID", "--since OLD", "--remove NAME", "--append", "--dumb"})
        EXPECT_NE(create.out.find(option), std::string::npos) << option;
    Outcome list = pkgpack({"list", "-h"});
    EXPECT_EQ(list.status, 0);
    // The newline in the expected text pins the whole first line, so an option added to the usage
    // of list has to be added here too.
    EXPECT_TRUE(startsWith(list.out, "usage: pkgpack list [-v] [--dumb] STREAM\n")) << list.out;
}

// Each case must exit with 1, put its message at the start of standard error and leave standard
// output empty.
TEST(Cli, UsageErrorsSayWhatIsWrong)
{
    TempDir temp;
    // Expected texts that end in a newline fix the first line completely; the first case fixes
    // just the beginning of the usage text. Each "missing" case supplies the other required
    // arguments, so that the message can be about one thing only.
    const struct { std::vector<std::string> args; std::string err; } cases[] = {
        {{}, "usage: pkgpack create"},
        {{"pack"}, "pkgpack: unknown command 'pack' (see 'pkgpack --help')\n"},
        {{"create", "--colour", "x"}, "pkgpack: create: unknown option '--colour' (see 'pkgpack create --help')\n"},
        {{"create", "--name", "x", "--version", "1.0", temp.path()}, "pkgpack: create: the output is missing (-o OUT)\n"},
        {{"create", "-o", temp / "p", "--version", "1.0", temp.path()},
         "pkgpack: create: the package name is missing (--name NAME)\n"},
        {{"create", "-o", temp / "p", "--name", "x", temp.path()},
         "pkgpack: create: the version is missing (--version VERSION)\n"},
        {{"create", "-o", temp / "p", "--name", "x", "--version", "1.0"},
         "pkgpack: create: the directory to pack is missing (see 'pkgpack create --help')\n"},
        {{"create", "-o", temp / "p", "--name", "x", "--version", "1.0", "a", "b"},
         "pkgpack: create: one directory only, but 'b' follows 'a'\n"},
        {{"create", "-o", "-", "--name", "x", "--version", "1.0", temp.path()},
         "pkgpack: create: the output must be a file: lengths are filled in by seeking back\n"},
        {{"create", "-o"}, "pkgpack: create: option '-o' needs a value\n"},
        {{"list"}, "pkgpack: list: the stream to list is missing (see 'pkgpack list --help')\n"},
        {{"list", temp / "none"}, "pkgpack: " + temp / "none" + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        Outcome r = pkgpack(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(startsWith(r.err, c.err)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Several cases name temp / "p" as output. The directory must still be empty after all of
    // them, so a usage error has to be found before an output file is left behind.
    EXPECT_EQ(listDirectory(temp.path()), std::vector<std::string>{});
}

// Each damaged stream is listed four times: by name and through standard input, both with and
// without -v. The message must begin with the stream's name and then the same reason.
TEST(Cli, DamagedStreamsAreReportedWithTheirName)
{
    TempDir temp;
    makeDirectory(temp / "tree");
    writeFile(temp / "tree/file", std::string(10000, 'x'));
    std::string stream = temp / "good.pkg";
    Outcome r = pkgpack({"create", "-o", stream, "--name", "n", "--version", "1.0", temp / "tree"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string good = readFile(stream);

    std::string corrupt = good;
    // XOR with a nonzero mask is sure to change the byte, whatever it was, and the length stays
    // the same, so this case differs from the truncated ones.
    corrupt[corrupt.size() - 10] ^= 0x55;   // inside the zlib stream
    // The two tails after a good package differ in length: "trailing" has 8 bytes, as many as a
    // package header, while "1234567" has 7 and stops one short of it. Both must give the same
    // message.
    const struct { std::string content; std::string message; } cases[] = {
        {"", "empty, no package in it"},
        {"hello, world", "wrong magic"},
        {good + "trailing", "data after the last package is no package, or the stream is cut short"},
        {good + "1234567", "data after the last package is no package, or the stream is cut short"},
        {good + good.substr(0, 8), "read error"},   // a package header and nothing more
        {good.substr(0, good.size() - 3), "read error"},
        {corrupt, "decompression error: "},
        // A package whose length runs past the stream's end, its sections
        // of no type the listing reads: passed over, cut short.
        {std::string("\x1e\xf1\xd0\xba\x16\x10\x10\x10\x10\x10\x10\x10\x10\x10", 14),
         "data after the last package is no package, or the stream is cut short"},
    };
    std::string damaged = temp / "damaged.pkg";
    for (const auto& c : cases) {
        writeFile(damaged, c.content);
        // -v reads what it passes over, for the packages' digests.
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(verbose ? "list -v" : "list");
            std::vector<std::string> list = {"list"};
            if (verbose)
                list.push_back("-v");
            // The lambda appends to a copy, so list itself stays without an operand and the piped
            // run below can add "-" to the same base.
            Outcome named = pkgpack([&] { auto a = list; a.push_back(damaged); return a; }());
            EXPECT_EQ(named.status, 1);
            EXPECT_TRUE(startsWith(named.err, "pkgpack: " + damaged + ": " + c.message)) << named.err;
            // The same bytes arrive on standard input here, so the message must say "standard
            // input" instead of the path.
            Outcome piped = pkgpack([&] { auto a = list; a.push_back("-"); return a; }(), damaged);
            EXPECT_EQ(piped.status, 1);
            EXPECT_TRUE(startsWith(piped.err, "pkgpack: standard input: " + c.message)) << piped.err;
        }
    }
}

}  // namespace
