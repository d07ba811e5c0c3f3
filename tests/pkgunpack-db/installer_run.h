#ifndef TESTS_PKGUNPACK_DB_INSTALLER_RUN_H
#define TESTS_PKGUNPACK_DB_INSTALLER_RUN_H

// The real pkgunpack binary, run as root in a private mount namespace in
// which the test's own files stand over the fixed system paths:
//   DIR/tty9 over /dev/tty9, DIR/pdb over /var/pdb (on a tmpfs over
//   /var), DIR/tmp over /tmp.
// The root to install into is DIR/tmp/root, "/tmp/root" inside, so that
// the second names of files in use lie on the root's own mount. A new
// process namespace with its own /proc holds only the installer and what
// the shell that starts it, so the scan for files in use sees processes
// whose maps it may read.

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dbtest.h"

struct InstallerResult {
    int status = -1;   // exit status, or -1
    std::string out;
    std::string err;
};

class InstallerSandbox {
public:
    InstallerSandbox()
    {
        makeDirs(dir / "tmp/root");
        makeDirs(dir / "pdb");
        writeFile(dir / "tty9", "");
    }

    std::string root() const { return dir / "tmp/root"; }
    std::string tmp() const { return dir / "tmp"; }
    std::string console() const { return readFile(dir / "tty9"); }
    std::string systemDatabase() const { return dir / "pdb"; }

    // Runs pkgunpack with the arguments and the bytes on standard input.
    // holdOpen: a path inside the namespace that is held open (on the
    // installer's descriptor 3) while it runs, so that it is a file in use.
    InstallerResult run(const std::vector<std::string>& arguments, const std::string& input = "",
                        const std::string& holdOpen = "")
    {
        static const char script[] =
            "set -e\n"
            "D=$1; BIN=$2; HOLD=$3; shift 3\n"
            "mount --bind \"$D/tty9\" /dev/tty9\n"
            "mount -t tmpfs -o mode=0755 none /var\n"
            "mkdir /var/pdb\n"
            "mount --bind \"$D/pdb\" /var/pdb\n"
            // A build tree under /tmp stays reachable once /tmp is covered.
            "case \"$BIN\" in /tmp/*/bin/*) top=${BIN%/bin/*}; mkdir -p \"$D/tmp${top#/tmp}\";"
            " mount --bind \"$top\" \"$D/tmp${top#/tmp}\";; esac\n"
            "mount --rbind \"$D/tmp\" /tmp\n"
            // Held open from before the scan: the installer inherits it.
            "if [ -n \"$HOLD\" ]; then exec 3< \"$HOLD\"; fi\n"
            "exec \"$BIN\" \"$@\"\n";
        std::vector<std::string> argv = {"unshare", "--mount", "--propagation", "private", "--pid", "--fork",
                                         "--mount-proc", "/bin/sh", "-c",
                                         script, "sh", dir.path(), PKGUNPACK_BIN, holdOpen};
        argv.insert(argv.end(), arguments.begin(), arguments.end());

        std::string outPath = dir / "stdout", errPath = dir / "stderr";
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return {};
        pid_t child = fork();
        if (child == 0) {
            dup2(in[0], 0);
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> args;
            for (std::string& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(126);
        }
        close(in[0]);
        std::thread feeder([fd = in[1], &input] {
            size_t done = 0;
            while (done < input.size()) {
                ssize_t n = write(fd, input.data() + done, input.size() - done);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            close(fd);
        });
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        feeder.join();
        InstallerResult result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile(outPath);
        result.err = readFile(errPath);
        return result;
    }

    TempDir dir;
};

#endif
