/*
 * Runs a command on a new pseudo-terminal and gathers its output in one growing buffer. Both
 * expect and finish fill it through readSome, so text that arrives during finish can still be
 * matched by a later expect.
 */
#include "pty_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

static long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

PtyRun::PtyRun(const std::vector<std::string>& command)
{
    // execvp wants writable, null-terminated pointers; they point into this copy, which must
    // outlive the call.
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ < 0)
        throw std::runtime_error("forkpty");
    if (child_ == 0) {
        // An ignored signal would stay ignored across exec.
        signal(SIGPIPE, SIG_DFL);
        execvp(argv[0], argv.data());
        _exit(126);
    }
}

PtyRun::~PtyRun()
{
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    close(master_);
}

bool PtyRun::readSome(long long deadlineMs)
{
    long long left = deadlineMs - nowMs();
    if (left <= 0)
        return false;
    struct pollfd ready = {master_, POLLIN, 0};
    int n = poll(&ready, 1, int(left));
    if (n <= 0)
        return false;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0)
        return false;   // EIO: every holder of the terminal has gone
    screen_.append(buffer, size_t(got));
    return true;
}

bool PtyRun::expect(const std::string& text, int seconds)
{
    long long deadline = nowMs() + seconds * 1000LL;
    for (;;) {
        // Searching again from consumed_ finds text split between reads: "Contin" fails, then
        // "ue?" arrives and "Continue?" matches.
        size_t found = screen_.find(text, consumed_);
        if (found != std::string::npos) {
            consumed_ = found + text.size();
            return true;
        }
        if (!readSome(deadline))
            return false;
    }
}

void PtyRun::type(const std::string& keys)
{
    if (write(master_, keys.data(), keys.size()) != ssize_t(keys.size()))
        throw std::runtime_error("typing into the terminal");
}

int PtyRun::finish(int seconds)
{
    long long deadline = nowMs() + seconds * 1000LL;
    // Draining first keeps the child from blocking on a full terminal buffer before it can exit.
    while (readSome(deadline)) {
    }
    int status = 0;
    while (nowMs() < deadline) {
        pid_t done = waitpid(child_, &status, WNOHANG);
        if (done == child_) {
            // The pid is reaped and may be reused, so the destructor must not signal it.
            child_ = -1;
            // Death by SIGKILL, signal 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    return -1;
}

struct termios PtyRun::attributes() const
{
    struct termios attributes = {};
    tcgetattr(master_, &attributes);
    return attributes;
}
