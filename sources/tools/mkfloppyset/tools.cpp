#include "tools.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "set_error.h"

namespace {

// The last line a tool printed, for the message of its failure.
std::string lastLine(std::string output)
{
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    size_t cut = output.rfind('\n');
    return cut == std::string::npos ? output : output.substr(cut + 1);
}

void runOrFail(const std::vector<std::string>& argv)
{
    std::string output;
    if (!runTool(argv, output)) {
        std::string said = lastLine(output);
        throw SetError(argv[0] + " failed" + (said.empty() ? "" : ": " + said));
    }
}

} // namespace

bool runTool(const std::vector<std::string>& argv, std::string& output)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // mkfs.fat lives in /sbin, which a user's PATH may lack.
    const char* path = getenv("PATH");
    std::string searched = std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        failSystemCall("pipe");
    pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        failSystemCall("fork");
    }
    if (child == 0) {
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(pipeEnds[1], 1) < 0 || dup2(pipeEnds[1], 2) < 0)
            _exit(127);
        setenv("PATH", searched.c_str(), 1);
        // mtools would refuse a floppy whose geometry it finds odd.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        execvp(args[0], args.data());
        dprintf(2, "%s: cannot run it (is it installed?)\n", args[0]);
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, size_t(n));
    }
    close(pipeEnds[0]);
    int status;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            failSystemCall("waitpid");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void makeFloppyImage(const std::string& image, const std::string& part, const std::string& name)
{
    // The standard 1.44 MB layout: 512-byte sectors, one per cluster, one
    // reserved sector, two FATs, 224 root entries, media 0xF0, 18 sectors
    // a track, 2 heads; 1440 KiB. --invariant: the same set makes the
    // same images.
    runOrFail({"mkfs.fat", "-C", "--invariant", "-F", "12", "-S", "512", "-s", "1", "-R", "1", "-f", "2",
               "-r", "224", "-M", "0xF0", "-g", "2/18", "-n", "NO NAME", image, "1440"});
    // A lower-case name fitting 8.3 is stored as one upper-case entry with
    // the lower-case flags for name and extension.
    runOrFail({"mcopy", "-i", image, "-m", part, "::" + name});
}

bool copyFromFloppyImage(const std::string& image, const std::string& name, const std::string& target)
{
    std::string output;
    return runTool({"mcopy", "-n", "-i", image, "::" + name, target}, output);
}

void copyToFloppyImage(const std::string& image, const std::string& file, const std::string& name)
{
    runOrFail({"mcopy", "-o", "-i", image, file, "::" + name});
}

const char* const bootFloppyName = "/boot/floppy.img";

void makeIsoImage(const std::string& iso, const std::string& file, const std::string& name,
                  const std::string& bootFloppy)
{
    // Native commands take the paths as plain arguments, never as
    // patterns or "a=b" grafts; Rock Ridge keeps the lower-case name.
    std::vector<std::string> argv = {"xorriso", "-report_about", "FAILURE", "-abort_on", "FAILURE",
                                     "-outdev", "stdio:" + iso, "-volid", "TARVOLIN", "-map", file, "/" + name};
    if (!bootFloppy.empty()) {
        // The boot catalog beside the image; the image's size (1,474,560
        // bytes) makes it a 1.44 MB diskette to the BIOS.
        argv.insert(argv.end(), {"-map", bootFloppy, bootFloppyName, "-boot_image", "any",
                                 std::string("bin_path=") + bootFloppyName, "-boot_image", "any",
                                 "emul_type=diskette", "-boot_image", "any", "cat_path=/boot/boot.cat"});
    }
    argv.push_back("-commit");
    runOrFail(argv);
}
