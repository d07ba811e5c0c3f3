// The real update program: command line, listing, the ordinary user, and
// the two background processes it leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "usage_text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using test_support::readFile;

bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A copy of the program that any user may run, in a directory of its own.
class ProgramCopy {
public:
    ProgramCopy() : path_(dir_ / "update")
    {
        fs::permissions(dir_.path(), fs::perms(0755));
        fs::copy_file(UPDATE_BIN, path_);
        fs::permissions(path_, fs::perms(0755));
    }
    const std::string &path() const { return path_; }

private:
    test_support::TempDir dir_{"/tmp"};   // where any user can reach it
    std::string path_;
};

struct Result {
    int status = -1;  // exit status, or -1 when not a normal exit
    std::string out, err;
};

// Runs file with the given argument vector (argv[0] included), standard
// input from /dev/null, and collects both outputs; at most 5 s.
Result run(const std::string &file, const std::vector<std::string> &args)
{
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(file.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Result r;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *texts[2] = {&r.out, &r.err};
    auto deadline = std::chrono::steady_clock::now() + 5s;
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    if (open > 0)
        kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

// Processes tied to this test: as child subreaper it becomes the parent of
// every orphan left by the programs it starts, and of nothing else.
struct Process {
    pid_t pid;
    pid_t session;
    char state;
    std::string cmdline;
};

std::vector<Process> ourChildren()
{
    std::vector<Process> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *e = readdir(proc)) {
        char *end;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end || pid <= 0)
            continue;
        std::string stat = readFile("/proc/" + std::string(e->d_name) + "/stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state;
        int ppid, pgrp, session;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4 ||
            ppid != getpid())
            continue;
        found.push_back({static_cast<pid_t>(pid), session, state,
                         readFile("/proc/" + std::string(e->d_name) + "/cmdline")});
    }
    closedir(proc);
    return found;
}

std::string title(const Process &p) { return p.cmdline.substr(0, p.cmdline.find('\0')); }

// Ends every process that this test still has, by its process id.
class Reaper {
public:
    Reaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Reaper()
    {
        for (auto &p : ourChildren()) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, nullptr, 0);
        }
    }
    // Collects the children that have ended, with their exit statuses.
    std::vector<std::pair<pid_t, int>> reap()
    {
        std::vector<std::pair<pid_t, int>> ended;
        int status;
        for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;)
            ended.emplace_back(pid, status);
        return ended;
    }
};

// What the flush loop is to be called after its first flush on this machine.
std::string titleAfterFirstFlush()
{
#ifdef SYS_bdflush
    return syscall(SYS_bdflush, 1, 0) == 0 ? "update (bdflush)" : "update (sync)";
#else
    return "update (sync)";  // no such call here: as a kernel that refuses it
#endif
}

TEST(UpdateProgram, UsageAndStatusOne)
{
    ProgramCopy program;
    Result help = run(program.path(), {"update", "-h"});
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err, usageText("update"));
    EXPECT_EQ(help.out, "");

    // getopt's own complaint comes first, then the usage text.
    for (auto args : {std::vector<std::string>{"./upd", "-x"}, {"./upd", "-s", "3", "-f"},
                      {"./upd", "-9", "1"}}) {
        Result r = run(program.path(), args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_TRUE(endsWith(r.err, usageText("./upd"))) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(UpdateProgram, DisplayShowsTheVersionAndWhatTheKernelGives)
{
    ProgramCopy program;
    Reaper reaper;
    Result r = run(program.path(), {"update", "-d", "-f", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 20), "bdflush version 1.4\n");
#ifndef SYS_bdflush
    EXPECT_EQ(r.out, "bdflush version 1.4\n");
    EXPECT_EQ(r.err, "bdupdate:(0) bdflush(00000002,&d)=-1 38\n"
                     "bdflush: Function not implemented\n");
#endif
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(ourChildren().empty());  // nothing went into the background
}

TEST(UpdateProgram, RefusedParameterChangeEndsWithStatusOne)
{
#ifdef SYS_bdflush
    GTEST_SKIP() << "whether the kernel refuses the change depends on the kernel";
#else
    ProgramCopy program;
    Result r = run(program.path(), {"update", "-1", "500", "-d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bdupdate: bdflush(5,500)=-1 38\n");
    EXPECT_EQ(r.out, "");
#endif
}

TEST(UpdateProgram, OrdinaryUserFlushesOnceAndLeavesNothingBehind)
{
    ProgramCopy program;
    Reaper reaper;
    Result r = geteuid() == 0
                   ? run("setpriv", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     program.path(), "-f", "1", "-s", "1"})
                   : run(program.path(), {program.path(), "-f", "1", "-s", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, program.path() + ": not run as superuser, bdflush() and sync() called.\n");
    EXPECT_EQ(r.out, "");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ourChildren().empty());
    EXPECT_TRUE(reaper.reap().empty());
}

TEST(UpdateProgram, LeavesTheFlushLoopInTheBackground)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser's update goes into the background";
    ProgramCopy program;
    Reaper reaper;
    // A short program name, so that the titles spread over the arguments
    // and the environment.
    Result r = run(program.path(), {"update", "-f", "1", "-s", "1"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");

    // The flush loop, found by its title; the kernel daemon child ends at
    // once here, with status 1 where it is our orphan to reap.
    pid_t loop = 0;
    std::string expected = titleAfterFirstFlush();
    std::string lastTitle;
    bool daemonGone = false;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        for (auto &[pid, status] : reaper.reap()) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "child " << pid;
        }
        daemonGone = true;
        for (auto &p : ourChildren()) {
            std::string t = title(p);
            if (t == "update (bdflush)" || t == "update (sync)") {
                EXPECT_TRUE(loop == 0 || loop == p.pid) << "two flush loops";
                loop = p.pid;
                lastTitle = t;
            } else if (p.state != 'Z') {
                // Still the program's name: a child that has not named itself yet.
                EXPECT_TRUE(t == "bdflush (daemon)" || t == "update") << t;
                daemonGone = false;
            }
        }
        if (loop && lastTitle == expected && daemonGone)
            break;
    }
    ASSERT_NE(loop, 0) << "no flush loop found";
    EXPECT_EQ(lastTitle, expected);
    EXPECT_TRUE(daemonGone);

    std::string proc = "/proc/" + std::to_string(loop);
    EXPECT_EQ(fs::read_symlink(proc + "/cwd"), "/");
    EXPECT_TRUE(fs::is_empty(proc + "/fd"));  // every descriptor closed
    std::string status = readFile(proc + "/status");
    auto at = status.find("SigIgn:");
    ASSERT_NE(at, std::string::npos);
    unsigned long long ignored = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    for (int sig : {SIGTERM, SIGINT, SIGCHLD})
        EXPECT_TRUE(ignored >> (sig - 1) & 1) << "signal " << sig << " not ignored";
    for (auto &p : ourChildren()) {
        if (p.pid == loop) {
            EXPECT_EQ(p.session, loop);  // a session of its own
        }
    }

    // SIGTERM and SIGINT leave it running; SIGKILL ends it.
    kill(loop, SIGTERM);
    kill(loop, SIGINT);
    std::this_thread::sleep_for(100ms);
    int ended;
    EXPECT_EQ(waitpid(loop, &ended, WNOHANG), 0);
    kill(loop, SIGKILL);
    ASSERT_EQ(waitpid(loop, &ended, 0), loop);
    EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL);
}

}  // namespace
