/*
 * Answers the program's system error calls from two variables that tests set; a code other than
 * lastError gets an empty message, as if the system had none.
 */
#include "fake_system_error.h"

#include "framework/system_error.h"

namespace fake_system {
unsigned long lastError = 1813;
std::string message = "The specified resource type cannot be found in the image file.\r\n";
}  // namespace fake_system

unsigned long systemLastError()
{
    return fake_system::lastError;
}

std::string systemMessage(unsigned long code)
{
    return code == fake_system::lastError ? fake_system::message : std::string();
}

void setSystemLastError(unsigned long code)
{
    fake_system::lastError = code;
}
