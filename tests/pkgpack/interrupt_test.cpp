// pkgpack create ended by a signal leaves nothing behind: no temporary
// file beside a new stream, no half package at the end of a stream it
// was appending to. The run is held where it reads its description from
// a FIFO that nobody writes, with its output already begun.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pkgpack_run.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pkgpack_test;
using namespace test_support;

pid_t start(const std::vector<std::string>& arguments)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv = {const_cast<char*>(PKGPACK_BIN)};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PKGPACK_BIN, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits, within a generous bound, until the condition holds.
template <class Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 2000; i++) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

off_t sizeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(Interrupt, SignalsLeaveNoTemporaryFileAndNoHalfPackage)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir temp;
        makeDirs(temp / "tree/etc");
        writeFile(temp / "tree/etc/motd", "hello");
        ASSERT_EQ(mkfifo((temp / "description").c_str(), 0600), 0);
        std::vector<std::string> common = {"--name", "base", "--version", "1.0", "--build", "1",
                                           "--description", temp / "description", temp / "tree"};

        // A new stream: the temporary file beside it goes.
        makeDirs(temp / "out");
        std::vector<std::string> create = {"create", "-o", temp / "out/base.tpk"};
        create.insert(create.end(), common.begin(), common.end());
        pid_t pid = start(create);
        ASSERT_TRUE(eventually([&] { return listDirectory(temp / "out").size() == 1; }));
        kill(pid, signal);
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(listDirectory(temp / "out"), std::vector<std::string>{});

        // An existing stream: cut back to exactly what it held.
        Outcome first = pkgpack({"create", "-o", temp / "stream.tpk", "--name", "first", "--version", "1.0",
                                 "--build", "1", temp / "tree"});
        ASSERT_EQ(first.status, 0) << first.err;
        std::string before = readFile(temp / "stream.tpk");
        std::vector<std::string> append = {"create", "--append", "-o", temp / "stream.tpk"};
        append.insert(append.end(), common.begin(), common.end());
        pid = start(append);
        ASSERT_TRUE(eventually([&] { return sizeOf(temp / "stream.tpk") > off_t(before.size()); }));
        kill(pid, signal);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(readFile(temp / "stream.tpk"), before);
    }
}

} // namespace
