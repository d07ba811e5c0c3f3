#ifndef TEST_SUPPORT_ERROR_OF_H
#define TEST_SUPPORT_ERROR_OF_H

#include <string>

namespace test_support {

// The message of the Error that an action throws, or "" if it throws
// none; other exceptions pass through.
template <class Error, class Action> std::string errorOf(Action&& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

} // namespace test_support

#endif
