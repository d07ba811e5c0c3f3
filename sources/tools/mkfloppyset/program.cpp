/*
 * Turns the command line into a Command and runs one of two jobs with it: checking a set or
 * writing one. parse throws SetError at the first argument it cannot use and checks the
 * combination of options after the last one. runMkfloppyset catches these and the failures of the
 * jobs in one place, so they end as one message on err and exit status 1.
 */
#include "program.h"

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "set_checker.h"
#include "set_error.h"
#include "set_writer.h"

// Both default part sizes are 20 groups. A block of 4096 bytes less its CRC-32 carries 4092, so 20
// * 16 * 4092 = 1309440, and with one block of each group given to parity 20 * 15 * 4092 =
// 1227600.
const char* const mkfloppysetUsage =
    "usage: mkfloppyset -o DIR [--parity] [--part-bytes N] [--images] [--iso [--boot-floppy IMG]]\n"
    "                   [--keys KEYS] STREAM\n"
    "       mkfloppyset --check DIR [--keys KEYS]\n"
    "\n"
    "Cuts the package stream STREAM into the part files of a floppy set,\n"
    "DIR/tarvolin.t00, DIR/tarvolin.t01, ..., one for each 1.44 MB floppy:\n"
    "a header, then groups of 16 blocks of 4096 bytes, each with a CRC-32.\n"
    "\n"
    "  -o DIR          the directory of the set (made if missing)\n"
    "  --parity        end every group with a parity block that rebuilds one\n"
    "                  bad block of the group\n"
    "  --part-bytes N  stream bytes per part; by default 1309440, with\n"
    "                  --parity 1227600 (20 groups)\n"
    "  --images        also a FAT12 floppy image per part: DIR/disk2.img for\n"
    "                  part 0, DIR/disk3.img for part 1, ... (disk 1 boots)\n"
    "  --iso           also DIR/tarvolin.iso, a CD-ROM image holding the stream\n"
    "                  as tarvolin.tpk\n"
    "  --boot-floppy IMG  with --iso: the CD-ROM image boots a copy of the boot\n"
    "                  floppy image IMG (El Torito floppy emulation) whose loader\n"
    "                  starts the CD-ROM installation by default\n"
    "  --check DIR     verify the part files and floppy images in DIR: every\n"
    "                  block, the headers, the joined stream\n"
    "  --keys KEYS     show each package's signature against the public keys\n"
    "                  KEYS/*.pub; with --check, a package that routers trusting\n"
    "                  only those keys would refuse is a problem\n"
    "  -h, --help      show this text\n";

namespace {

// An empty check means that a set is to be written, otherwise it is the directory to verify;
// set.keys serves both jobs.
struct Command {
    SetOptions set;
    std::string check;
    bool help = false;
};

uint64_t partBytesValue(const std::string& text)
{
    char* end;
    errno = 0;
    unsigned long long n = strtoull(text.c_str(), &end, 10);
    // strtoull would take leading blanks or a sign, so the first character must be a digit; *end
    // catches "12k" and errno a number too large. A 0 would look to parse like an option not
    // given.
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end || errno || n == 0)
        throw SetError("--part-bytes: '" + text + "' is no positive number of bytes");
    return n;
}

Command parse(const std::vector<std::string>& args)
{
    Command command;
    std::vector<std::string> operands;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        // Steps i past the value, so the loop does not read it as an option; a value may therefore
        // begin with '-'. arg still refers to the option, which the message names.
        auto value = [&]() -> const std::string& {
            if (i + 1 == args.size())
                throw SetError("option '" + arg + "' needs a value");
            return args[++i];
        };
        if (arg == "-h" || arg == "--help") command.help = true;
        else if (arg == "-o") command.set.directory = value();
        else if (arg == "--parity") command.set.parity = true;
        else if (arg == "--part-bytes") command.set.partBytes = partBytesValue(value());
        else if (arg == "--images") command.set.images = true;
        else if (arg == "--iso") command.set.iso = true;
        else if (arg == "--boot-floppy") command.set.bootFloppy = value();
        else if (arg == "--check") command.check = value();
        else if (arg == "--keys") command.set.keys = value();
        else if (arg == "--") {
            // After -- nothing is read as an option, so a stream whose name begins with '-' can be
            // given.
            operands.insert(operands.end(), args.begin() + i + 1, args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-')
            throw SetError("unknown option '" + arg + "' (see 'mkfloppyset --help')");
        else
            operands.push_back(arg);
    }
    // Help is answered before the checks below, so it needs no stream or directory; an unknown
    // option or a missing value has thrown by now.
    if (command.help)
        return command;
    if (!command.check.empty()) {
        // --keys is left out of this test because it goes with --check too.
        if (!operands.empty() || !command.set.directory.empty() || command.set.parity || command.set.partBytes ||
            command.set.images || command.set.iso || !command.set.bootFloppy.empty())
            throw SetError("--check DIR takes nothing else");
        return command;
    }
    if (!command.set.bootFloppy.empty() && !command.set.iso)
        throw SetError("--boot-floppy makes the CD-ROM image boot: it needs --iso");
    if (command.set.directory.empty())
        throw SetError("the set's directory is missing: -o DIR (see 'mkfloppyset --help')");
    if (operands.empty())
        throw SetError("the package stream is missing (see 'mkfloppyset --help')");
    if (operands.size() > 1)
        throw SetError("one package stream only, but '" + operands[1] + "' follows '" + operands[0] + "'");
    command.set.stream = operands[0];
    return command;
}

} // namespace

int runMkfloppyset(const std::vector<std::string>& args, FILE* out, FILE* err)
{
    try {
        Command command = parse(args);
        if (command.help) {
            fputs(mkfloppysetUsage, out);
            return 0;
        }
        bool good = true;
        if (!command.check.empty())
            good = checkFloppySet(command.check, out, command.set.keys);
        else
            writeFloppySet(command.set, out);
        // Buffered output may first fail here, on a full disk for example; without this test the
        // status could still be 0.
        if (fflush(out) != 0)
            throw SetError("standard output: write error");
        return good ? 0 : 1;
    } catch (const std::exception& e) {
        // Flushing first puts the report so far ahead of the message when both streams go to one
        // terminal.
        fflush(out);
        fprintf(err, "mkfloppyset: %s\n", e.what());
        return 1;
    }
}
