// Install scripts run for real: written by writeScript into a root that
// holds a shell, then run inside it through chroot. Needs root.

#include <sys/stat.h>
#include <unistd.h>

#include "chrootroot.h"
#include "dbtest.h"
#include "scripts.h"
#include "test_support/memory_reader.h"

namespace {

using namespace test_support;

class OninstallInRoot : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "chroot needs root";
        makeDirs(root / "var/pdb/base");
        snprintf(context.name, sizeof context.name, "base");
        snprintf(context.metaDirectory, sizeof context.metaDirectory, "%s/var/pdb/base", root.c_str());
        log = tmpfile();
    }
    void TearDown() override
    {
        if (log)
            fclose(log);
    }

    void writeOninstall(const std::string& body)
    {
        MemoryReader reader(7, Bytes(body.begin(), body.end()));
        writeScript(context, reader, context.root, "oninstall", console.c_str());
    }
    std::string run()
    {
        return installErrorOf([&] { runOninstall(context, root.c_str(), log); });
    }
    std::string logText()
    {
        fflush(log);
        std::string text;
        rewind(log);
        char buffer[256];
        while (fgets(buffer, sizeof buffer, log))
            text += buffer;
        return text;
    }

    TempDir root;
    TempDir consoleDir;
    std::string console = consoleDir / "tty9";
    InstallContext context{root.c_str()};
    FILE* log = nullptr;
};

// The script runs with the root as "/", after the profile: it sees the
// profile's settings and writes inside the root.
TEST_F(OninstallInRoot, RunsInsideTheRootAfterTheProfile)
{
    ASSERT_TRUE(installBash(root.path()));
    installProfile(root.path(), "PROFILE_MARK=profile-was-read\n");
    writeOninstall("echo \"$PROFILE_MARK\" > /marker\necho noise\necho more noise >&2\n");
    EXPECT_EQ(run(), "");
    EXPECT_EQ(readFile(root / "marker"), "profile-was-read\n");
    EXPECT_EQ(logText(), "starting oninstall\n");
}

TEST_F(OninstallInRoot, ExitStatusOneFails)
{
    ASSERT_TRUE(installBash(root.path()));
    installProfile(root.path(), "");
    writeOninstall("echo ran > /marker\nexit 1\n");
    EXPECT_EQ(run(), "installation script failed");
    EXPECT_EQ(readFile(root / "marker"), "ran\n");
}

TEST_F(OninstallInRoot, RootWithoutBashFails)
{
    installProfile(root.path(), "");
    writeOninstall("echo ran > /marker\n");
    EXPECT_EQ(run(), "installation script failed");
    EXPECT_FALSE(exists(root / "marker"));
}

TEST_F(OninstallInRoot, MissingScriptFails)
{
    ASSERT_TRUE(installBash(root.path()));
    EXPECT_EQ(run(), "installation script failed");
}

// A root whose path holds blanks and shell metacharacters reaches chroot
// as one word: the script runs in that root, and nothing else runs.
TEST_F(OninstallInRoot, RootPathIsNotShellText)
{
    TempDir base;
    std::string hacked = base / "hacked";
    std::string strange = base / ("my root;touch " + hacked + ";$(touch " + hacked + ")`touch " + hacked + "`");
    makeDirs(strange);
    ASSERT_TRUE(installBash(strange));
    installProfile(strange, "");
    makeDirs(strange + "/var/pdb/base");
    InstallContext other(strange.c_str());
    snprintf(other.name, sizeof other.name, "base");
    snprintf(other.metaDirectory, sizeof other.metaDirectory, "%s/var/pdb/base", strange.c_str());
    std::string body = "echo ran > /marker\n";
    MemoryReader reader(7, Bytes(body.begin(), body.end()));
    writeScript(other, reader, other.root, "oninstall", console.c_str());
    EXPECT_EQ(installErrorOf([&] { runOninstall(other, strange.c_str(), log); }), "");
    EXPECT_EQ(readFile(strange + "/marker"), "ran\n");
    EXPECT_FALSE(exists(hacked));
}

} // namespace
