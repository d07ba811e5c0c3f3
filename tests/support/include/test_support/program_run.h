/*
 * Forks a child, runs a command in it and returns its exit status together with everything it
 * wrote. Output goes to two temporary files instead of pipes, so the child can write any amount
 * while the parent simply waits, then reads both files back. Failures in the parent are thrown; a
 * child that cannot open its input or start the program exits with 127.
 */
#ifndef TEST_SUPPORT_PROGRAM_RUN_H
#define TEST_SUPPORT_PROGRAM_RUN_H

// Running a program with its output captured.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

// The message takes its reason from errno, so call this directly after the call being checked.
inline void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + strerror(errno));
}

struct Outcome {
    int status = -1;   // exit status, or -1 if killed by a signal
    std::string out;
    std::string err;
};

// Reads from the current offset; a read error ends the text just as end of file does.
inline std::string drain(int fd)
{
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

// Runs program with args; standard input from inputPath (default
// /dev/null); extra environment entries "NAME=VALUE" added; a prefix
// such as {"setpriv", ...} runs the program through another.
inline Outcome run(const std::vector<std::string>& command, const std::string& inputPath = "/dev/null",
               const std::vector<std::string>& environment = {})
{
    char outName[] = "/tmp/program-run-out.XXXXXX";
    char errName[] = "/tmp/program-run-err.XXXXXX";
    int outFd = mkstemp(outName), errFd = mkstemp(errName);
    check(outFd >= 0 && errFd >= 0, "mkstemp");
    // The open descriptors keep the files alive, so nothing stays in /tmp even if a later step
    // throws.
    unlink(outName);
    unlink(errName);
    pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        int in = open(inputPath.c_str(), O_RDONLY);
        if (in < 0)
            _exit(127);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // putenv stores the pointer itself, so the strings must last until execvp.
        for (const std::string& entry : environment)
            putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        for (const std::string& arg : command)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status;
    check(waitpid(pid, &status, 0) == pid, "waitpid");
    Outcome result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Parent and child share one file offset, which now stands after the last byte written;
    // without rewinding, drain would return nothing.
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    result.out = drain(outFd);
    result.err = drain(errFd);
    close(outFd);
    close(errFd);
    return result;
}

inline bool isRoot() { return geteuid() == 0; }

}  // namespace test_support

#endif
