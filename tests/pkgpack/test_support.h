/*
 * Gives tests a scratch directory, functions to set up and inspect files in it, and a way to run a
 * program and look at its result. The setup functions turn failed system calls into exceptions
 * through check, while readFile and listDirectory return an empty result if they cannot open their
 * path. run starts a child process and returns an Outcome; pkgpack builds on it and exists only if
 * PKGPACK_BIN is defined.
 */
#ifndef PKGPACK_TEST_SUPPORT_H
#define PKGPACK_TEST_SUPPORT_H

// Small helpers for the pkgpack tests: a temporary directory, files with
// chosen times, and running a program with its output captured.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

// Belongs right after the call it tests, because errno is read here.
inline void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + strerror(errno));
}

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/pkgpack-test.XXXXXX";
        check(mkdtemp(pattern) != nullptr, "mkdtemp");
        path_ = pattern;
    }
    ~TempDir()
    {
        // FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
        // FTW_PHYS does not follow links, so a link goes and its target stays.
        nftw(path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    check(fd >= 0, "open " + path);
    check(write(fd, content.data(), content.size()) == ssize_t(content.size()), "write " + path);
    close(fd);
    // open applies the umask, and ignores mode for a file that exists. With umask 077, a new file
    // of mode 0644 would come out as 0600.
    check(chmod(path.c_str(), mode) == 0, "chmod " + path);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool exists(const std::string& path)
{
    struct stat st;
    // lstat looks at the link itself, so a link whose target is missing counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

inline void makeDirectory(const std::string& path, mode_t mode = 0755)
{
    check(mkdir(path.c_str(), mode) == 0, "mkdir " + path);
    check(chmod(path.c_str(), mode) == 0, "chmod " + path);
}

// Modification (and access) time of path itself, links not followed.
inline void setTime(const std::string& path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    check(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat " + path);
}

// Names in a directory, sorted; to see that nothing was left behind.
inline std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Outcome {
    int status = -1;   // exit status, or -1 if killed by a signal
    std::string out;
    std::string err;
};

inline std::string drain(int fd)
{
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

// Runs program with args; standard input from inputPath (default
// /dev/null); extra environment entries "NAME=VALUE" added; a prefix
// such as {"setpriv", ...} runs the program through another.
inline Outcome run(const std::vector<std::string>& command, const std::string& inputPath = "/dev/null",
               const std::vector<std::string>& environment = {})
{
    char outName[] = "/tmp/pkgpack-test-out.XXXXXX";
    char errName[] = "/tmp/pkgpack-test-err.XXXXXX";
    // Output goes to files and not to pipes, so a child that writes a lot does not block on a full
    // pipe and can be waited for before anything is read.
    int outFd = mkstemp(outName), errFd = mkstemp(errName);
    check(outFd >= 0 && errFd >= 0, "mkstemp");
    // The open descriptors keep the files alive, so the names can go at once.
    unlink(outName);
    unlink(errName);
    pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        // The child leaves with _exit when something fails, so stdio buffers copied from the
        // parent are not written a second time.
        int in = open(inputPath.c_str(), O_RDONLY);
        if (in < 0)
            _exit(127);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // putenv keeps the pointer and makes no copy; the strings live until execvp replaces the
        // process.
        for (const std::string& entry : environment)
            putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        for (const std::string& arg : command)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp failed. 127 can thus mean that the program could not be started
        // or that its input could not be opened.
        _exit(127);
    }
    int status;
    check(waitpid(pid, &status, 0) == pid, "waitpid");
    Outcome result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The child wrote through the same open files, so the shared offsets stand where its output
    // ended.
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    result.out = drain(outFd);
    result.err = drain(errFd);
    close(outFd);
    close(errFd);
    return result;
}

#ifdef PKGPACK_BIN
inline Outcome pkgpack(std::vector<std::string> args, const std::string& inputPath = "/dev/null",
                   std::vector<std::string> environment = {})
{
    args.insert(args.begin(), PKGPACK_BIN);
    // Added last, so it wins over a TZ from the caller.
    environment.push_back("TZ=UTC");
    return run(args, inputPath, environment);
}
#endif

inline bool isRoot() { return geteuid() == 0; }

}  // namespace testing_support

#endif
