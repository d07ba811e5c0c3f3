/*
 * Copies a Failure's message, cut to 79 characters, so callers may pass a local buffer.
 */
#include "errors.h"

#include <cstdio>

Failure::Failure(const char* message)
{
    snprintf(message_, sizeof message_, "%s", message);
}
