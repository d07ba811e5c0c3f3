#ifndef MKFLOPPYSET_SET_ERROR_H
#define MKFLOPPYSET_SET_ERROR_H

#include <exception>
#include <string>
#include <utility>

// Every failure of mkfloppyset: a message that names its culprit. The
// top of the program prints it after "mkfloppyset: " and exits with 1.
class SetError : public std::exception {
public:
    explicit SetError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// SetError "CULPRIT: <text of errno>", for a failed system call.
[[noreturn]] void failSystemCall(const std::string& culprit);

#endif
