#ifndef SETUP_SIGNALS_H
#define SETUP_SIGNALS_H

#include <csignal>
#include <sys/types.h>

#include "errors.h"

// Set to 1 by the SIGINT handler; the main line reacts at its next
// interrupt point and clears it once the interruption is reported.
extern volatile sig_atomic_t interrupted;

// SIGINT sets the flag (no SA_RESTART, so a blocking call returns early),
// SIGPIPE is ignored (a write into a dead pipe fails instead of killing
// us), SIGCHLD reaps a finished child that nobody waits for.
void installSignalHandlers();

// Between these two, the SIGCHLD handler leaves the child alone, so that
// its owner can wait for it by pid and learn its exit status. A few
// children can be kept at once (a tool run while the installer pipe is
// open); false when all places are taken.
bool keepChild(pid_t child);
void releaseChild(pid_t child);

// An interrupt point: the value passes through unless Ctrl-C was pressed.
template <class T>
T checkInterrupt(T value)
{
    if (interrupted)
        throw Interrupt();
    return value;
}

#endif
