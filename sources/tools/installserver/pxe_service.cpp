/*
 * Runs dnsmasq as a child process that offers the boot files to routers on one card. Starting
 * builds a run directory of its own with copies of the boot files, the pxelinux menu and the
 * dnsmasq configuration, then forks and waits for the pid file. runDirectory_ and child_ record
 * what exists so far, so that stopping can undo a start that failed half way and finds nothing to
 * do when called again.
 */
#include "pxe_service.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// start copies by this list and removeTree deletes by it. The kernel and initrd names appear again
// in pxelinuxConfig and must stay the same there.
const char* const pxeBootFiles[4] = {"pxelinux.0", "ldlinux.c32", "linux", "initrd.xz"};

// The extra words end the APPEND line: "a=b" gives "quiet installer=-net a=b". A newline in them
// would start a new directive, which pxeAppendAcceptable rules out.
std::string pxelinuxConfig(const std::string& extra)
{
    return "SERIAL 0 9600\n"
           "DEFAULT net\n"
           "PROMPT 0\n"
           "TIMEOUT 1\n"
           "LABEL net\n"
           "  KERNEL linux\n"
           "  INITRD initrd.xz\n"
           "  APPEND quiet installer=-net" +
           (extra.empty() ? "" : " " + extra) + "\n";
}

// port=0 turns off the DNS side, and "proxy" leaves handing out addresses to the LAN's own DHCP
// server. dnsmasq adds the ".0" to the name pxelinux itself. With log-facility=- its messages go
// to stderr, which the child keeps open.
std::string dnsmasqConfig(const std::string& interface, const std::string& subnet, const std::string& tftpRoot,
                          const std::string& runDirectory)
{
    return "# installserver --pxe: this run only\n"
           "port=0\n"
           "no-hosts\n"
           "no-resolv\n"
           "interface=" + interface + "\n"
           "bind-interfaces\n"
           "dhcp-range=" + subnet + ",proxy\n"
           "pxe-service=x86PC,\"Tarvolin installation\",pxelinux\n"
           "enable-tftp\n"
           "tftp-root=" + tftpRoot + "\n"
           "dhcp-leasefile=" + runDirectory + "/leases\n"
           "pid-file=" + runDirectory + "/dnsmasq.pid\n"
           "log-facility=-\n";
}

// The name goes unquoted into a line of the dnsmasq configuration, so commas, blanks and newlines
// must not get in. The cast is needed because isalnum is undefined for negative char values.
bool pxeInterfaceAcceptable(const std::string& interface)
{
    if (interface.empty() || interface.size() > 15)
        return false;
    for (char c : interface)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            return false;
    return true;
}

bool pxeAppendAcceptable(const std::string& text)
{
    if (text.size() > 200)
        return false;
    for (char c : text)
        if (c < ' ' || c > '~' || c == '"' || c == '\'')
            return false;
    return true;
}

namespace {

bool writeText(const std::string& path, const std::string& text, std::string& problem)
{
    // O_EXCL makes a file that already exists an error instead of overwriting it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool good = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0 && close(fd) != 0)
        good = false;
    if (!good)
        problem = path + ": " + strerror(errno);
    return good;
}

bool copyFile(const std::string& from, const std::string& to, std::string& problem)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        problem = from + ": " + strerror(errno);
        return false;
    }
    // The mode applies to later opens; this descriptor can still write although the new file is
    // read-only.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    bool good = out >= 0;
    char buffer[65536];
    ssize_t n;
    // Ends at the end of the input or at the first failure. n > 0 is tested first, so a read error
    // of -1 never reaches write as a huge size, and a short write counts as a failure.
    while (good && (n = read(in, buffer, sizeof buffer)) != 0)
        good = n > 0 && write(out, buffer, size_t(n)) == n;
    if (out >= 0 && close(out) != 0)
        good = false;
    close(in);
    if (!good)
        problem = to + ": " + strerror(errno);
    return good;
}

// The network address of the card's first IPv4 address, dotted.
bool subnetOf(const std::string& interface, std::string& subnet, std::string& problem)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        problem = std::string("getifaddrs: ") + strerror(errno);
        return false;
    }
    bool found = false;
    // A card may be listed without an address, so the pointers are tested before the family is
    // read.
    for (ifaddrs* a = list; a && !found; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_netmask && a->ifa_addr->sa_family == AF_INET && interface == a->ifa_name) {
            in_addr network;
            network.s_addr = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr &
                             reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
            char text[INET_ADDRSTRLEN];
            subnet = inet_ntop(AF_INET, &network, text, sizeof text);
            found = true;
        }
    freeifaddrs(list);
    if (!found)
        problem = "--pxe: " + interface + " has no IPv4 address (the proxy DHCP server answers on the LAN's subnet)";
    return found;
}

// rmdir takes only empty directories, so files go before their directory and inner directories
// before outer ones. Errors are ignored because a start that failed early has made only some of
// these.
void removeTree(const std::string& directory)
{
    for (const char* name : pxeBootFiles)
        unlink((directory + "/tftp/" + name).c_str());
    unlink((directory + "/tftp/pxelinux.cfg/default").c_str());
    rmdir((directory + "/tftp/pxelinux.cfg").c_str());
    rmdir((directory + "/tftp").c_str());
    for (const char* name : {"dnsmasq.conf", "dnsmasq.pid", "leases"})
        unlink((directory + "/" + name).c_str());
    rmdir(directory.c_str());
}

} // namespace

PxeService::~PxeService()
{
    stop();
}

void PxeService::stop()
{
    // The child is ended and reaped before its directory goes, so it no longer uses the files
    // being removed.
    if (child_ > 0) {
        kill(child_, SIGTERM);
        int status;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    if (!runDirectory_.empty()) {
        removeTree(runDirectory_);
        runDirectory_.clear();
    }
}

bool PxeService::start(const std::string& interface, const std::string& bootDirectory, const std::string& extra,
                       std::string& problem)
{
    if (!pxeInterfaceAcceptable(interface)) {
        problem = "--pxe: a card name of letters, digits, '.', '-' and '_' is needed: -i IFACE";
        return false;
    }
    std::string subnet;
    if (!subnetOf(interface, subnet, problem))
        return false;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/installserver-pxe.XXXXXX";
    // mkdtemp writes the real name over the X's in pattern. It creates the directory with mode
    // 0700, which the chmod below has to open for dnsmasq's user.
    if (!mkdtemp(pattern.data())) {
        problem = pattern + ": " + strerror(errno);
        return false;
    }
    // From here on there is something to undo, so each failure below calls stop.
    runDirectory_ = pattern;
    // dnsmasq serves the files as an unprivileged user: readable by all,
    // writable by none.
    std::string tftp = runDirectory_ + "/tftp";
    if (chmod(runDirectory_.c_str(), 0755) != 0 || mkdir(tftp.c_str(), 0755) != 0 ||
        mkdir((tftp + "/pxelinux.cfg").c_str(), 0755) != 0) {
        problem = runDirectory_ + ": " + strerror(errno);
        stop();
        return false;
    }
    for (const char* name : pxeBootFiles)
        if (!copyFile(bootDirectory + "/" + name, tftp + "/" + name, problem)) {
            stop();
            return false;
        }
    std::string config = runDirectory_ + "/dnsmasq.conf";
    if (!writeText(tftp + "/pxelinux.cfg/default", pxelinuxConfig(extra), problem) ||
        !writeText(config, dnsmasqConfig(interface, subnet, tftp, runDirectory_), problem)) {
        stop();
        return false;
    }
    // Write permission is taken away only now, after the last file has been created in these
    // directories.
    chmod((tftp + "/pxelinux.cfg/default").c_str(), 0444);
    chmod((tftp + "/pxelinux.cfg").c_str(), 0555);
    chmod(tftp.c_str(), 0555);

    std::string confArgument = "--conf-file=" + config;
    // Taken before the fork, so that the child has a value to compare with.
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        problem = std::string("fork: ") + strerror(errno);
        stop();
        return false;
    }
    if (child == 0) {
        // Ends with installserver, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, no signal would come; the changed parent
        // pid shows it.
        if (getppid() != parent)
            _exit(1);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
        // In the foreground dnsmasq remains the process forked here, so child_ is the right pid to
        // signal and wait for.
        execlp("dnsmasq", "dnsmasq", "--keep-in-foreground", confArgument.c_str(), static_cast<char*>(nullptr));
        dprintf(2, "installserver: cannot run dnsmasq (is dnsmasq-base installed?): %s\n", strerror(errno));
        _exit(127);
    }
    child_ = child;
    // Up when its pid file is there; a configuration it refuses ends it.
    std::string pidFile = runDirectory_ + "/dnsmasq.pid";
    // 100 tries with pauses of 50 ms make the 5 s of the message below.
    for (int tries = 0; tries < 100; tries++) {
        int status;
        if (waitpid(child_, &status, WNOHANG) == child_) {
            // waitpid has already reaped the child, so stop must not signal a pid that may by then
            // belong to another process.
            child_ = -1;
            problem = "--pxe: dnsmasq did not start (its messages are above)";
            stop();
            return false;
        }
        if (access(pidFile.c_str(), F_OK) == 0)
            return true;
        timespec pause = {0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    problem = "--pxe: dnsmasq did not come up within 5 s";
    stop();
    return false;
}
