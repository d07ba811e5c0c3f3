#ifndef SETUP_CONSOLE_H
#define SETUP_CONSOLE_H

#include <cstdio>

#include "terminal_state.h"

// What the user sees and types: the system console on standard input and
// output. Keys are read one at a time from the input descriptor, each read
// an interrupt point; text goes to the output stream, flushed before any
// wait. The busy dots are written by a signal handler straight to file
// descriptor 1, as only that is safe there.
class Console {
public:
    explicit Console(int input = 0, FILE* out = stdout) : input_(input), out_(out), terminal_(input, out) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    FILE* out() { return out_; }
    TerminalState& terminal() { return terminal_; }

    // printf to the console.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Raw mode, cursor hidden, screen cleared, the welcome lines.
    void showWelcome(const char* text);
    // "question [y/n]:" until y/Y or n/N; other keys ring the bell. The end
    // of input counts as "n".
    bool askYesNo(const char* question);
    // Until the key (true) or the end of input (false); other keys ring
    // the bell.
    bool waitForKey(int key);

    // The text, then a dot every second until stopBusy.
    void startBusy(const char* text);
    void stopBusy();

private:
    // One key, or -1 at the end of input. An interrupt point.
    int readKey();
    void bell();

    int input_;
    FILE* out_;
    TerminalState terminal_;
};

#endif
