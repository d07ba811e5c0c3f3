/*
 * Runs commands through unshare and a shell script that builds a chroot tree under directory_/fs.
 * The constructor prepares the backing files and directories and runs /bin/true once, which
 * creates the mount points. Every later run mounts everything again, since the mounts disappear
 * with their namespace, while files in the backing directories persist from run to run. Output
 * also passes through fixed files in directory_, so runs of one Sandbox must not overlap.
 */
#include "test_support/sandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support/files.h"

namespace test_support {

namespace {

// Lays out the chroot tree in $S/fs and its mounts, then runs the command
// there: $1 the sandbox's directory, $2 the build tree, then the command.
const char* const setupScript = R"SH(
S=$1; B=$2; shift 2
R=$S/fs
setup() {
  set -e
  mkdir -p "$R"
  for d in usr etc; do
    mkdir -p "$R/$d"; mount --rbind "/$d" "$R/$d"; mount -o remount,bind,ro "$R/$d"
  done
  for l in bin sbin lib lib32 lib64 libx32; do
    if [ -L "/$l" ]; then [ -L "$R/$l" ] || ln -s "$(readlink "/$l")" "$R/$l"
    elif [ -d "/$l" ]; then mkdir -p "$R/$l"; mount --rbind "/$l" "$R/$l"; mount -o remount,bind,ro "$R/$l"
    fi
  done
  mkdir -p "$R/proc" "$R/dev" "$R/tmp" "$R/var/pdb" "$R/orba/logs"
  mount -t proc proc "$R/proc"
  mount -t tmpfs -o mode=755 sandbox-dev "$R/dev"
  for n in null zero urandom; do
    [ -e "$R/dev/$n" ] || touch "$R/dev/$n"; mount --bind "/dev/$n" "$R/dev/$n"
  done
  [ -e "$R/dev/tty9" ] || touch "$R/dev/tty9"; mount --bind "$S/tty9" "$R/dev/tty9"
  mount --bind "$S/tmp" "$R/tmp"
  mount --bind "$S/pdb" "$R/var/pdb"
  mount --bind "$S/logs" "$R/orba/logs"
  mkdir -p "$R$B"; mount --bind "$B" "$R$B"; mount -o remount,bind,ro "$R$B"
  [ -f "$S/binds" ] || return 0
  while IFS='	' read -r from to; do
    if [ -d "$from" ]; then mkdir -p "$R$to"; else [ -e "$R$to" ] || touch "$R$to"; fi
    mount --bind "$from" "$R$to"
  done <"$S/binds"
}
( setup ) 2>"$S/setup.log" || exit 125
exec chroot "$R" "$@"
)SH";

// std::hash values are only comparable within one run of the test program, so snapshots must not
// be stored for later.
std::string digest(const std::string& path)
{
    return std::to_string(std::hash<std::string>{}(readFile(path)));
}

void snapshot(const std::string& top, const std::string& shownAs, const std::set<std::string>& except,
              std::set<std::string>& into)
{
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), top).string();
        // Exceptions apply to the top level only: "a" hides a and everything below it, but not
        // b/a. Without disabling recursion the contents would still be listed.
        if (it.depth() == 0 && except.count(relative)) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        // lstat describes a link itself, not its target; an entry that has vanished meanwhile is
        // skipped.
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        // st_mode is printed in decimal with its type bits, so a plain file with mode 0644 shows
        // as 33188.
        std::string item = shownAs + "/" + relative + " mode " + std::to_string(st.st_mode) + " uid " +
                           std::to_string(st.st_uid) + " mtime " + std::to_string(st.st_mtime);
        if (S_ISREG(st.st_mode))
            item += " data " + digest(it->path());
        if (S_ISLNK(st.st_mode))
            item += " -> " + fs::read_symlink(it->path()).string();
        into.insert(item);
    }
}

} // namespace

bool Sandbox::available(std::string& reason)
{
    if (geteuid() != 0) {
        reason = "needs root for mount namespaces, chroot and device nodes";
        return false;
    }
    // Tries the same kinds of namespace that commandLine() asks for, with a command that does
    // nothing.
    if (system("unshare --mount --propagation private --pid --fork --net true >/dev/null 2>&1") != 0) {
        reason = "unshare of mount, PID and network namespaces is refused here";
        return false;
    }
    return true;
}

// directory_ reads paths_, not the moved-from parameter, so paths_ must stay declared first.
Sandbox::Sandbox(SandboxPaths paths) : paths_(std::move(paths)), directory_(paths_.workDirectory)
{
    // This holds for the whole process. A write to a closed pipe then fails with an error, which
    // ends the input loop in run(), instead of killing the test.
    signal(SIGPIPE, SIG_IGN);   // a program may stop reading its input
    writeFile(directory_ / "tty9", "");
    makeDirectory(directory_ / "tmp", 01777);
    makeDirectory(directory_ / "pdb", 0755);
    makeDirectory(directory_ / "logs", 0755);
    std::string binds;
    // The script splits each line at the tab, so the paths can contain neither tabs nor newlines.
    for (const auto& [from, to] : paths_.binds)
        binds += from + "\t" + to + "\n";
    writeFile(directory_ / "binds", binds);
    // Lays out the chroot tree once, so that snapshots taken between runs
    // compare like with like.
    Result setup = run({"/bin/true"});
    if (setup.status != 0)
        throw std::runtime_error("sandbox setup failed: " + readFile(directory_ / "setup.log"));
}

// The mounts exist only in the sandbox's namespace. From outside, fs/tmp is a bare mount point, so
// the four backed paths must lead to their sources instead.
std::string Sandbox::host(const std::string& inside) const
{
    struct Mapping {
        const char* inside;
        const char* host;
    } mappings[] = {
        {"/dev/tty9", "/tty9"},
        {"/tmp", "/tmp"},
        {"/var/pdb", "/pdb"},
        {"/orba/logs", "/logs"},
    };
    for (const Mapping& m : mappings) {
        size_t n = strlen(m.inside);
        // The prefix must end at a path boundary: "/tmp/x" maps to tmp/x in the sandbox's
        // directory, "/tmpx" to fs/tmpx.
        if (inside.compare(0, n, m.inside) == 0 && (inside.size() == n || inside[n] == '/'))
            return directory_.path() + m.host + inside.substr(n);
    }
    return directory_.path() + "/fs" + inside;
}

std::vector<std::string> Sandbox::commandLine(const std::vector<std::string>& command) const
{
    // --kill-child: a test that kills the sandbox (a failed expectation on
    // a pseudo-terminal) must not leave the program running in it.
    std::vector<std::string> arguments = {"unshare", "--mount", "--propagation", "private", "--pid", "--fork",
                                          "--kill-child"};
    if (!paths_.callersNetwork)
        arguments.push_back("--net");
    // The final "sh" becomes $0, which makes the directory $1, the build tree $2 and the command
    // the rest.
    for (const char* word : {"/bin/sh", "-c", setupScript, "sh"})
        arguments.push_back(word);
    arguments.push_back(directory_.path());
    arguments.push_back(paths_.buildTree);
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

Sandbox::Result Sandbox::run(const std::vector<std::string>& command, const std::string& input)
{
    std::vector<std::string> arguments = commandLine(command);
    // The pointers refer into arguments, which must not change before execvp.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::string outPath = directory_ / "stdout", errPath = directory_ / "stderr";
    int pipeFds[2];
    // Close-on-exec drops the child's copy of the write end; if it stayed open, the program would
    // never see the end of its input. The dup2 copies stay open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork");
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(pipeFds[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        execvp("unshare", argv.data());
        _exit(126);
    }
    close(pipeFds[0]);
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(pipeFds[1], input.data() + done, input.size() - done);
        if (n <= 0)
            break;   // the program stopped reading
        done += size_t(n);
    }
    close(pipeFds[1]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != child)
        throw std::runtime_error("waitpid");
    Result result;
    // Death by SIGKILL, signal 9, is reported as 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    // The script exits with 125 when its setup fails, and the reason is in setup.log, not on
    // standard error.
    if (result.status == 125)
        result.err += "sandbox setup: " + readFile(directory_ / "setup.log");
    return result;
}

Sandbox::Result Sandbox::pkgunpack(const std::vector<std::string>& arguments, const std::string& input)
{
    std::vector<std::string> command = {paths_.pkgunpack};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command, input);
}

std::string Sandbox::consoleLog() const
{
    return readFile(directory_ / "tty9");
}

std::string Sandbox::interactiveLog() const
{
    return readFileIfAny(directory_ / "logs/postlog").value_or("");
}

std::set<std::string> Sandbox::outsideSnapshot(const std::set<std::string>& except) const
{
    std::set<std::string> all;
    snapshot(directory_ / "tmp", "/tmp", except, all);
    snapshot(directory_ / "pdb", "/var/pdb", {}, all);
    // Shown with an empty prefix, so items read as paths from the sandbox's root. The exceptions
    // apply to /tmp alone.
    snapshot(directory_ / "fs", "", {}, all);
    return all;
}

} // namespace test_support
