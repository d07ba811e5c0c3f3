/*
 * Builds and tears down network namespaces by handing "ip" commands to the shell, and runs code or
 * programs inside them. A NetLab records the names it makes and its destructor deletes them; a
 * forked janitor on the read end of a pipe sweeps up by prefix once the write end is closed, by
 * the destructor or by the death of the process. Inside switches the calling thread with setns,
 * while Background forks a child that goes through "ip netns exec". A namespace must exist before
 * cards, threads or programs are put into it.
 */
#include "netlab.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace netlab {

static std::atomic<unsigned> labs{0};

// A shell killed by a signal, or a system() that returns -1, comes out as 128, so callers can take
// 0 alone as success.
static int shell(const std::string& command)
{
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Removes every namespace whose name starts with prefix.
static void removeNamespaces(const std::string& prefix)
{
    DIR* directory = opendir("/run/netns");
    if (!directory)
        return;
    // Names are gathered first and deleted after closedir, since a deletion takes an entry out of
    // the directory being read.
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(directory))
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            names.push_back(entry->d_name);
    closedir(directory);
    for (auto& name : names)
        shell("ip netns del '" + name + "' 2>/dev/null");
}

bool NetLab::available(std::string& reason)
{
    if (geteuid() != 0) {
        reason = "needs root for network namespaces";
        return false;
    }
    if (shell("ip netns list >/dev/null 2>&1") != 0) {
        reason = "ip netns does not work here";
        return false;
    }
    return true;
}

// The closing dash keeps prefixes apart: "net-70-1-" does not match "net-70-10-s". The counter
// separates several labs of one process.
NetLab::NetLab()
    : prefix_("net-" + std::to_string(getpid()) + "-" + std::to_string(labs++) + "-")
{
    int ends[2];
    // O_CLOEXEC keeps the write end out of programs executed later; one still running would
    // otherwise hold the pipe open and the janitor back.
    if (pipe2(ends, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe");
    janitorPid_ = fork();
    if (janitorPid_ < 0)
        throw std::runtime_error("fork");
    if (janitorPid_ == 0) {
        // The janitor: waits for its parent to go or to be done, then
        // removes what is left under the prefix.
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        // The janitor's own copy of the write end must go, or its read would never see end of
        // file.
        close(ends[1]);
        char byte;
        while (read(ends[0], &byte, 1) != 0 && errno == EINTR) {
        }
        removeNamespaces(prefix_);
        _exit(0);
    }
    close(ends[0]);
    janitor_ = ends[1];
}

NetLab::~NetLab()
{
    for (auto& ns : namespaces_)
        shell("ip netns del '" + ns + "' 2>/dev/null");
    // Closing comes before waiting: the janitor ends only after it sees end of file, so the other
    // order would block.
    close(janitor_);
    int status;
    waitpid(janitorPid_, &status, 0);
}

void NetLab::run(const std::string& ns, const std::string& command)
{
    // The command is put in single quotes, so it must not contain one itself.
    std::string line = "ip netns exec '" + ns + "' sh -c '" + command + "'";
    if (shell(line) != 0)
        throw std::runtime_error("failed: " + line);
}

void NetLab::waitUntilUp(const std::string& ns, const std::string& card)
{
    run(ns, "for i in $(seq 500); do [ \"$(cat /sys/class/net/" + card +
                "/operstate)\" = up ] && exit 0; sleep 0.01; done; exit 1");
}

std::string NetLab::addNamespace(const std::string& role)
{
    std::string name = prefix_ + role;
    if (shell("ip netns add '" + name + "'") != 0)
        throw std::runtime_error("ip netns add " + name);
    // Recorded before the settings are made, so that the destructor also removes a namespace whose
    // setup failed.
    namespaces_.push_back(name);
    run(name, "sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 "
              "net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0 && ip link set lo up");
    return name;
}

void NetLab::addVeth(const std::string& a, const std::string& cardA, const std::string& b,
                     const std::string& cardB, unsigned mtu)
{
    std::string line = "ip link add name " + cardA + " netns '" + a + "' mtu " + std::to_string(mtu) +
                       " type veth peer name " + cardB + " netns '" + b + "' mtu " + std::to_string(mtu);
    if (shell(line) != 0)
        throw std::runtime_error("failed: " + line);
}

Inside::Inside(const std::string& ns)
{
    // setns acts on one thread, so the way back is taken from thread-self; /proc/self would name
    // the main thread's namespace.
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (home_ < 0 || target < 0 || setns(target, CLONE_NEWNET) < 0)
        throw std::runtime_error("cannot enter namespace " + ns);
    close(target);
}

Inside::~Inside()
{
    setns(home_, CLONE_NEWNET);
    close(home_);
}

Background::Background(const std::string& ns, const std::vector<std::string>& command,
                       const std::string& outputFile)
    : outputFile_(outputFile)
{
    std::vector<std::string> full = {"ip", "netns", "exec", ns};
    full.insert(full.end(), command.begin(), command.end());
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    if (pid_ == 0) {
        int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv;
        for (auto& word : full)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
}

Background::~Background()
{
    stop();
}

int Background::wait(double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The child is polled before the clock is looked at, so wait(0) checks exactly once. After the
    // end pid_ is -1, which keeps stop() from signalling a reused number, and later calls return
    // the kept status: 128 + 15 = 143 after a SIGTERM death.
    while (pid_ > 0) {
        int status;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= until)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

bool Background::running()
{
    return wait(0) == -1 && pid_ > 0;
}

void Background::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    if (wait(3) == -1) {
        kill(pid_, SIGKILL);
        wait(10);
    }
}

std::string Background::output() const
{
    std::ifstream in(outputFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string hardwareAddress(const std::string& ns, const std::string& card)
{
    Inside inside(ns);
    int query = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq request {};
    strncpy(request.ifr_name, card.c_str(), IFNAMSIZ - 1);
    bool known = query >= 0 && ioctl(query, SIOCGIFHWADDR, &request) == 0;
    if (query >= 0)
        close(query);
    if (!known)
        throw std::runtime_error("no card " + card + " in " + ns);
    // Read as unsigned: a plain char of 0xFE could be sign-extended and print as FFFFFFFE.
    const unsigned char* a = (const unsigned char*)request.ifr_hwaddr.sa_data;
    char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

} // namespace netlab
