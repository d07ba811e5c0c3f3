/*
 * Checks how command lines become Options and which ones are refused. Tests list only the
 * arguments proper; the parse helper puts the program name in front and hands the list to
 * parseOptions with a fresh Options to fill.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"
#include "test_support/memory_file.h"
#include "usage_text.h"

namespace {

bool parse(std::vector<const char*> arguments, Options& options)
{
    // The count passed on includes this name. No null pointer ends the list, unlike a real argv,
    // so the parser has to stop by the count.
    arguments.insert(arguments.begin(), "pkgunpack");
    return parseOptions(int(arguments.size()), arguments.data(), options);
}

TEST(Options, DefaultsWithOnlyAPackage)
{
    Options options;
    ASSERT_TRUE(parse({"-"}, options));
    EXPECT_STREQ(options.package, "-");
    EXPECT_STREQ(options.root, "/");
    EXPECT_FALSE(options.interactive || options.dumb || options.noUpgrade || options.buffered);
    EXPECT_EQ(options.name, nullptr);
    // Without a name, reports fall back to the package argument.
    EXPECT_STREQ(options.reportName(), "-");
}

TEST(Options, EveryOptionInAnyOrder)
{
    Options options;
    ASSERT_TRUE(parse({"--noupgrade", "pkg.tpk", "-n", "base", "--dumb", "-r", "/mnt", "-b", "-i"}, options));
    EXPECT_STREQ(options.package, "pkg.tpk");
    EXPECT_STREQ(options.root, "/mnt");
    EXPECT_STREQ(options.name, "base");
    EXPECT_STREQ(options.reportName(), "base");
    EXPECT_TRUE(options.interactive && options.dumb && options.noUpgrade && options.buffered);

    Options longForms;
    // The long form of -b has a double r in the parser, so it must be spelled that way here.
    ASSERT_TRUE(parse({"--interactive", "--bufferred", "x"}, longForms));
    EXPECT_TRUE(longForms.interactive && longForms.buffered);
}

// A value is the next argument, whatever it is; an unknown option is the
// package.
TEST(Options, ValuesAndUnknownOptions)
{
    Options options;
    ASSERT_TRUE(parse({"-r", "-i", "-n", "-h", "-x"}, options));
    EXPECT_STREQ(options.root, "-i");
    EXPECT_STREQ(options.name, "-h");
    EXPECT_STREQ(options.package, "-x");
    EXPECT_FALSE(options.interactive);
}

TEST(Options, UsageCases)
{
    // Refused are a missing package, a second one, even if both are "-", an option whose value is
    // missing, and a request for help before or after a package.
    std::vector<std::vector<const char*>> cases = {
        {},
        {"-i"},
        {"a", "b"},
        {"-", "-"},
        {"pkg", "-r"},
        {"pkg", "-n"},
        {"-h", "pkg"},
        {"pkg", "--help"},
        {"-b", "--dumb"},
    };
    for (const auto& arguments : cases) {
        Options options;
        std::string shown;
        for (const char* a : arguments)
            shown += std::string(a) + " ";
        EXPECT_FALSE(parse(arguments, options)) << shown;
    }
}

TEST(Options, UsageText)
{
    test_support::MemoryFile out;
    printUsage(out.file());
    EXPECT_EQ(out.text(), usageText);
}

} // namespace
