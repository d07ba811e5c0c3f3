// The exception of the window layer and of the program: the failing
// step's text, then the system's explanation of the last error and its
// code, e.g. "CreateDialog: <system message>\r\nError code: 1814".
#pragma once

#include <exception>
#include <string>

class Error : public std::exception {
public:
    explicit Error(const char *text);
    const char *what() const noexcept override { return message_.c_str(); }
    // The calling thread's last system error code.
    virtual unsigned long lastError() const;

private:
    std::string message_;
};
