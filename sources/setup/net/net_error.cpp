/*
 * Formats the text at construction, while errno still holds the failure.
 */
#include "net_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace net {

error::error(const char* message) : message_(message)
{
    snprintf(text_, sizeof text_, "%s: %s", message, strerror(errno));
}

} // namespace net
