/*
 * Runs the install script code against temporary directories and real child processes. The first
 * half feeds writeScript a body through a MemoryReader and reads back three results: the script
 * file, its mode and the line noted on the console, for which a plain file stands in. The second
 * half checks the raw wait status that runShell returns, then how runOninstall builds its command
 * on top of it and turns every status tested other than 0 into one error. Small shell scripts take
 * the place of bash there, so no chroot happens and root rights are not needed.
 */
#include "scripts.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

#include "dbtest.h"
#include "rootfs.h"
#include "test_support/memory_reader.h"

namespace {

using namespace test_support;

// Comes before the body in each written script, so expected file contents are this text plus the
// body. The line that reads the profile precedes the body because the body relies on the profile's
// settings.
const std::string head = "#!/bin/bash\n\n. /orba/lib/install/profile.sh\n\n";

// A fresh root with the meta directory of package "base". Members are initialised in the order of
// declaration: console needs consoleDir and context needs dir, so the two directories must stay
// above them.
struct ScriptRoot {
    TempDir dir;
    TempDir consoleDir;
    std::string console = consoleDir / "tty9";
    InstallContext context{dir.c_str()};
    ScriptRoot()
    {
        makeDirs(dir / "var/pdb/base");
        snprintf(context.name, sizeof context.name, "base");
        snprintf(context.metaDirectory, sizeof context.metaDirectory, "%s/var/pdb/base", dir.c_str());
    }
    std::string script(const char* file) const { return dir / (std::string("var/pdb/base/") + file); }
    // Each call wraps the body in a reader of its own, while context and console carry over from
    // call to call. Two calls on one ScriptRoot therefore add two lines to the same console file.
    void write(const char* file, const Bytes& body, unsigned type = 7)
    {
        MemoryReader reader(type, body);
        writeScript(context, reader, context.root, file, console.c_str());
    }
};

struct BodyCase {
    const char* label;
    std::string body;
    std::string text;   // what follows the head in the file
};

TEST(WriteScript, HeadAndBody)
{
    // The strings with a NUL give their length, since a plain literal would end at the NUL: "echo
    // a\n" is 7 bytes, the NUL 1 and "echo b\n" 7, together 15.
    const BodyCase cases[] = {
        {"empty body", "", ""},
        {"plain body", "touch /done\nexit 0\n", "touch /done\nexit 0\n"},
        {"body without final newline", "exit 3", "exit 3"},
        {"NUL cuts the body", std::string("echo a\n\0echo b\n", 15), "echo a\n"},
        {"NUL first", std::string("\0rest", 5), ""},
        {"longest body", std::string(maxScriptBody, '#'), std::string(maxScriptBody, '#')},
    };
    // The mode must be 0755 under both masks. Creating the file with 0755 alone would give 0700
    // under mask 077.
    for (mode_t mask : {mode_t(0), mode_t(077)}) {
        Umask creationMask(mask);
        for (const BodyCase& c : cases) {
            // A new root for each case keeps the console file down to the one expected line.
            ScriptRoot root;
            root.write("oninstall", bytesOf(c.body));
            EXPECT_EQ(readFile(root.script("oninstall")), head + c.text) << c.label;
            EXPECT_EQ(modeOf(root.script("oninstall")), 0755u) << c.label << ", mask " << mask;
            EXPECT_EQ(readFile(root.console), "creating file " + root.dir.path() + "/var/pdb/base/oninstall\n")
                << c.label;
        }
    }
}

TEST(WriteScript, ReplacesAnOldScriptAndNotesEachOnTheConsole)
{
    ScriptRoot root;
    // The old file is longer than the new one and has mode 0700. Without truncation its tail would
    // follow the new text, and a mode passed only at creation would leave 0700 on a file that
    // already exists.
    writeFile(root.script("onuninstall"), "an older and much longer script than the new one\n", 0700);
    root.write("onuninstall", bytesOf("rm -f /x\n"), 8);
    root.write("oninstall", bytesOf("true\n"));
    EXPECT_EQ(readFile(root.script("onuninstall")), head + "rm -f /x\n");
    EXPECT_EQ(modeOf(root.script("onuninstall")), 0755u);
    EXPECT_EQ(readFile(root.console), "creating file " + root.dir.path() + "/var/pdb/base/onuninstall\n" +
                                          "creating file " + root.dir.path() + "/var/pdb/base/oninstall\n");
}

// A body that does not fit the 16,384-byte buffer with its NUL is
// refused before anything of the script is written.
TEST(WriteScript, OverlongBodyIsRefusedBeforeWriting)
{
    // The first size is the smallest one refused, 16384, one above the limit in the message. The
    // second is far beyond the buffer.
    for (size_t size : {size_t(maxScriptBody + 1), size_t(100000)}) {
        ScriptRoot root;
        writeFile(root.script("oninstall"), "previous\n", 0755);
        std::string error = installErrorOf([&] { root.write("oninstall", Bytes(size, 'x')); });
        EXPECT_EQ(error, "script oninstall of base longer than 16383 bytes") << size;
        EXPECT_EQ(readFile(root.script("oninstall")), "previous\n");
        EXPECT_FALSE(exists(root.console));
    }
}

TEST(WriteScript, CannotCreate)
{
    ScriptRoot root;
    // Taking the directory away makes creation fail for root as well, whom permission bits would
    // not stop.
    rmdir((root.dir / "var/pdb/base").c_str());
    std::string error = installErrorOf([&] { root.write("oninstall", bytesOf("true\n")); });
    EXPECT_EQ(error, "can't create script " + root.dir.path() + "/var/pdb/base/oninstall");
    EXPECT_FALSE(exists(root.console));
}

TEST(WriteScript, MissingConsoleIsNoFailure)
{
    ScriptRoot root;
    root.console = root.consoleDir / "no/such/tty9";
    root.write("oninstall", bytesOf("true\n"));
    EXPECT_EQ(readFile(root.script("oninstall")), head + "true\n");
}

struct ShellCase {
    const char* label;
    const char* command;
    bool exited;
    int code;   // exit status or signal
};

TEST(RunShell, Statuses)
{
    // In the two signal cases $$ is the process id of the shell itself, so the shell dies by the
    // signal and has no exit status to report.
    const ShellCase cases[] = {
        {"success", "exit 0", true, 0},
        {"failure", "exit 1", true, 1},
        {"large status", "exit 200", true, 200},
        {"command not found", "/no/such/program", true, 127},
        {"killed by a signal", "kill -KILL $$", false, SIGKILL},
        {"terminated by a signal", "kill -TERM $$", false, SIGTERM},
    };
    for (const ShellCase& c : cases) {
        int status = runShell(c.command);
        if (c.exited) {
            ASSERT_TRUE(WIFEXITED(status)) << c.label;
            EXPECT_EQ(WEXITSTATUS(status), c.code) << c.label;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.label;
            EXPECT_EQ(WTERMSIG(status), c.code) << c.label;
        }
        // Callers may test the raw status against 0: it is 0 for a normal exit with status 0 and
        // for no other case here. A signal also leaves it nonzero.
        EXPECT_EQ(status == 0, c.exited && c.code == 0) << c.label;
    }
}

// A shell that cannot be started: the child ends with status 127.
TEST(RunShell, MissingShellIs127)
{
    int status = runShell("exit 0", {}, "/no/such/bash");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
}

// Positional arguments reach the command as words, never as shell text.
TEST(RunShell, ArgumentsAreNotInterpreted)
{
    TempDir dir;
    std::string out = dir / "out";
    std::string marker = dir / "marker";
    std::string hostile = "x; touch " + marker + "; $(touch " + marker + ") `touch " + marker + "` \"'\n*";
    // The shell sees "bash" as $0, the hostile text as $1 and the output path as $2, so the file
    // must hold "bash|" and the text unchanged. Any expansion of $1 as shell text would create the
    // marker.
    int status = runShell("printf '%s|%s' \"$0\" \"$1\" > \"$2\"", {hostile, out});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(out), "bash|" + hostile);
    EXPECT_FALSE(exists(marker));
}

// The oninstall command with a shell that stands in for /bin/bash and
// reports the arguments it was given: the root and the name arrive as
// separate words after the fixed command text.
TEST(RunOninstall, CommandAndArguments)
{
    TempDir dir;
    std::string record = dir / "args";
    std::string fakeShell = dir / "shell";
    // Prints each argument in brackets, which shows where one word ends and the next begins. Its
    // own path is $0 and so is not part of "$@".
    writeFile(fakeShell, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " + record + "\nexit 0\n",
              0755);
    InstallContext context(dir.c_str());
    snprintf(context.name, sizeof context.name, "base");
    FILE* log = tmpfile();
    runOninstall(context, "/mnt root", log, fakeShell.c_str());
    EXPECT_EQ(readFile(record),
              "[-c][chroot \"$1\" \"/var/pdb/$2/oninstall\" >/dev/null 2>&1][bash][/mnt root][base]");
    // A stream that was written to needs a flush or a repositioning before it is read; rewind also
    // goes back to the first line.
    rewind(log);
    char line[64] = "";
    EXPECT_NE(fgets(line, sizeof line, log), nullptr);
    EXPECT_STREQ(line, "starting oninstall\n");
    fclose(log);
}

TEST(RunOninstall, FailureStatuses)
{
    TempDir dir;
    InstallContext context(dir.c_str());
    snprintf(context.name, sizeof context.name, "base");
    FILE* log = tmpfile();
    for (const char* body : {"exit 1", "kill -KILL $$"}) {
        std::string shell = dir / "shell";
        writeFile(shell, std::string("#!/bin/sh\n") + body + "\n", 0755);
        EXPECT_EQ(installErrorOf([&] { runOninstall(context, "/", log, shell.c_str()); }),
                  "installation script failed")
            << body;
    }
    EXPECT_EQ(installErrorOf([&] { runOninstall(context, "/", log, "/no/such/bash"); }),
              "installation script failed");
    fclose(log);
}

} // namespace
