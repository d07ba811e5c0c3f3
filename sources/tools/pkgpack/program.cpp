/*
 * Turns the command line into a call of one command. runPkgpack() picks the command by its first
 * argument and hands the rest to a run function, which parses them against its own option table,
 * fills in the settings and calls the code that does the work. Failures travel as exceptions up to
 * runPkgpack(), which prints them and turns them into the exit status.
 */
#include "program.h"

#include <cstring>

#include "command_line.h"
#include "create_command.h"
#include "failure.h"
#include "list_command.h"
#include "sign_command.h"

namespace {

// Each row gives the long name, the short letter or 0, and whether a value follows. A row needs a
// branch of the same name in runCreate(), or the option would be accepted without any effect; the
// other tables pair with their functions in the same way.
const OptionRule createSpecs[] = {
    {"help", 'h', false},         {"output", 'o', true},         {"name", 0, true},
    {"jobs", 'j', true},
    {"version", 0, true},         {"build", 0, true},            {"depends", 0, true},
    {"oninstall", 0, true},       {"onuninstall", 0, true},      {"description", 0, true},
    {"owner", 0, true},           {"since", 0, true},            {"remove", 0, true},
    {"append", 0, false},         {"dumb", 0, false},            {"sign", 0, true},
};

const OptionRule listSpecs[] = {
    {"help", 'h', false},
    {"verbose", 'v', false},
    {"dumb", 0, false},
    {"keys", 0, true},
};

const OptionRule keygenSpecs[] = {
    {"help", 'h', false},
    {"output", 'o', true},
};

const OptionRule signSpecs[] = {
    {"help", 'h', false},
    {"key", 0, true},
    {"dumb", 0, false},
};

// Compares by the rule's long name, so an option given by its short letter needs no branch of its
// own.
bool is(const ParsedOption& option, const char* longName)
{
    return strcmp(option.rule->longName, longName) == 0;
}

// The single operand of a command, a thing such as "directory".
std::string onlyOperand(const ParsedArguments& parsed, const char* command, const char* thing,
                        const char* missing)
{
    // The parameters only shape the messages: for the operands a and b, create reports "create:
    // one directory only, but 'b' follows 'a'".
    if (parsed.operands.empty())
        throw PackError(std::string(command) + ": " + missing + " is missing (see 'pkgpack " + command + " --help')");
    if (parsed.operands.size() > 1)
        throw PackError(std::string(command) + ": one " + thing + " only, but '" + parsed.operands[1] +
                        "' follows '" + parsed.operands[0] + "'");
    return parsed.operands[0];
}

void runCreate(const std::vector<std::string>& args, FILE* out)
{
    ParsedArguments parsed = parseArguments(args, createSpecs, "create");
    CreateOptions options;
    for (const ParsedOption& option : parsed.options) {
        const std::string& value = option.value;
        // Help returns at once, before the operand check, so it works without a directory and
        // nothing is packed, whatever options came before it.
        if (is(option, "help")) {
            fputs(createUsage, out);
            return;
        }
        // Values are passed on without a check here. An option assigned twice keeps the later
        // value, while depends and remove collect theirs in the order given.
        if (is(option, "output")) options.output = value;
        else if (is(option, "jobs")) options.jobs = value;
        else if (is(option, "name")) options.name = value;
        else if (is(option, "version")) options.version = value;
        else if (is(option, "build")) options.build = value;
        else if (is(option, "depends")) options.depends.push_back(value);
        else if (is(option, "oninstall")) options.oninstall = value;
        else if (is(option, "onuninstall")) options.onuninstall = value;
        else if (is(option, "description")) options.description = value;
        else if (is(option, "owner")) options.owner = value;
        else if (is(option, "since")) options.since = value;
        else if (is(option, "remove")) options.removals.push_back(value);
        else if (is(option, "append")) options.append = true;
        else if (is(option, "dumb")) options.dumb = true;
        else if (is(option, "sign")) options.sign = value;
    }
    options.directory = onlyOperand(parsed, "create", "directory", "the directory to pack");
    createPackage(options);
}

void runList(const std::vector<std::string>& args, FILE* out)
{
    ParsedArguments parsed = parseArguments(args, listSpecs, "list");
    ListOptions options;
    for (const ParsedOption& option : parsed.options) {
        if (is(option, "help")) {
            fputs(listUsage, out);
            return;
        }
        if (is(option, "verbose")) options.verbose = true;
        else if (is(option, "dumb")) options.dumb = true;
        else if (is(option, "keys")) options.keys = option.value;
    }
    // Checked only after the loop, so that asking for help does not fail for want of a stream.
    options.stream = onlyOperand(parsed, "list", "stream", "the stream to list");
    listStream(options, out);
}

void runKeygen(const std::vector<std::string>& args, FILE* out)
{
    ParsedArguments parsed = parseArguments(args, keygenSpecs, "keygen");
    // Stays empty when no output option is given, and goes to generateKey() like that.
    std::string name;
    for (const ParsedOption& option : parsed.options) {
        if (is(option, "help")) {
            fputs(keygenUsage, out);
            return;
        }
        if (is(option, "output")) name = option.value;
    }
    if (!parsed.operands.empty())
        throw PackError("keygen: no operand is taken, but '" + parsed.operands[0] + "' is given");
    generateKey(name, out);
}

void runSign(const std::vector<std::string>& args, FILE* out)
{
    ParsedArguments parsed = parseArguments(args, signSpecs, "sign");
    std::string key;
    bool dumb = false;
    for (const ParsedOption& option : parsed.options) {
        if (is(option, "help")) {
            fputs(signUsage, out);
            return;
        }
        if (is(option, "key")) key = option.value;
        else if (is(option, "dumb")) dumb = true;
    }
    // Both operands are required and their order matters: the first is the stream to read, the
    // second the one to write.
    if (parsed.operands.size() != 2)
        throw PackError("sign: IN and OUT are needed (see 'pkgpack sign --help')");
    signStream(parsed.operands[0], parsed.operands[1], key, dumb);
}

}  // namespace

int runPkgpack(const std::vector<std::string>& args, FILE* out, FILE* err)
{
    try {
        // Without a command the usage text goes to err with status 1; when asked for, it goes to
        // out and the status is 0.
        if (args.empty()) {
            fputs(generalUsage, err);
            return 1;
        }
        const std::string& command = args[0];
        // The command word is dropped, so each run function sees only its own options and
        // operands. For help the rest is ignored.
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "-h" || command == "--help" || command == "help")
            fputs(generalUsage, out);
        else if (command == "create")
            runCreate(rest, out);
        else if (command == "list")
            runList(rest, out);
        else if (command == "keygen")
            runKeygen(rest, out);
        else if (command == "sign")
            runSign(rest, out);
        else
            throw PackError("unknown command '" + command + "' (see 'pkgpack --help')");
        // Output may still sit in the stdio buffer, where a full disk has not shown yet. Flushing
        // before the return turns such a loss into a failure; ferror() also catches an error from
        // an earlier write.
        if (fflush(out) != 0 || ferror(out))
            failWithErrno("standard output");
        return 0;
    } catch (const PackError& e) {
        fprintf(err, "pkgpack: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        fprintf(err, "pkgpack: out of memory\n");
    }
    // Reached only from the two handlers above, after the message is printed.
    return 1;
}
