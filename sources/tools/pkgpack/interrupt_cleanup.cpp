#include "interrupt_cleanup.h"

#include <csignal>
#include <unistd.h>

namespace interrupt_cleanup {

namespace {

const int handled[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler: plain values, set only while its signals are
// blocked or before the handler is in place.
const char* volatile pathToRemove = nullptr;
volatile int fdToCut = -1;
volatile off_t cutLength = 0;
bool installed = false;

// Only async-signal-safe calls. SA_RESETHAND has restored the default
// action, so the signal raised again ends the program once the handler
// returns, as if nothing had caught it.
void undo(int signal)
{
    if (pathToRemove)
        unlink(pathToRemove);
    if (fdToCut >= 0 && ftruncate(fdToCut, cutLength) != 0) {
        // nothing more to do about it here: the signal ends the program
    }
    raise(signal);
}

void install()
{
    if (installed)
        return;
    installed = true;
    for (int signal : handled) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;   // ignored on purpose (nohup, a background job): stays so
        struct sigaction action = {};
        action.sa_handler = undo;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int other : handled)
            sigaddset(&action.sa_mask, other);
        sigaction(signal, &action, nullptr);
    }
}

sigset_t handledSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : handled)
        sigaddset(&set, signal);
    return set;
}

} // namespace

Deferred::Deferred()
{
    sigset_t set = handledSet();
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

Deferred::~Deferred()
{
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

void removeFile(const char* path)
{
    Deferred deferred;
    install();
    pathToRemove = path;
}

void cutBack(int fd, off_t length)
{
    Deferred deferred;
    install();
    cutLength = length;
    fdToCut = fd;
}

void disarm()
{
    Deferred deferred;
    pathToRemove = nullptr;
    fdToCut = -1;
}

} // namespace interrupt_cleanup
