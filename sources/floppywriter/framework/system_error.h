// The two system calls behind Error: the thread's last error code and the
// system's message for a code (as returned, line end included; empty
// when there is none).
#pragma once

#include <string>

unsigned long systemLastError();
std::string systemMessage(unsigned long code);
