#ifndef PKGUNPACK_INSTALL_LOG_H
#define PKGUNPACK_INSTALL_LOG_H

#include <cstdio>

#include "system_paths.h"

// Where the installer's log goes: the interactive log when run by a
// person, else the log console, both appended to; "/dev/null" when that
// cannot be opened, and standard error when not even that can.
class InstallLog {
public:
    explicit InstallLog(bool interactive, const SystemPaths& paths = SystemPaths());
    ~InstallLog();
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;

    FILE* file() const { return file_; }

private:
    FILE* file_;
    bool owned_ = true;
};

#endif
