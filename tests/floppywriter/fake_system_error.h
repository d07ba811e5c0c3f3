// The last system error and its message as the tests set them.
#pragma once

#include <string>

namespace fake_system {
extern unsigned long lastError;
extern std::string message;  // for lastError; empty: the system has none
}  // namespace fake_system
