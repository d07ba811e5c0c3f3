#include "scripts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database.h"
#include "rootfs.h"
#include "unique_fd.h"

namespace {

constexpr char scriptHead[] = "#!/bin/bash\n\n. /orba/lib/install/profile.sh\n\n";

// The console log takes the note if it can be opened; nothing else
// depends on it.
void noteOnConsole(const char* ttyPath, const char* path)
{
    UniqueFd tty(::open(ttyPath, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    if (!tty)
        return;
    std::string line = std::string("creating file ") + path + "\n";
    (void)writeAll(tty.get(), line.data(), line.size());
}

} // namespace

void writeScript(const InstallContext& context, GenericReader& reader, Root& root,
                 const char* fileName, const char* ttyPath, bool staged)
{
    std::string path = std::string(context.metaDirectory) + "/" + fileName;
    unsigned length = reader.sectionLength();
    // The body and its NUL fill at most the 16,384-byte buffer.
    if (length > maxScriptBody)
        throw InstallError("script %s of %s longer than %u bytes", fileName, context.name, maxScriptBody);
    char body[maxScriptBody + 1];
    reader.read(body, length);
    body[length] = '\0';
    size_t textLength = strlen(body);   // up to the end or the first NUL

    UniqueFd script = staged ? MetaDirectory(root, context.name).stage(fileName, 0700)
                             : openMetaFile(root, context.name, fileName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!script)
        throw InstallError("can't create script %s", path.c_str());
    noteOnConsole(ttyPath, path.c_str());
    if (!writeAll(script.get(), scriptHead, sizeof scriptHead - 1) ||
        !writeAll(script.get(), body, textLength))
        throw InstallError("can't create script %s", path.c_str());
    if (fchmod(script.get(), 0755) != 0)
        throw InstallError("coudn't make script executable");
}

int runShell(const char* command, const std::vector<std::string>& arguments, const char* shell)
{
    // Everything the child needs is built before the fork.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("bash"));
    argv.push_back(const_cast<char*>("-c"));
    argv.push_back(const_cast<char*>(command));
    if (!arguments.empty()) {
        argv.push_back(const_cast<char*>("bash"));   // $0
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        execv(shell, argv.data());
        _exit(127);
    }
    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

void runOninstall(const InstallContext& context, const char* rootPath, FILE* log, const char* shell)
{
    // The root and the name reach chroot as positional parameters: the
    // shell never reads them as text of the command.
    static const char command[] = "chroot \"$1\" \"/var/pdb/$2/oninstall\" >/dev/null 2>&1";
    fputs("starting oninstall\n", log);
    fflush(log);
    if (runShell(command, {rootPath, context.name}, shell) != 0)
        throw InstallError("installation script failed");
}
