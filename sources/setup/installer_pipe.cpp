#include "installer_pipe.h"

#include <cstdio>
#include <cstring>
#include <sys/wait.h>

#include "errors.h"
#include "signals.h"

InstallerPipe::InstallerPipe(Platform& platform)
    : platform_(platform), child_(checkInterrupt(platform.openPipe(command, PipeMode::write)))
{
    if (!child_)
        throw Failure("couldn't start pkgunpack");
}

InstallerPipe::~InstallerPipe()
{
    if (!closed_)
        child_->stop();
}

bool InstallerPipe::write(const void* data, size_t size)
{
    return child_->write(data, size);
}

// pkgunpack ends with status 1 when a package fails; a stream it could not
// install must not end as "Software installed.".
void InstallerPipe::close()
{
    closed_ = true;
    int status = checkInterrupt(child_->close());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throwReason("installation failed");
}

// pkgunpack has stopped reading: it refused the stream, or died.
void InstallerPipe::fail(const char* message)
{
    closed_ = true;
    child_->stop();
    child_->close();
    throwReason(message);
}

// pkgunpack's last line, when it is the one that ends a refused stream
// ("installation failed: package X is not signed", "bad package ..."),
// from where that text starts: the terminal's reset comes before it.
void InstallerPipe::throwReason(const char* fallback)
{
    char line[160] = "", last[160] = "";
    if (FILE* file = platform_.openFile(output, "r")) {
        while (fgets(line, sizeof line, file))
            if (line[0] != '\n')
                memcpy(last, line, sizeof last);
        fclose(file);
    }
    last[strcspn(last, "\n")] = '\0';
    for (const char* start : {"installation failed: ", "bad package "})
        if (const char* reason = strstr(last, start))
            throw Failure(reason);
    throw Failure(fallback);
}
