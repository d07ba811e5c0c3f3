#ifndef TESTS_PKGUNPACK_SANDBOX_H
#define TESTS_PKGUNPACK_SANDBOX_H

// Runs programs in a private mount and PID namespace, chrooted into a
// small tree of the test's own: the machine's /usr and /etc read-only, a
// fresh /proc, /dev with null and zero, and the test's own plain file at
// /dev/tty9, directories at /tmp, /var/pdb and /orba/logs. Nothing the
// program does reaches the machine's own paths. Needs root.

#include <set>
#include <string>
#include <vector>

class Sandbox {
public:
    struct Result {
        int status = -1;   // exit status, or 128 + signal
        std::string out;
        std::string err;
    };

    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Whether namespaces and mounts can be had here; the reason if not.
    static bool available(std::string& reason);

    // The machine's path of a path inside the sandbox.
    std::string host(const std::string& inside) const;

    Result run(const std::vector<std::string>& command, const std::string& input = "");
    Result pkgunpack(const std::vector<std::string>& arguments, const std::string& input = "");

    std::string consoleLog() const;       // /dev/tty9
    std::string interactiveLog() const;   // /orba/logs/postlog

    // Every path (with mode, owner, time and contents digest) under the
    // sandbox's /tmp, but for the names given, its /var/pdb and its own "/":
    // what a program could have changed outside its root.
    std::set<std::string> outsideSnapshot(const std::set<std::string>& except) const;

private:
    std::string directory_;
};

#endif
