// Puts update into the background: the kernel's flush daemon in one child,
// the flush loop in another; the caller then ends with status 0.
#pragma once

#include "kernel.h"
#include "options.h"

void startDaemons(int argc, char **argv, Kernel &kernel, const Settings &settings);
