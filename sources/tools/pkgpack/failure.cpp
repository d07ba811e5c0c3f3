/*
 * Throws a PackError made from errno, which must still be untouched.
 */
#include "failure.h"

#include <cerrno>
#include <cstring>

void failWithErrno(const std::string& culprit)
{
    throw PackError(culprit + ": " + strerror(errno));
}
