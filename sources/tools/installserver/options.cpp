/*
 * Turns the words of the command line into Options, stopping at the first problem and leaving its
 * message for the caller to print. Words are taken from left to right, so a repeated option
 * replaces its earlier value while the files pile up in order. Rules that tie options together are
 * checked after the loop, which lets them come in any order. The card name and the kernel words
 * for network boot are judged by the PXE service's own tests.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>

#include "pxe_service.h"

const char usageText[] =
    "usage: installserver [-i IFACE] [--label WORD] [--clients N] [--prepare-limit SECONDS]\n"
    "                     [--give-up SECONDS] [--pxe DIR [--pxe-append TEXT]] FILE...\n"
    "Answers routers that run \"setup -net\" on the local network and sends\n"
    "them FILE... in order: package streams, and last, if its name ends in\n"
    "\".scr\", the configuration script stored in the new system's root.\n"
    "  -i IFACE      serve on this card only (default: every card)\n"
    "  --label WORD  answer only routers whose installation label is WORD\n"
    "                (label.txt on their boot floppy, \"tarvolin\" without one)\n"
    "  --clients N   install N routers, no more, and end when they are done\n"
    "                (default: serve until stopped)\n"
    "  --prepare-limit SECONDS\n"
    "                how long a router that accepted may prepare its disk\n"
    "                before it asks for its files (default 3600)\n"
    "  --give-up SECONDS\n"
    "                how long a router may stay silent while it receives its\n"
    "                files, writing to a slow disk (default 1800)\n"
    "  --pxe DIR     also boot routers over the network (PXE) on the card of -i:\n"
    "                dnsmasq as a proxy DHCP server beside the LAN's DHCP server,\n"
    "                and TFTP of DIR's pxelinux.0, ldlinux.c32, linux (the\n"
    "                network kernel) and initrd.xz, which start setup -net\n"
    "  --pxe-append TEXT\n"
    "                words added to the network kernel's command line\n";

// A count from 1 to limit.
static bool positiveNumber(const std::string& name, const std::string& text, unsigned long limit,
                           unsigned long& number, std::string& problem)
{
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    unsigned long n = strtoul(text.c_str(), &end, 10);
    // strtoul itself skips leading blanks and takes a sign, so the first character must be a
    // digit: " 5", "+5" and "-5" are refused. *end catches trailing text, as in "10s", and errno a
    // number too large for unsigned long. On failure number keeps its old value.
    if (text.empty() || *end || errno || n == 0 || n > limit || text[0] < '0' || text[0] > '9') {
        problem = name + ": not a number from 1 to " + std::to_string(limit) + ": " + text;
        return false;
    }
    number = n;
    return true;
}

static bool isLabelCharacter(char c)
{
    // Works with signed and unsigned char alike: a byte from 0x80 up is either negative, and so
    // below the space, or fails the upper bound.
    return c > ' ' && c < 0x7f;
}

bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& problem)
{
    bool optionsDone = false;
    for (size_t i = 0; i < arguments.size(); i++) {
        const std::string& argument = arguments[i];
        // Takes the next word whatever it looks like and moves i onto it, so the loop does not see
        // it again: "--label --pxe" makes "--pxe" the label.
        auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= arguments.size()) {
                problem = std::string(name) + " needs a value";
                return nullptr;
            }
            return &arguments[++i];
        };
        // A lone "-" and an empty word count as files too. After "--" every word does, so a file
        // name may begin with '-'.
        if (optionsDone || argument.empty() || argument[0] != '-' || argument == "-") {
            options.files.push_back(argument);
        } else if (argument == "--") {
            optionsDone = true;
        } else if (argument == "-i") {
            const std::string* name = value("-i");
            if (!name)
                return false;
            // Linux holds a card name in 16 bytes including the closing zero, which leaves 15
            // characters.
            if (name->empty() || name->size() > 15) {
                problem = "-i: no such card name: " + *name;
                return false;
            }
            options.interface = *name;
        } else if (argument == "--label") {
            const std::string* word = value("--label");
            if (!word)
                return false;
            bool plain = !word->empty() && word->size() <= 31;
            for (char c : *word)
                plain = plain && isLabelCharacter(c);
            if (!plain) {
                problem = "--label: a label is 1 to 31 letters, digits or punctuation characters";
                return false;
            }
            options.label = *word;
        } else if (argument == "--pxe" || argument == "--pxe-append") {
            const std::string* text = value(argument.c_str());
            if (!text)
                return false;
            if (argument == "--pxe") {
                if (text->empty()) {
                    problem = "--pxe: the directory of the boot files is missing";
                    return false;
                }
                options.pxe = *text;
            } else {
                if (!pxeAppendAcceptable(*text)) {
                    problem = "--pxe-append: at most 200 printable characters, no quotes";
                    return false;
                }
                options.pxeAppend = *text;
            }
        } else if (argument == "--clients" || argument == "--prepare-limit" || argument == "--give-up") {
            const std::string* text = value(argument.c_str());
            // The reference picks the field that positiveNumber writes, so a refused number leaves
            // the default in place. As counts start at 1, the default of 0 for --clients cannot be
            // given by hand.
            unsigned long& number = argument == "--clients"         ? options.clients
                                    : argument == "--prepare-limit" ? options.prepareLimit
                                                                    : options.giveUp;
            // A day at most for the time limits: longer is a typing error.
            unsigned long limit = argument == "--clients" ? 1000000 : 86400;
            if (!text || !positiveNumber(argument, *text, limit, number, problem))
                return false;
        } else {
            // Options are matched as whole words, so joined forms such as "-ieth0" or "--label=x"
            // end here.
            problem = "unknown option: " + argument;
            return false;
        }
    }
    if (options.files.empty()) {
        problem = "no FILE to serve";
        return false;
    }
    // An empty interface fails this test as well, so --pxe without -i is refused. The characters
    // are checked only here because -i alone allows others.
    if (!options.pxe.empty() && !pxeInterfaceAcceptable(options.interface)) {
        problem = "--pxe answers on one card: -i IFACE (letters, digits, '.', '-', '_')";
        return false;
    }
    if (options.pxe.empty() && !options.pxeAppend.empty()) {
        problem = "--pxe-append needs --pxe";
        return false;
    }
    return true;
}
