#ifndef COMMON_TERMINAL_STATE_H
#define COMMON_TERMINAL_STATE_H

#include <cstdio>
#include <termios.h>

// The console's attributes as they were before raw mode, and the sequence
// that leaves the console usable: cursor shown, normal character set.
class TerminalState {
public:
    explicit TerminalState(int input = 0, FILE* out = stdout) : input_(input), out_(out) {}
    TerminalState(const TerminalState&) = delete;
    TerminalState& operator=(const TerminalState&) = delete;

    // Keys arrive one at a time without echo; Ctrl-C still signals.
    void enterRawMode();
    // Applies the saved attributes after raw mode, then always writes
    // ESC "[?25h" and SI.
    void restoreTerminal();

    bool raw() const { return raw_ != 0; }

private:
    int input_;
    FILE* out_;
    struct termios saved_ = {};
    int raw_ = 0;
};

#endif
