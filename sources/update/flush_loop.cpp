/*
 * Flushes old buffers after each sleep and switches for good to sync after the first nonzero
 * result.
 */
#include "flush_loop.h"

void FlushLoop::step()
{
    if (syncMode_) {
        kernel_.sleep(settings_.syncDelay);
        kernel_.sync();
        return;
    }
    kernel_.sleep(settings_.flushDelay);
    if (kernel_.bdflush(1, 0) != 0) {
        retitle_("update (sync)");
        syncMode_ = true;
    }
}

int runKernelDaemon(Kernel &kernel)
{
    kernel.bdflush(0, 0);
    return 1;
}
