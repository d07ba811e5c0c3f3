/*
 * Saves the console's attributes on entering raw mode and puts them back on leaving it.
 */
#include "terminal_state.h"

void TerminalState::enterRawMode()
{
    // A second call would save the raw attributes over the original ones.
    if (raw_)
        return;
    tcgetattr(input_, &saved_);
    struct termios raw = saved_;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(input_, TCSAFLUSH, &raw);
    raw_ = 1;
}

void TerminalState::restoreTerminal()
{
    if (raw_) {
        tcsetattr(input_, TCSAFLUSH, &saved_);
        raw_ = 0;
    }
    fputs("\033[?25h\017", out_);
    fflush(out_);
}
