#include "install_log.h"

InstallLog::InstallLog(bool interactive, const SystemPaths& paths)
{
    file_ = fopen(interactive ? paths.interactiveLog : paths.consoleLog, "a");
    if (!file_)
        file_ = fopen(paths.discardLog, "w");
    if (!file_) {
        file_ = stderr;
        owned_ = false;
    }
    // Whole lines at once, so that a console shows each as it happens.
    setvbuf(file_, nullptr, _IOLBF, 0);
}

InstallLog::~InstallLog()
{
    if (owned_)
        fclose(file_);
}
