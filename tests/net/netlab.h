#ifndef TESTS_NET_NETLAB_H
#define TESTS_NET_NETLAB_H

// Network namespaces for the tests and benchmarks: throwaway namespaces
// named "net-PID-N..." with veth pairs between them, IPv6 and reverse-path
// filtering off. They go when the NetLab goes, and a janitor process
// removes them even when the test process dies without unwinding. Needs
// root.

#include <string>
#include <vector>

#include <sys/types.h>

namespace netlab {

class NetLab {
public:
    NetLab();
    ~NetLab();
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    // Whether namespaces can be made here; the reason if not.
    static bool available(std::string& reason);

    // A new namespace with its loopback up; returns its full name.
    std::string addNamespace(const std::string& role);
    // A veth pair: cardA in namespace a, cardB in namespace b, both left
    // down and without an address.
    void addVeth(const std::string& a, const std::string& cardA, const std::string& b,
                 const std::string& cardB, unsigned mtu = 1500);
    // Waits until the card's operational state is up (carrier, and the
    // kernel ready to send on it); throws after 5 s.
    void waitUntilUp(const std::string& ns, const std::string& card);
    // Runs "ip netns exec NS sh -c COMMAND"; throws when it fails.
    void run(const std::string& ns, const std::string& command);
    std::string prefix() const { return prefix_; }

private:
    std::string prefix_;
    std::vector<std::string> namespaces_;
    int janitor_ = -1;     // write end; the janitor cleans up at its end of file
    pid_t janitorPid_ = -1;
};

// Moves the calling thread into a namespace and back at scope end. Sockets
// made meanwhile stay in that namespace.
class Inside {
public:
    explicit Inside(const std::string& ns);
    ~Inside();
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

private:
    int home_;
};

// A program run in the background inside a namespace, its output
// collected in a file; stopped (SIGTERM, then SIGKILL) if still running at
// scope end.
class Background {
public:
    Background(const std::string& ns, const std::vector<std::string>& command, const std::string& outputFile);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Waits up to seconds for the end; the exit status (128 + signal), or
    // -1 when it is still running.
    int wait(double seconds);
    void stop();
    bool running();
    std::string output() const;
    // The program's process while it runs ("ip netns exec" execs it).
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string outputFile_;
};

// The hardware address of a card in a namespace, as the client shows it:
// "XX:XX:..." in upper-case hex.
std::string hardwareAddress(const std::string& ns, const std::string& card);

} // namespace netlab

#endif
