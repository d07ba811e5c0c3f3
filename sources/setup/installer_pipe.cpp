#include "installer_pipe.h"

#include <sys/wait.h>

#include "errors.h"
#include "signals.h"

InstallerPipe::InstallerPipe(Platform& platform)
    : child_(checkInterrupt(platform.openPipe(command, PipeMode::write)))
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
        throw Failure("installation failed");
}
