// The system calls behind Error: the thread's last error code and the
// system's message for a code (as returned, line end included; empty
// when there is none); and setting the code, for a failure that the
// program finds itself.
#pragma once

#include <string>

unsigned long systemLastError();
std::string systemMessage(unsigned long code);
void setSystemLastError(unsigned long code);
