// The foreground part of update: options in command-line order, the
// parameter listing, and the ordinary-user case.
#pragma once

#include "kernel.h"

#include <cstdio>
#include <optional>

struct Settings {
    unsigned flushDelay = 5;  // seconds between flushes in bdflush mode
    unsigned syncDelay = 30;  // seconds between syncs in sync mode
};

extern const char *const parameterDescriptions[];  // ended by a null entry
extern const char versionText[];

// Returns the exit status when the program ends here, or nothing when it
// is to go into the background with the settings given.
std::optional<int> runCommandLine(int argc, char **argv, bool superuser, Kernel &kernel,
                                  std::FILE *out, std::FILE *err, Settings &settings);
