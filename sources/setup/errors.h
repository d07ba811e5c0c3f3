#ifndef SETUP_ERRORS_H
#define SETUP_ERRORS_H

#include <exception>

// The three ways a step of the installer ends early. All are thrown by
// value and caught by reference in runSetup (BadFloppy already in the
// floppy-set loop).

// A step failed for good; the message names the failure.
class Failure : public std::exception {
public:
    explicit Failure(const char* message);
    const char* what() const noexcept override { return message_; }

private:
    char message_[80];
};

// A floppy part cannot be read or fails its checks: ask for it again.
class BadFloppy : public std::exception {
public:
    const char* what() const noexcept override { return "bad floppy"; }
};

// Ctrl-C was pressed, or the user declined to erase the disk.
class Interrupt : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

#endif
