#ifndef PKGPACK_COMMAND_LINE_H
#define PKGPACK_COMMAND_LINE_H

#include <span>
#include <string>
#include <vector>

// Options in the usual forms: "-o OUT", "-oOUT", "--name NAME",
// "--name=NAME", flags "-v" and "--append"; "--" ends the options and
// "-" alone is an operand. Options and operands may be mixed.
struct OptionRule {
    const char* longName;   // without "--"
    char shortName;         // 0: none
    bool takesValue;
};

struct ParsedOption {
    const OptionRule* rule;
    std::string value;
};

struct ParsedArguments {
    std::vector<ParsedOption> options;
    std::vector<std::string> operands;
};

// Throws PackError for an unknown option or a missing value; command
// names the command in the message.
ParsedArguments parseArguments(const std::vector<std::string>& args, std::span<const OptionRule> rules,
                               const char* command);

// Texts of --help.
extern const char* const generalUsage;
extern const char* const createUsage;
extern const char* const listUsage;
extern const char* const keygenUsage;
extern const char* const signUsage;

#endif
