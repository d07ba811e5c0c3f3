#include "signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>

volatile sig_atomic_t interrupted = 0;

static std::atomic<pid_t> keptChildren[8];
static_assert(std::atomic<pid_t>::is_always_lock_free);

bool keepChild(pid_t child)
{
    for (auto& place : keptChildren) {
        pid_t free = 0;
        if (place.compare_exchange_strong(free, child))
            return true;
    }
    return false;
}

void releaseChild(pid_t child)
{
    for (auto& place : keptChildren) {
        pid_t kept = child;
        place.compare_exchange_strong(kept, 0);
    }
}

static bool kept(pid_t child)
{
    for (const auto& place : keptChildren)
        if (place == child)
            return true;
    return false;
}

// The children behind write pipes lead process groups of their own, out of
// the terminal's reach: Ctrl-C is passed on to them as the terminal passes
// it to the others (for those, no such group exists).
static void onInterrupt(int)
{
    int saved = errno;
    interrupted = 1;
    for (const auto& place : keptChildren)
        if (pid_t child = place)
            kill(-child, SIGINT);
    errno = saved;
}

// Looks at a finished child without reaping it first, so that a child
// whose owner waits for it by pid keeps its exit status for the owner.
static void onChild(int)
{
    int saved = errno;
    siginfo_t info = {};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0 && !kept(info.si_pid))
        waitpid(info.si_pid, nullptr, WNOHANG);
    errno = saved;
}

static void setAction(int signal, void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void installSignalHandlers()
{
    setAction(SIGINT, onInterrupt, 0);
    setAction(SIGPIPE, SIG_IGN, SA_RESTART);
    setAction(SIGCHLD, onChild, 0);
}
