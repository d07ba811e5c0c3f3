/*
 * Splits the arguments of a command into options and operands, and holds the help texts.
 * parseArguments goes through the arguments once, left to right, and matches each option against
 * the rules the caller passes. It stores values as plain text without judging them, so number
 * formats, ranges and required options are left to the caller. A wrong argument ends in a
 * PackError that starts with the command's name. The help texts have no link to the rules, so a
 * changed option has to be carried over by hand.
 */
#include "command_line.h"

#include "failure.h"

// Options and operands may be mixed, and each list keeps the order of the command line. The first
// wrong argument throws, so the caller gets either a complete result or none.
ParsedArguments parseArguments(const std::vector<std::string>& args, std::span<const OptionRule> rules,
                               const char* command)
{
    ParsedArguments parsed;
    // Both helpers return the error instead of throwing it; the throw stands where they are
    // called, so it is plain there that the code below runs only with a valid rule.
    auto unknown = [&](const std::string& option) {
        return PackError(std::string(command) + ": unknown option '" + option + "' (see 'pkgpack " + command +
                         " --help')");
    };
    auto missing = [&](const std::string& option) {
        return PackError(std::string(command) + ": option '" + option + "' needs a value");
    };

    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        // The "--" itself is dropped, and everything after it is an operand even if it starts with
        // a dash.
        if (arg == "--") {
            parsed.operands.insert(parsed.operands.end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        // A lone "-" is an operand, which is how a command can be given standard input; so is an
        // empty argument.
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        const OptionRule* rule = nullptr;
        std::string value;
        // Kept apart from value because a value may be given and still be empty, as in "--name=".
        bool haveValue = false;
        if (arg[1] == '-') {
            size_t equals = arg.find('=');
            // Cut at the first equals sign only, so "--depends=base>=2.5" gives the name "depends"
            // and the value "base>=2.5".
            std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            // Names have to match in full; a shortened "--verb" does not find "verbose".
            for (const OptionRule& s : rules)
                if (name == s.longName)
                    rule = &s;
            // The message leaves out the value: "--foo=1" is reported as "--foo".
            if (!rule)
                throw unknown(arg.substr(0, equals));
            if (equals != std::string::npos) {
                // Refused even when nothing follows the equals sign.
                if (!rule->takesValue)
                    throw PackError(std::string(command) + ": option '--" + name + "' takes no value");
                value = arg.substr(equals + 1);
                haveValue = true;
            }
        } else {
            // A rule with a zero shortName has only its long form and is passed over.
            for (const OptionRule& s : rules)
                if (s.shortName && arg[1] == s.shortName)
                    rule = &s;
            // Short options are not bundled: "-vh" is unknown when -v takes no value, not read as
            // -v and -h.
            if (!rule || (!rule->takesValue && arg.size() > 2))
                throw unknown(arg);
            // The rest of the argument is the value as it stands: "-j4" gives "4", but "-j=4"
            // gives "=4".
            if (arg.size() > 2) {
                value = arg.substr(2);
                haveValue = true;
            }
        }
        if (rule->takesValue && !haveValue) {
            // Moving i on also keeps the loop from reading the value as an argument of its own. It
            // is taken whatever it looks like: "-o --dumb" gives the value "--dumb".
            if (++i == args.size())
                throw missing(arg);
            value = args[i];
        }
        // A repeated option is added again, not replaced, so the caller sees every value in order.
        // The rule pointer leads into the caller's array, which has to outlive the result.
        parsed.options.push_back({rule, value});
    }
    return parsed;
}

// The unknown-option message above sends people to "pkgpack COMMAND --help", so that form has to
// keep working for each command named here.
const char* const generalUsage =
    "usage: pkgpack create -o OUT --name NAME --version VERSION [OPTION]... DIR\n"
    "       pkgpack list [-v] [--dumb] [--keys DIR] STREAM\n"
    "       pkgpack keygen -o NAME\n"
    "       pkgpack sign --key NAME.sec IN OUT\n"
    "\n"
    "Builds packages of the router system and shows what package streams hold.\n"
    "\n"
    "  create   pack everything under DIR into a package\n"
    "  list     describe each package of a stream ('-' reads standard input)\n"
    "  keygen   make a signing key: NAME.sec (secret) and NAME.pub\n"
    "  sign     sign every package of a stream anew\n"
    "\n"
    "'pkgpack COMMAND --help' shows the options of a command.\n";

// The dependency forms contain equals signs; they can be given as a separate argument or after
// "--depends=", since the parser cuts at the first one only.
const char* const createUsage =
    "usage: pkgpack create -o OUT --name NAME --version VERSION [OPTION]... DIR\n"
    "\n"
    "Packs every file, directory, symbolic link, device node and FIFO under DIR,\n"
    "with its mode, owner, group and time, into one package written to OUT.\n"
    "Directories come before their contents and names are in byte order, so the\n"
    "same tree and options give the same bytes.\n"
    "\n"
    "  -o, --output OUT       the file to write (renamed into place when complete)\n"
    "  -j, --jobs N           compress on N threads (1 to 64); default: one for each\n"
    "                         processor pkgpack may use. The output is the same for\n"
    "                         every N\n"
    "      --name NAME        package name, at most 16 characters\n"
    "      --version VERSION  2.5.11, 2.5, 2.5alpha3, 2.5beta, 2.5rc2, ...\n"
    "      --build SECONDS    build time; default $SOURCE_DATE_EPOCH, else now\n"
    "      --depends DEP      a required package, repeatable: NAME, NAME>=VERSION,\n"
    "                         NAME>=VERSION/BUILD, NAME>=VERSION,<=VERSION\n"
    "      --oninstall FILE   script run in the new system after installation\n"
    "      --onuninstall FILE script kept for removing the package\n"
    "      --description FILE text for people\n"
    "      --owner UID:GID    owner and group of every entry, in numbers\n"
    "      --since OLD        entries unchanged since the package of this name in\n"
    "                         the stream OLD keep its version, so that an upgrade\n"
    "                         passes them over (they stay in the files list it\n"
    "                         records for the package)\n"
    "      --remove NAME      remove NAME (relative to the root) on installation;\n"
    "                         repeatable; not a directory\n"
    "      --append           add the package to the end of the stream OUT\n"
    "      --dumb             write the magic of --dumb streams\n"
    "      --sign KEY.sec     sign the package with this secret key\n"
    "  -h, --help             show this help\n";

// The "-" for standard input reaches the command as an operand, not as an option.
const char* const listUsage =
    "usage: pkgpack list [-v] [--dumb] STREAM\n"
    "\n"
    "Describes each package of the stream STREAM ('-' for standard input): name,\n"
    "version, build time, dependencies, description and scripts, and the count\n"
    "and compressed and uncompressed sizes of its entries.\n"
    "\n"
    "  -v, --verbose  list every entry: mode, owner/group, size or device number,\n"
    "                 time and name; [removal] marks removal entries and\n"
    "                 [version ...] entries kept from an earlier release\n"
    "      --dumb     read a stream with the magic of --dumb streams\n"
    "      --keys DIR with -v, or alone: whether each package's key is one of\n"
    "                 DIR/*.pub (\"signed by KEYID (trusted)\")\n"
    "  -h, --help     show this help\n";

const char* const keygenUsage =
    "usage: pkgpack keygen -o NAME\n"
    "\n"
    "Makes an Ed25519 signing key: NAME.sec, the secret (mode 600; keep it\n"
    "offline), and NAME.pub, the public key in one line with its key id, for\n"
    "the keys directory of the systems that are to trust it. Neither file is\n"
    "replaced if it exists.\n"
    "\n"
    "  -o, --output NAME  the two files' name without .sec and .pub\n"
    "  -h, --help         show this help\n";

// IN and OUT are told apart by their order among the operands, which the parser keeps wherever the
// options stand.
const char* const signUsage =
    "usage: pkgpack sign --key NAME.sec [--dumb] IN OUT\n"
    "\n"
    "Writes every package of the stream IN ('-' for standard input) to OUT\n"
    "signed by the key: a signature it had is replaced. OUT is renamed into\n"
    "place when complete and may be IN.\n"
    "\n"
    "      --key NAME.sec the secret key; refused if group or others may read it\n"
    "      --dumb         a stream with the magic of --dumb streams\n"
    "  -h, --help         show this help\n";
