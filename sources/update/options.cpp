/*
 * Reads the command line of update and carries out what can be done at once: setting kernel
 * parameters, listing them, or a single flush and sync for a user who is not the superuser.
 * Options act in the order given, while the parser is still running. runCommandLine() returns an
 * exit status when the program is finished, or no value when the caller should go on with the
 * delays left in settings.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The index is the parameter's number, the same digit as its option, and the null pointer ends the
// loop in listParameters().
const char *const parameterDescriptions[] = {
    "Max fraction of LRU list to examine for dirty blocks",
    "Max number of dirty blocks to write each time bdflush activated",
    "Num of clean buffers to be loaded onto free list by refill_freelist",
    "Dirty block threshold for activating bdflush in refill_freelist",
    "Percentage of cache to scan for free clusters",
    "Time for data buffers to age before flushing",
    "Time for non-data (dir, bitmap, etc) buffers to age before flushing",
    "Time buffer cache load average constant",
    "LAV ratio (used to determine threshold for buffer fratricide).",
    nullptr,
};

const char versionText[] = "1.4";

namespace {

void usage(std::FILE *err, const char *name)
{
    std::fprintf(err, "usage: %s [-012345678] [-d] [-s sync-delay] [-f flush-delay]\n", name);
    std::fputs("  -0  Max fraction of LRU list to examine for dirty blocks \n"
               "  -1  Max number of dirty blocks to write each time bdflush activated \n"
               "  -2  Num of clean buffers to be loaded onto free list by refill_freelist \n"
               "  -3  Dirty block threshold for activating bdflush in refill_freelist \n"
               "  -4  Percentage of cache to scan for free clusters \n"
               "  -5  Time for data buffers to age before flushing \n"
               "  -6  Time for non-data (dir, bitmap, etc) buffers to age before flushing \n"
               "  -7  Time buffer cache load average constant \n"
               "  -8  LAV ratio (used to determine threshold for buffer fratricide) \n"
               "  -d  Display kernel parameters\n"
               "  -f  Call flush this often (in seconds)\n"
               "  -h  Give this help\n"
               "  -s  If acting as update then call sync this often (in seconds)\n",
               err);
}

// A failed read ends the listing only.
void listParameters(Kernel &kernel, std::FILE *out, std::FILE *err)
{
    std::fprintf(out, "bdflush version %s\n", versionText);
    for (int n = 0; parameterDescriptions[n]; ++n) {
        int value = 0;
        // Each parameter has two function numbers, an even one to read and the next odd one to
        // set: parameter 5 is read with 12 and set with 13.
        int function = 2 * n + 2;
        // For reading, the data argument carries the address at which the call stores the value.
        int result = kernel.bdflush(function, reinterpret_cast<long>(&value));
        if (result != 0) {
            // Saved at once, because the output calls that follow may change errno.
            int error = errno;
            std::fprintf(err, "bdupdate:(%d) bdflush(%08x,&d)=%d %d\n", n, function, result, error);
            std::fprintf(err, "bdflush: %s\n", std::strerror(error));  // as perror
            return;
        }
        std::fprintf(out, "%d: %5d %s\n", n, value, parameterDescriptions[n]);
    }
}

}  // namespace

std::optional<int> runCommandLine(int argc, char **argv, bool superuser, Kernel &kernel,
                                  std::FILE *out, std::FILE *err, Settings &settings)
{
    bool display = false;
    optind = 0;  // full rescan, so that the parser can run more than once
    for (int c; (c = getopt(argc, argv, "dhs:f:1:2:3:4:5:6:7:8:0:")) != -1;) {
        switch (c) {
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': {
            long value = std::strtol(optarg, nullptr, 10);
            int function = 2 * (c - '0') + 3;
            // Takes effect immediately, so parameters set by earlier options stay set when a later
            // one fails.
            int result = kernel.bdflush(function, value);
            if (result != 0) {
                int error = errno;
                std::fprintf(err, "bdupdate: bdflush(%d,%d)=%d %d\n", function,
                             static_cast<int>(value), result, error);
                return 1;
            }
            break;
        }
        case 'd':
            // Parsing goes on after the listing. It shows values set by options before -d, not
            // those set by options after it.
            listParameters(kernel, out, err);
            display = true;
            break;
        case 'f':
        case 's': {
            // A negative delay would become a sleep of decades.
            long seconds = std::strtol(optarg, nullptr, 10);
            if (seconds < 0) {
                usage(err, argv[0]);
                return 1;
            }
            (c == 'f' ? settings.flushDelay : settings.syncDelay) = static_cast<unsigned>(seconds);
            break;
        }
        default:  // -h, an unknown option, a missing value
            usage(err, argv[0]);
            return 1;
        }
    }
    // Comes before the superuser test, so -d ends here for any user, with status 0 even if the
    // listing stopped early.
    if (display)
        return 0;
    if (!superuser) {
        // The same flush call that FlushLoop::step() makes, but once; its result is not looked at
        // because sync follows in either case.
        kernel.bdflush(1, 0);
        kernel.sync();
        std::fprintf(err, "%s: not run as superuser, bdflush() and sync() called.\n", argv[0]);
        return 0;
    }
    // No exit status means that nothing on the command line ended the program. Delays not given as
    // options keep the values the caller put into settings.
    return std::nullopt;
}
