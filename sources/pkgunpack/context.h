#ifndef PKGUNPACK_CONTEXT_H
#define PKGUNPACK_CONTEXT_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "database_record.h"
#include "directory_times.h"
#include "rootfs.h"
#include "stringset.h"

// The installer's own error: a printf-style message of at most 79
// characters, cut when longer.
class InstallError : public std::exception {
public:
    explicit InstallError(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        vsnprintf(text_, sizeof text_, format, args);
        va_end(args);
    }
    const char* what() const noexcept override { return text_; }

private:
    char text_[80];
};

// One per run, handed to every step. The per-package fields are
// overwritten by each package of the stream.
struct InstallContext {
    // rootPath is the -r argument as given (kept by the caller); the root
    // directory is opened once here, and every file of a package is
    // created, changed or removed through it.
    explicit InstallContext(const char* rootPath) : rootPath(rootPath), root(rootPath) {}
    InstallContext(const InstallContext&) = delete;
    InstallContext& operator=(const InstallContext&) = delete;

    const char* rootPath;
    Root root;

    char name[17] = {};           // package name, NUL-terminated
    char metaDirectory[128] = {}; // root "/var/pdb/" name
    bool interactive = false;
    bool dumb = false;
    bool noUpgrade = false;
    uint32_t version = 0;
    uint32_t installedVersion = 0;
    uint32_t build = 0;
    uint32_t installedBuild = 0;
    DirectoryTimes directories;   // created for the current package
    StringSet oldFiles;           // names recorded for the installed copy
    StringSet dependencies;       // "name maximum" lines of the current package
    StringSet installedFiles;     // names recorded by the running system's packages
    StringSet filesInUse;         // absolute paths held open or mapped
    PendingRecord pending;        // an interrupted run's record of this package
    StringSet madeDirectories;    // directories that interrupted run made
};

#endif
