/*
 * Checks which files count as in use, judged from the maps file and the descriptor links of each
 * process. Most tests build a small process tree of their own and scan it, which allows cases a
 * live system rarely shows; the last scans the kernel's entries for this very process. Results
 * gather in one string set, and the failures that end a scan arrive as InstallError.
 */
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "context.h"
#include "files_in_use.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "unique_fd.h"

namespace {

using namespace test_support;

// Copied into an ordered set, so comparisons do not depend on the order or on repeats in the list.
std::set<std::string> contents(const StringSet& set)
{
    std::set<std::string> all;
    for (const char* s : set.list())
        all.insert(s);
    return all;
}

// A /proc of our own making: processes with maps files and fd directories.
class FakeProc : public ::testing::Test {
protected:
    TempDir base{TEST_WORK_DIR};
    std::string proc = base / "proc";

    void SetUp() override { mkdir(proc.c_str(), 0755); }

    // Starts with an empty fd directory, so a test adds just the links it needs; the returned path
    // lets it change or break the process afterwards.
    std::string process(const std::string& pid, const std::string& maps)
    {
        std::string directory = proc + "/" + pid;
        mkdir(directory.c_str(), 0755);
        writeFile(directory + "/maps", maps);
        mkdir((directory + "/fd").c_str(), 0755);
        return directory;
    }
};

TEST_F(FakeProc, MappedFilesByTheirFirstWord)
{
    // Mappings with inode 0, such as the stack, name no file. A path ends at its first blank, so
    // "/opt/my file" is recorded as /opt/my and the (deleted) mark falls away.
    process("100",
            "00400000-0040b000 r-xp 00000000 08:01 1234 /bin/bash\n"
            "7ffd1000-7ffd2000 rw-p 00000000 00:00 0 [stack]\n"
            "7f000000-7f001000 rw-p 00000000 00:00 0\n"
            "7f100000-7f101000 r--p 00000000 08:01 77 /opt/my file\n"
            "7f200000-7f201000 r--p 00000000 08:01 78 /lib/old.so (deleted)\n");
    process("200", "00400000-0040b000 r-xp 00000000 08:01 99 /usr/bin/bash\n");
    StringSet set;
    scanFilesInUse(set, proc.c_str());
    EXPECT_EQ(contents(set), (std::set<std::string>{"/bin/bash", "/opt/my", "/lib/old.so", "/usr/bin/bash"}));
}

// A line with an inode and no path names no file; the path read from an
// earlier line (here an anonymous mapping's) is not taken for it.
TEST_F(FakeProc, LineWithoutPathNamesNoFile)
{
    process("100",
            "00400000-0040b000 r-xp 00000000 08:01 1234 /bin/bash\n"
            "7f000000-7f001000 rw-p 00000000 00:00 0 /memfd:cache\n"
            "7f100000-7f101000 r--p 00000000 08:01 77\n"
            "7f200000-7f201000 r--p 00000000 08:01 78   \n");
    StringSet set;
    scanFilesInUse(set, proc.c_str());
    EXPECT_EQ(contents(set), (std::set<std::string>{"/bin/bash"}));
}

TEST_F(FakeProc, OpenFilesThatExistAndAreNoLinks)
{
    std::string held = base / "held";
    writeFile(held, "x");
    ASSERT_EQ(symlink(held.c_str(), (base / "link").c_str()), 0);
    std::string fd = process("300", "") + "/fd";
    // Links 3 and 9 count, as their targets exist, one a file and one a directory. Pipe and socket
    // targets name no path that exists, 6 leads to another link, 7 to nothing, and 8 is not a link
    // at all.
    ASSERT_EQ(symlink(held.c_str(), (fd + "/3").c_str()), 0);
    ASSERT_EQ(symlink("pipe:[4242]", (fd + "/4").c_str()), 0);
    ASSERT_EQ(symlink("socket:[17]", (fd + "/5").c_str()), 0);
    ASSERT_EQ(symlink((base / "link").c_str(), (fd + "/6").c_str()), 0);
    ASSERT_EQ(symlink((base / "gone").c_str(), (fd + "/7").c_str()), 0);
    writeFile(fd + "/8", "not a link");
    ASSERT_EQ(symlink(base.path().c_str(), (fd + "/9").c_str()), 0);
    StringSet set;
    scanFilesInUse(set, proc.c_str());
    EXPECT_EQ(contents(set), (std::set<std::string>{held, base.path()}));
}

TEST_F(FakeProc, OnlyDirectoriesOfProcessIdsAreRead)
{
    process("self", "0-1 r-xp 0 08:01 5 /not/a/pid\n");
    process("net", "0-1 r-xp 0 08:01 5 /not/a/pid/either\n");
    process("42", "0-1 r-xp 0 08:01 5 /pid\n");
    StringSet set;
    scanFilesInUse(set, proc.c_str());
    EXPECT_EQ(contents(set), std::set<std::string>{"/pid"});
}

// A process that has ended leaves no maps file: nothing of it is in use.
// One whose fd directory cannot be read adds its mapped files only.
TEST_F(FakeProc, VanishedProcessesAndUnreadableDescriptors)
{
    mkdir((proc + "/500").c_str(), 0755);
    std::string directory = process("600", "0-1 r-xp 0 08:01 5 /mapped\n");
    // A plain file in place of fd fails to open as a directory even for root, whom permission bits
    // would not stop.
    rmdir((directory + "/fd").c_str());
    writeFile(directory + "/fd", "not a directory");
    StringSet set;
    scanFilesInUse(set, proc.c_str());
    EXPECT_EQ(contents(set), std::set<std::string>{"/mapped"});
}

TEST_F(FakeProc, AMapsFileThatCannotBeReadEndsTheRun)
{
    std::string directory = process("700", "");
    unlink((directory + "/maps").c_str());
    // Differs from a vanished process, where the maps file is simply absent and the scan goes on:
    // here the open fails for another reason.
    ASSERT_EQ(symlink("maps", (directory + "/maps").c_str()), 0);   // a loop: ELOOP
    StringSet set;
    try {
        scanFilesInUse(set, proc.c_str());
        FAIL() << "no error";
    } catch (const InstallError& error) {
        EXPECT_STREQ(error.what(), "missing map for 700");
    }
}

TEST(FilesInUse, NoProcDirectory)
{
    TempDir base{TEST_WORK_DIR};
    StringSet set;
    try {
        scanFilesInUse(set, (base / "none").c_str());
        FAIL() << "no error";
    } catch (const InstallError& error) {
        EXPECT_STREQ(error.what(), "no /proc dir");
    }
}

// The kernel's own maps and fd entries of this process, reached through
// a directory that lists this process alone (some processes of a machine
// may keep their maps from everybody).
TEST(FilesInUse, ThisProcessesFilesAsTheKernelShowsThem)
{
    TempDir base{TEST_WORK_DIR};
    std::string proc = base / "proc";
    mkdir(proc.c_str(), 0755);
    std::string self = "/proc/" + std::to_string(getpid());
    // The scan has to follow this link to reach the real process directory.
    ASSERT_EQ(symlink(self.c_str(), (proc + "/" + std::to_string(getpid())).c_str()), 0);
    std::string opened = base / "opened";
    std::string mapped = base / "mapped";
    writeFile(opened, "open");
    writeFile(mapped, std::string(4096, 'm'));
    UniqueFd open(::open(opened.c_str(), O_RDONLY));
    UniqueFd forMap(::open(mapped.c_str(), O_RDONLY));
    ASSERT_TRUE(open && forMap);
    void* map = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, forMap.get(), 0);
    ASSERT_NE(map, MAP_FAILED);
    // The mapping outlives its descriptor, so from here on mapped can be found through maps alone;
    // opened stays reachable through its descriptor.
    forMap.reset();
    StringSet set;
    scanFilesInUse(set, proc.c_str());
    munmap(map, 4096);
    // The kernel reports resolved paths, so a test directory reached through a link has to be
    // resolved before comparing.
    std::string real = std::filesystem::canonical(base.path()).string();
    EXPECT_TRUE(set.contains(real + "/opened"));
    EXPECT_TRUE(set.contains(real + "/mapped"));
}

} // namespace
