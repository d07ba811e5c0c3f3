/*
 * Turns the errno of a failed system call into a SetError.
 */
#include "set_error.h"

#include <cerrno>
#include <cstring>

void failSystemCall(const std::string& culprit)
{
    throw SetError(culprit + ": " + strerror(errno));
}
