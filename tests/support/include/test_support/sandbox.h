#ifndef TEST_SUPPORT_SANDBOX_H
#define TEST_SUPPORT_SANDBOX_H

// Runs programs in a private mount, PID and network namespace, chrooted
// into a small tree of the test's own: the machine's /usr and /etc
// read-only, a fresh /proc, a /dev of its own (tmpfs) with only null, zero
// and urandom, the build tree read-only at its own path, and the test's
// own plain file at /dev/tty9, directories at /tmp, /var/pdb and
// /orba/logs, and whatever else the test binds. Nothing the program does
// reaches the machine's own paths, disks or network. Needs root.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_support/temp_dir.h"

namespace test_support {

struct SandboxPaths {
    std::string workDirectory;   // where the sandbox's own directory is made
    std::string buildTree;       // seen read-only inside: the programs and their libraries
    std::string pkgunpack;       // the installer that Sandbox::pkgunpack runs
    // Further files or directories of the test, bound over the path
    // inside (made when missing) at every run: fakes of system tools.
    std::vector<std::pair<std::string, std::string>> binds = {};
    // Runs keep the network namespace of the thread that starts them (one
    // the test made) instead of a fresh one without cards.
    bool callersNetwork = false;
};

class Sandbox {
public:
    struct Result {
        int status = -1;   // exit status, or 128 + signal
        std::string out;
        std::string err;
    };

    explicit Sandbox(SandboxPaths paths);
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Whether namespaces and mounts can be had here; the reason if not.
    static bool available(std::string& reason);

    // The machine's path of a path inside the sandbox.
    std::string host(const std::string& inside) const;

    // The command line that runs command inside, for a caller that starts
    // it itself (on a pseudo-terminal, say).
    std::vector<std::string> commandLine(const std::vector<std::string>& command) const;

    // Runs the command inside, with input on its standard input.
    Result run(const std::vector<std::string>& command, const std::string& input = "");
    Result pkgunpack(const std::vector<std::string>& arguments, const std::string& input = "");

    // What was written to /dev/tty9, and to /orba/logs/postlog ("" while
    // the program has not made it).
    std::string consoleLog() const;
    std::string interactiveLog() const;

    // Every path (with mode, owner, time and contents digest) under the
    // sandbox's /tmp, but for the names given, its /var/pdb and its own "/":
    // what a program could have changed outside its root.
    std::set<std::string> outsideSnapshot(const std::set<std::string>& except) const;

private:
    SandboxPaths paths_;
    TempDir directory_;
};

} // namespace test_support

#endif
