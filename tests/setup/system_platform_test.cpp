// The real platform's children, with the installer's own signal handlers
// in place: harmless shell commands only.
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform.h"
#include "signals.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

class SystemPlatformTest : public ::testing::Test {
protected:
    void SetUp() override { installSignalHandlers(); }
    void TearDown() override
    {
        signal(SIGCHLD, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        interrupted = 0;
    }
    // Gives the SIGCHLD handler time to act on a child that has ended.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
    SystemPlatform platform;
};

TEST_F(SystemPlatformTest, ShellStatusIsTheChildsOwn)
{
    EXPECT_EQ(platform.runShell("exit 0"), 0);
    int status = platform.runShell("exit 3");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

// The handler reaps finished children, but not the one whose owner waits
// for its status: a pipe closed long after its child ended still tells
// how the child ended.
TEST_F(SystemPlatformTest, PipeStatusSurvivesTheChildHandler)
{
    auto child = platform.openPipe("exit 7", PipeMode::write);
    ASSERT_TRUE(child);
    settle();
    int status = child->close();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(child->close(), status);

    // A tool run while the installer pipe is open does not expose it.
    auto installer = platform.openPipe("exit 5", PipeMode::write);
    ASSERT_TRUE(installer);
    EXPECT_EQ(platform.runShell("exit 0"), 0);
    settle();
    status = installer->close();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;

    pid_t stranger = fork();
    if (stranger == 0)
        _exit(0);
    bool reaped = false;
    for (int i = 0; i < 50 && !reaped; i++) {
        settle();
        reaped = waitpid(stranger, nullptr, WNOHANG) < 0 && errno == ECHILD;
    }
    EXPECT_TRUE(reaped) << "a child nobody waits for is left a zombie";
}

TEST_F(SystemPlatformTest, ReadsLinesAndWritesInput)
{
    auto reader = platform.openPipe("printf 'first\\nsecond'", PipeMode::read);
    ASSERT_TRUE(reader);
    char line[8];
    ASSERT_TRUE(reader->readLine(line, sizeof line));
    EXPECT_STREQ(line, "first\n");
    ASSERT_TRUE(reader->readLine(line, sizeof line));
    EXPECT_STREQ(line, "second");
    EXPECT_FALSE(reader->readLine(line, sizeof line));
    EXPECT_EQ(reader->close(), 0);

    test_support::TempDir directory;
    std::string target = directory / "received";
    auto writer = platform.openPipe(("cat > " + target).c_str(), PipeMode::write);
    ASSERT_TRUE(writer);
    std::string data(100000, 'x');
    EXPECT_TRUE(writer->write(data.data(), data.size()));
    EXPECT_EQ(writer->close(), 0);
    EXPECT_EQ(test_support::readFile(target), data);
}

// A program behind the shell that acts at the end of its input (as
// pkgunpack commits what it was given): stopped, it never sees that end;
// Ctrl-C reaches it although it leads a process group of its own.
TEST_F(SystemPlatformTest, StopAndCtrlCReachTheProgramBehindTheShell)
{
    test_support::TempDir directory;
    const std::string received = directory / "received", ended = directory / "ended";
    const std::string command = "cat > " + received + "; echo end > " + ended;

    auto closed = platform.openPipe(command.c_str(), PipeMode::write);
    ASSERT_TRUE(closed && closed->write("abc", 3));
    EXPECT_EQ(closed->close(), 0);
    EXPECT_TRUE(test_support::exists(ended)) << "the command did not run to its end";
    ASSERT_EQ(unlink(ended.c_str()), 0);

    auto stopped = platform.openPipe(command.c_str(), PipeMode::write);
    ASSERT_TRUE(stopped && stopped->write("abc", 3));
    stopped->stop();
    int status = stopped->close();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_FALSE(test_support::exists(ended)) << "the program behind the shell saw the end of its input";

    auto interruptedChild = platform.openPipe(("sleep 30; echo end > " + ended).c_str(), PipeMode::write);
    ASSERT_TRUE(interruptedChild);
    settle();
    raise(SIGINT);
    EXPECT_EQ(interrupted, 1);
    status = interruptedChild->close();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(test_support::exists(ended));
}

TEST_F(SystemPlatformTest, WritingIntoAnEndedChildFails)
{
    auto child = platform.openPipe("exit 1", PipeMode::write);
    ASSERT_TRUE(child);
    settle();
    char block[4096] = {};
    EXPECT_FALSE(child->write(block, sizeof block));   // SIGPIPE ignored: an error, not our end
    int status = child->close();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// A thread as the kernel shows it: asleep in read() on a pipe that holds
// nothing, with no SIGCHLD waiting for it. Then it has taken every byte
// written so far and every signal sent to it.
bool asleepOnAnEmptyPipe(pid_t thread)
{
    std::string task = "/proc/self/task/" + std::to_string(thread);
    std::ifstream syscallFile(task + "/syscall");
    std::string number, fdText;
    syscallFile >> number >> fdText;
    if (number != std::to_string(SYS_read) || fdText.empty())
        return false;
    int fd = int(std::stol(fdText, nullptr, 16)), queued = -1;
    if (ioctl(fd, FIONREAD, &queued) != 0 || queued != 0)
        return false;
    std::ifstream statFile(task + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    size_t state = stat.rfind(')') + 2;
    if (state >= stat.size() || stat[state] != 'S')
        return false;
    std::ifstream statusFile(task + "/status");
    for (std::string line; std::getline(statusFile, line);)
        if (line.rfind("SigPnd:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGCHLD - 1))) == 0;
    return false;
}

// Polls until the thread sleeps on the empty pipe; false if it never does.
bool waitUntilAsleep(pid_t thread)
{
    for (int i = 0; i < 20000; i++) {
        if (asleepOnAnEmptyPipe(thread))
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// The write end of the pipe the thread's child writes its output into,
// once the child runs the shell (before that, its output is still ours).
int childOutput(pid_t thread)
{
    for (int i = 0; i < 20000; i++) {
        std::ifstream children("/proc/self/task/" + std::to_string(thread) + "/children");
        pid_t child = 0;
        children >> child;
        std::ifstream commandLine("/proc/" + std::to_string(child) + "/cmdline");
        std::string program;
        std::getline(commandLine, program, '\0');
        if (child > 0 && (program == "sh" || program == "cat"))
            return open(("/proc/" + std::to_string(child) + "/fd/1").c_str(), O_WRONLY | O_CLOEXEC);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return -1;
}

// A child that ends while a line is half read interrupts the read with
// SIGCHLD: the line still arrives whole. The test plays the tool's output
// into its pipe piece by piece; between two pieces, once the reader has
// taken the first and sleeps in the next read(), a real SIGCHLD is sent
// to it, and the next piece follows only after it was handled. The tool
// itself ("cat FIFO") only holds the pipe open until the FIFO closes.
TEST_F(SystemPlatformTest, ALineInterruptedBySigchldArrivesWhole)
{
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    } cases[] = {
        {{"/dev/hda: 784 cyl", "inders\n"}, {"/dev/hda: 784 cylinders\n"}},
        {{"first\nseco", "nd\n"}, {"first\n", "second\n"}},
        {{"a", "b", "c\nd"}, {"abc\n", "d"}},
        {{"", "whole\n"}, {"whole\n"}},
    };
    const pid_t reader = pid_t(syscall(SYS_gettid));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces.front());
        test_support::TempDir directory;
        std::string fifo = directory / "end";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        auto tool = platform.openPipe(("cat " + fifo).c_str(), PipeMode::read);
        ASSERT_TRUE(tool);
        int out = childOutput(reader);
        ASSERT_GE(out, 0);

        bool sleptEachTime = true;
        std::thread player([&] {
            sigset_t child;
            sigemptyset(&child);
            sigaddset(&child, SIGCHLD);
            pthread_sigmask(SIG_BLOCK, &child, nullptr);
            for (size_t i = 0; i < c.pieces.size(); i++) {
                const std::string& piece = c.pieces[i];
                if (write(out, piece.data(), piece.size()) != ssize_t(piece.size()))
                    sleptEachTime = false;
                if (i + 1 == c.pieces.size())
                    break;
                sleptEachTime = waitUntilAsleep(reader) && sleptEachTime;
                syscall(SYS_tgkill, getpid(), reader, SIGCHLD);
                sleptEachTime = waitUntilAsleep(reader) && sleptEachTime;
            }
            close(out);
            close(open(fifo.c_str(), O_WRONLY));   // cat ends
        });
        std::vector<std::string> lines;
        char line[64];
        while (tool->readLine(line, sizeof line))
            lines.push_back(line);
        player.join();
        EXPECT_TRUE(sleptEachTime) << "the reader never slept in read() between two pieces";
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(tool->close(), 0);
    }
}

// Lines longer than the caller's buffer come in pieces of its size, as
// fgets gives them.
TEST_F(SystemPlatformTest, LongLinesComeInPiecesOfTheBuffer)
{
    auto reader = platform.openPipe("printf '1234567890\\n12345678'", PipeMode::read);
    ASSERT_TRUE(reader);
    std::vector<std::string> lines;
    char line[5];
    while (reader->readLine(line, sizeof line))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"1234", "5678", "90\n", "1234", "5678"}));
    EXPECT_EQ(reader->close(), 0);
}

} // namespace
