#ifndef SETUP_TESTS_PTY_RUN_H
#define SETUP_TESTS_PTY_RUN_H

// A program on a pseudo-terminal, as on the console: the test types keys
// (Ctrl-C included) and reads the screen's bytes as they come.

#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

class PtyRun {
public:
    explicit PtyRun(const std::vector<std::string>& command);
    ~PtyRun();
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    // Reads until text has appeared after what earlier expects consumed;
    // false at the end of output or after the deadline.
    bool expect(const std::string& text, int seconds = 30);
    void type(const std::string& keys);
    // Reads to the end of output and waits: the exit status, or 128 + signal.
    int finish(int seconds = 30);
    // The terminal's attributes as the program left them.
    struct termios attributes() const;

    // Everything the program wrote.
    const std::string& screen() const { return screen_; }

private:
    // One read within the deadline; false at the end of output or timeout.
    bool readSome(long long deadlineMs);

    int master_ = -1;
    pid_t child_ = -1;
    std::string screen_;
    size_t consumed_ = 0;
};

#endif
