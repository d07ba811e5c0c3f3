// The real platform's children, with the installer's own signal handlers
// in place: harmless shell commands only.
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace
