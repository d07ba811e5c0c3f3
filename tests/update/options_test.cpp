/*
 * Feeds argument lists to runCommandLine and checks the status, both output streams, the delays
 * and the calls that reach the fake kernel. Options act one by one in command line order, so the
 * tests look at what happened before and after a stop, a refusal or a listing. A status means the
 * program should end with it; an empty one means it should carry on with the collected settings.
 */
#include "fake_kernel.h"
#include "options.h"
#include "test_support/memory_file.h"
#include "usage_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using test_support::MemoryFile;

struct Outcome {
    // Empty when the command line leaves the program to go on running, which is expected only for
    // the superuser without -d or an error.
    std::optional<int> status;
    std::string out, err;
    Settings settings;
};

Outcome run(FakeKernel &kernel, std::initializer_list<const char *> args, bool superuser = true)
{
    // Own writable copies, because argv needs char pointers and the literals are const. The vector
    // is complete before any data() is taken; growing it later could move short strings and leave
    // argv dangling.
    std::vector<std::string> strings(args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &s : strings)
        argv.push_back(s.data());
    // Ends the array as a real argv does, with argv[argc] null; argc is taken from strings and so
    // leaves it out.
    argv.push_back(nullptr);
    MemoryFile out, err;
    Outcome r;
    r.status = runCommandLine(static_cast<int>(strings.size()), argv.data(), superuser, kernel,
                              out.file(), err.file(), r.settings);
    r.out = out.text();
    r.err = err.text();
    return r;
}

const std::string fullListing =
    "bdflush version 1.4\n"
    "0:    60 Max fraction of LRU list to examine for dirty blocks\n"
    "1:   500 Max number of dirty blocks to write each time bdflush activated\n"
    "2:    64 Num of clean buffers to be loaded onto free list by refill_freelist\n"
    "3:   256 Dirty block threshold for activating bdflush in refill_freelist\n"
    "4:    15 Percentage of cache to scan for free clusters\n"
    "5:  3000 Time for data buffers to age before flushing\n"
    "6:   500 Time for non-data (dir, bitmap, etc) buffers to age before flushing\n"
    "7:  1884 Time buffer cache load average constant\n"
    "8:     2 LAV ratio (used to determine threshold for buffer fratricide).\n";

// A negative delay is refused like a missing one, not turned into a sleep
// of decades.
TEST(UpdateOptions, UsageTextAndStatusOneForHelpUnknownOptionMissingValueAndNegativeDelay)
{
    // In "-s 3 -1" the delay is complete and it is the parameter option -1 that lacks its value.
    // "-9" is no option, since the parameters stop at 8. "-f-2" has its negative value attached,
    // and the last case is a negative number too large for an int.
    for (auto args : {std::initializer_list<const char *>{"/sbin/update", "-h"},
                      {"/sbin/update", "-x"},
                      {"/sbin/update", "-f"},
                      {"/sbin/update", "-s", "3", "-1"},
                      {"/sbin/update", "-9", "4"},
                      {"/sbin/update", "-f", "-1"},
                      {"/sbin/update", "-s", "-30"},
                      {"/sbin/update", "-s", "5", "-f-2"},
                      {"/sbin/update", "-f", "-9999999999999"}}) {
        FakeKernel kernel;
        Outcome r = run(kernel, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usageText("/sbin/update"));
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(kernel.calls.empty());
    }
}

TEST(UpdateOptions, UsageStopsAtItsPlaceAfterEarlierOptionsTookEffect)
{
    FakeKernel kernel;
    // "-2 70" is already in the kernel when -h stops the parsing, while "-3 80" is never reached,
    // so parameter 3 keeps its 256.
    Outcome r = run(kernel, {"/sbin/update", "-2", "70", "-h", "-3", "80"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(kernel.params[2], 70);
    EXPECT_EQ(kernel.params[3], 256);
}

TEST(UpdateOptions, DisplayListsVersionAndAllNineParameters)
{
    FakeKernel kernel;
    Outcome r = run(kernel, {"/sbin/update", "-d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, fullListing);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> reads;
    // Gives the reads 2, 4 and so on up to 18, in the order of the listing.
    for (int n = 0; n < 9; ++n)
        reads.push_back("bdflush(" + std::to_string(2 * n + 2) + ",&)");
    EXPECT_EQ(kernel.calls, reads);  // nothing else: no flush, no sync
}

TEST(UpdateOptions, ParametersAreSetInCommandLineOrderBeforeLaterListing)
{
    FakeKernel kernel;
    // Option -1 becomes function 2*1+3 = 5 and -0 becomes 3. Parameter 0 is set twice: the listing
    // between shows 7, and 33 is what remains at the end.
    Outcome r = run(kernel, {"/sbin/update", "-1", "500", "-0", "7", "-d", "-8", "9", "-0", "33"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kernel.calls.front(), "bdflush(5,500)");
    EXPECT_EQ(kernel.calls[1], "bdflush(3,7)");
    EXPECT_NE(r.out.find("0:     7 Max fraction"), std::string::npos);
    EXPECT_NE(r.out.find("1:   500 Max number"), std::string::npos);
    EXPECT_NE(r.out.find("8:     2 LAV ratio"), std::string::npos);  // set after the listing
    EXPECT_EQ(kernel.params[8], 9);
    EXPECT_EQ(kernel.params[0], 33);
    EXPECT_EQ(kernel.calls.back(), "bdflush(3,33)");
}

TEST(UpdateOptions, EveryDigitSetsItsParameter)
{
    for (int d = 0; d <= 8; ++d) {
        FakeKernel kernel;
        std::string option = "-" + std::to_string(d);
        Outcome r = run(kernel, {"/sbin/update", option.c_str(), "4711", "-d"});
        EXPECT_EQ(r.status, 0);
        // Runs from function 3 for -0 to function 19 for -8. The write has to be the first call,
        // ahead of the reads of -d.
        EXPECT_EQ(kernel.calls.front(), "bdflush(" + std::to_string(2 * d + 3) + ",4711)");
        EXPECT_EQ(kernel.params[d], 4711);
    }
}

TEST(UpdateOptions, ValuesAreDecimalAndTextThatIsNoNumberGivesZero)
{
    FakeKernel kernel;
    // "010" must give 10, not the octal 8, and "-12x" gives -12: a parameter may be negative where
    // a delay may not. Trailing text is dropped, so "7s" is 7.
    Outcome r = run(kernel, {"/sbin/update", "-4", "abc", "-5", "010", "-6", "-12x", "-f", "x", "-s", "7s"});
    EXPECT_EQ(r.status, std::nullopt);
    EXPECT_EQ(kernel.params[4], 0);
    EXPECT_EQ(kernel.params[5], 10);
    EXPECT_EQ(kernel.params[6], -12);
    EXPECT_EQ(r.settings.flushDelay, 0u);
    EXPECT_EQ(r.settings.syncDelay, 7u);
}

TEST(UpdateOptions, RefusedParameterChangeEndsWithStatusOne)
{
    FakeKernel kernel;
    // Function 7 is the write of parameter 2, from 2*2+3.
    kernel.refuse[7] = EPERM;
    Outcome r = run(kernel, {"/sbin/update", "-1", "20", "-2", "300", "-3", "40", "-d"});
    EXPECT_EQ(r.status, 1);
    // The message holds the function, the value, the result and errno; EPERM is 1 on Linux.
    EXPECT_EQ(r.err, "bdupdate: bdflush(7,300)=-1 1\n");
    EXPECT_EQ(r.out, "");
    // The change before took effect; nothing after the refusal was tried.
    EXPECT_EQ(kernel.calls, (std::vector<std::string>{"bdflush(5,20)", "bdflush(7,300)"}));
}

TEST(UpdateOptions, RefusedChangeAfterListingStillEndsWithStatusOne)
{
    FakeKernel kernel;
    kernel.refuse[3] = ENOSYS;
    Outcome r = run(kernel, {"/sbin/update", "-d", "-0", "5"});
    EXPECT_EQ(r.status, 1);
    // The listing was complete before the change was refused, so it stays in the output although
    // the status is 1.
    EXPECT_EQ(r.out, fullListing);
    EXPECT_EQ(r.err, "bdupdate: bdflush(3,5)=-1 38\n");
}

TEST(UpdateOptions, FailedReadEndsOnlyTheListing)
{
    FakeKernel kernel;
    kernel.refuse[8] = EINVAL;  // parameter 3
    Outcome r = run(kernel, {"/sbin/update", "-d", "-1", "9"});
    EXPECT_EQ(r.status, 0);
    // Leaves the version line and parameters 0 to 2, everything printed before the read of
    // parameter 3 failed.
    EXPECT_EQ(r.out, fullListing.substr(0, fullListing.find("3:")));
    EXPECT_EQ(r.err, "bdupdate:(3) bdflush(00000008,&d)=-1 22\n"
                     "bdflush: Invalid argument\n");
    EXPECT_EQ(kernel.params[1], 9);  // the options after -d still count
}

TEST(UpdateOptions, KernelWithoutTheCallListsNothingButTheVersion)
{
    FakeKernel kernel;
    // Covers the functions 0 to 20, and with them the nine reads from 2 to 18. The listing gives
    // up at the first one, yet the status stays 0.
    for (int f = 0; f < 21; ++f)
        kernel.refuse[f] = ENOSYS;
    Outcome r = run(kernel, {"/sbin/update", "-d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "bdflush version 1.4\n");
    EXPECT_EQ(r.err, "bdupdate:(0) bdflush(00000002,&d)=-1 38\n"
                     "bdflush: Function not implemented\n");
}

TEST(UpdateOptions, DelaysAndDefaults)
{
    FakeKernel kernel;
    Outcome defaults = run(kernel, {"/sbin/update"});
    EXPECT_EQ(defaults.status, std::nullopt);
    EXPECT_EQ(defaults.settings.flushDelay, 5u);
    EXPECT_EQ(defaults.settings.syncDelay, 30u);
    // The value may be attached, as in "-s2", and the later -f wins over the earlier one. Zero is
    // a valid delay.
    Outcome set = run(kernel, {"/sbin/update", "-f", "1", "-s2", "-f", "0"});
    EXPECT_EQ(set.status, std::nullopt);
    EXPECT_EQ(set.settings.flushDelay, 0u);
    EXPECT_EQ(set.settings.syncDelay, 2u);
    // Here "-0" is the value of -s and not the option for parameter 0, and it counts as zero
    // rather than as negative. The empty call list below confirms that no parameter was written.
    Outcome minusZero = run(kernel, {"/sbin/update", "-s", "-0"});
    EXPECT_EQ(minusZero.status, std::nullopt);
    EXPECT_EQ(minusZero.settings.syncDelay, 0u);
    EXPECT_EQ(set.out + set.err, "");
    EXPECT_TRUE(kernel.calls.empty());  // the superuser goes into the background untouched
}

TEST(UpdateOptions, OrdinaryUserFlushesSyncsOnceAndEnds)
{
    // The result of the flush does not matter: sync follows and the status is 0 even when the
    // kernel refuses it.
    for (bool refused : {false, true}) {
        FakeKernel kernel;
        if (refused)
            kernel.refuse[1] = ENOSYS;
        Outcome r = run(kernel, {"./update", "-f", "2"}, false);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "./update: not run as superuser, bdflush() and sync() called.\n");
        EXPECT_EQ(kernel.calls, (std::vector<std::string>{"bdflush(1,0)", "sync"}));
    }
}

TEST(UpdateOptions, DisplayEndsBeforeTheOrdinaryUserCase)
{
    FakeKernel kernel;
    Outcome r = run(kernel, {"update", "-d"}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Just the nine reads of the listing; a flush or sync for the ordinary user would add to the
    // count.
    EXPECT_EQ(kernel.calls.size(), 9u);
}

}  // namespace
