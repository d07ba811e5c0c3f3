// The two command lines the installer runs, and everything else refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "program.h"

namespace {

// The args include the program name, as argc counts it. The fields journal and device are compared
// only for accepted rows, so refused rows just carry false and null.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    bool accepted;
    bool journal;
    const char* device;
};

const ArgumentsCase argumentsCases[] = {
    {"device alone", {"mke2fs", "/dev/hda1"}, true, false, "/dev/hda1"},
    {"journal", {"mke2fs", "-j", "/dev/hda2"}, true, true, "/dev/hda2"},
    {"nothing", {"mke2fs"}, false, false, nullptr},
    {"journal flag alone", {"mke2fs", "-j"}, false, false, nullptr},
    {"flag after the device", {"mke2fs", "/dev/hda2", "-j"}, false, false, nullptr},
    {"two devices", {"mke2fs", "/dev/hda1", "/dev/hda2"}, false, false, nullptr},
    {"other flag", {"mke2fs", "-q", "/dev/hda1"}, false, false, nullptr},
    {"flag as the device", {"mke2fs", "-F"}, false, false, nullptr},
    {"journal twice", {"mke2fs", "-j", "-j", "/dev/hda1"}, false, false, nullptr},
    {"empty device", {"mke2fs", ""}, false, false, nullptr},
    {"size after the device", {"mke2fs", "-j", "/dev/hda1", "1024"}, false, false, nullptr},
};

class ArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsTest, AcceptsOnlyTheInstallersCommandLines)
{
    const ArgumentsCase& c = GetParam();
    // An argv holds writable char pointers, so the strings are copied first. The pointers lead
    // into these copies, which must not grow or go away until the last look at parsed, whose
    // device may point there too.
    std::vector<std::string> copies = c.args;
    std::vector<char*> argv;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    // The closing null is there as it is for main, but it is not counted: the count comes from
    // copies, not from argv.
    argv.push_back(nullptr);
    Arguments parsed;
    ASSERT_EQ(parseArguments(int(copies.size()), argv.data(), parsed), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(parsed.journal, c.journal);
        EXPECT_STREQ(parsed.device, c.device);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ArgumentsTest, testing::ValuesIn(argumentsCases), CaseName());

} // namespace
