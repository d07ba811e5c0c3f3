#include "daemon.h"

#include "flush_loop.h"
#include "process_title.h"

#include <csignal>
#include <unistd.h>

void startDaemons(int argc, char **argv, Kernel &kernel, const Settings &settings)
{
    for (int fd = 0; fd < 256; ++fd)
        close(fd);
    if (chdir("/") != 0) {
        // Staying in the start directory only keeps it busy.
    }
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGCHLD, SIG_IGN);  // children are reaped by the kernel

    auto retitle = [argv, argc](const char *title) { setProcessTitle(argv, argc, title); };

    // Fork failures are not reported: init's entry is done either way.
    if (fork() == 0) {
        retitle("bdflush (daemon)");
        setsid();
        _exit(runKernelDaemon(kernel));
    }
    if (fork() == 0) {
        retitle("update (bdflush)");
        setsid();
        FlushLoop(kernel, settings, retitle).run();
    }
}
