/*
 * Runs parseArguments against a small table of option rules and checks both what it accepts and
 * what it refuses. Accepted command lines are flattened into one string by a helper, so a case is
 * a list of arguments beside a short text. Refused ones must throw PackError with a message that
 * starts with the command's name.
 */
#include <gtest/gtest.h>

#include "command_line.h"
#include "failure.h"

namespace {

// The three rules cover the combinations the tests need: a value with both spellings, a flag
// without a value, and an option with a 0 in place of a short letter.
const OptionRule rules[] = {
    {"output", 'o', true},
    {"verbose", 'v', false},
    {"name", 0, true},
};

// Options come first and operands after them, each group in its parsed order, so how the two were
// mixed is not visible: "dir --name x -v" gives "name=x;verbose;[dir]". An option that takes a
// value shows its "=" even when the value is empty, which tells "--output=" apart from a flag.
std::string summary(const ParsedArguments& parsed)
{
    std::string text;
    for (const auto& option : parsed.options)
        text += std::string(option.rule->longName) + (option.rule->takesValue ? "=" + option.value : "") + ";";
    for (const auto& operand : parsed.operands)
        text += "[" + operand + "]";
    return text;
}

TEST(CommandLine, AcceptsTheUsualForms)
{
    // A lone "-" is an operand, and "--" is dropped while all that follows it becomes operands,
    // even "-o".
    const struct { std::vector<std::string> args; const char* expected; } cases[] = {
        {{"-o", "out", "dir"}, "output=out;[dir]"},
        {{"-oout", "dir"}, "output=out;[dir]"},
        {{"--output", "out", "dir"}, "output=out;[dir]"},
        {{"--output=out", "dir"}, "output=out;[dir]"},
        {{"--output=", "dir"}, "output=;[dir]"},
        {{"dir", "--name", "x", "-v"}, "name=x;verbose;[dir]"},
        {{"-"}, "[-]"},
        {{"--", "-o", "--name"}, "[-o][--name]"},
        {{"--name", "-v"}, "name=-v;"},   // a value may begin with '-'
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summary(parseArguments(c.args, rules, "create")), c.expected);
}

TEST(CommandLine, RefusesUnknownOptionsAndMissingValues)
{
    // "-vv" is refused as one unknown option and not read as "-v" twice.
    const struct { std::vector<std::string> args; const char* message; } cases[] = {
        {{"--colour"}, "create: unknown option '--colour'"},
        {{"--colour=red"}, "create: unknown option '--colour'"},
        {{"-x"}, "create: unknown option '-x'"},
        {{"-vv"}, "create: unknown option '-vv'"},
        {{"--verbose=yes"}, "create: option '--verbose' takes no value"},
        {{"dir", "-o"}, "create: option '-o' needs a value"},
        {{"--name"}, "create: option '--name' needs a value"},
    };
    for (const auto& c : cases) {
        try {
            parseArguments(c.args, rules, "create");
            // Reached only if nothing was thrown. An exception of another type is not caught below
            // and fails the test as well.
            ADD_FAILURE() << c.message;
        } catch (const PackError& e) {
            // A prefix is enough, since the message may go on with a hint about the help.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

}  // namespace
