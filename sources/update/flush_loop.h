// The second background process: flushes old dirty buffers every flush
// delay, and calls sync every sync delay from the first refused flush on.
#pragma once

#include "kernel.h"
#include "options.h"

#include <functional>

class FlushLoop {
public:
    using Retitle = std::function<void(const char *)>;

    FlushLoop(Kernel &kernel, const Settings &settings, Retitle retitle)
        : kernel_(kernel), settings_(settings), retitle_(std::move(retitle)) {}

    void step();
    [[noreturn]] void run()
    {
        for (;;)
            step();
    }
    bool syncMode() const { return syncMode_; }

private:
    Kernel &kernel_;
    Settings settings_;
    Retitle retitle_;
    bool syncMode_ = false;  // one way: a kernel that refuses a flush is not asked again
};

// The first background process: becomes the kernel's flush daemon; the
// returned exit status applies only when the kernel does not do that.
int runKernelDaemon(Kernel &kernel);
