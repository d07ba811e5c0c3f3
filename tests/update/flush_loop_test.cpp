/*
 * Runs the flush loop and the kernel daemon call against the fake kernel and compares the recorded
 * calls, so the tests take no real time. A step is expected to sleep first and then flush with
 * bdflush(1,0) or, once a flush has been refused, call sync. The switch shows in syncMode() and in
 * one title handed to the callback.
 */
#include "fake_kernel.h"
#include "flush_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Loop {
    FakeKernel kernel;
    std::vector<std::string> titles;
    // Must stay below kernel and titles: members are built in declaration order, and the loop is
    // given both the kernel and a callback that fills titles. The callback holds this, so a Loop
    // must not be copied.
    FlushLoop loop;

    explicit Loop(Settings settings)
        : loop(kernel, settings, [this](const char *t) { titles.emplace_back(t); }) {}
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            loop.step();
    }
};

TEST(UpdateFlushLoop, FlushesEveryFlushDelayWhileTheKernelAccepts)
{
    Loop l(Settings{});
    l.steps(3);
    EXPECT_EQ(l.kernel.calls, (std::vector<std::string>{"sleep(5)", "bdflush(1,0)", "sleep(5)",
                                                        "bdflush(1,0)", "sleep(5)", "bdflush(1,0)"}));
    EXPECT_FALSE(l.loop.syncMode());
    EXPECT_TRUE(l.titles.empty());
}

TEST(UpdateFlushLoop, RefusedFlushSwitchesToSyncModeForGood)
{
    Loop l(Settings{2, 7});
    l.steps(2);
    l.kernel.refuse[1] = EPERM;
    l.steps(1);
    EXPECT_TRUE(l.loop.syncMode());
    EXPECT_EQ(l.titles, (std::vector<std::string>{"update (sync)"}));
    l.kernel.refuse.clear();  // a kernel that would accept again is not asked again
    l.kernel.calls.clear();
    l.steps(3);
    EXPECT_EQ(l.kernel.calls,
              (std::vector<std::string>{"sleep(7)", "sync", "sleep(7)", "sync", "sleep(7)", "sync"}));
    EXPECT_EQ(l.titles.size(), 1u);
}

TEST(UpdateFlushLoop, KernelWithoutTheCallSwitchesAtTheFirstFlush)
{
    Loop l(Settings{1, 1});
    l.kernel.refuse[1] = ENOSYS;
    l.steps(3);
    // The step whose flush is refused does not sync itself; the first sync comes after the next
    // sleep.
    EXPECT_EQ(l.kernel.calls, (std::vector<std::string>{"sleep(1)", "bdflush(1,0)", "sleep(1)",
                                                        "sync", "sleep(1)", "sync"}));
    EXPECT_EQ(l.titles, (std::vector<std::string>{"update (sync)"}));
}

TEST(UpdateFlushLoop, ZeroFlushDelayFlushesWithoutPause)
{
    Loop l(Settings{0, 30});
    l.steps(2);
    EXPECT_EQ(l.kernel.calls,
              (std::vector<std::string>{"sleep(0)", "bdflush(1,0)", "sleep(0)", "bdflush(1,0)"}));
}

TEST(UpdateKernelDaemon, AsksTheKernelToTakeOverAndEndsWithOneWhenItReturns)
{
    // The call coming back at all ends the daemon with 1, whether it returned 0 or -1.
    for (bool refused : {false, true}) {
        FakeKernel kernel;
        if (refused)
            kernel.refuse[0] = ENOSYS;
        EXPECT_EQ(runKernelDaemon(kernel), 1);
        EXPECT_EQ(kernel.calls, (std::vector<std::string>{"bdflush(0,0)"}));
    }
}

}  // namespace
