#include "files_in_use.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "context.h"
#include "unique_fd.h"

namespace {

// Every file-backed mapping: "address perms offset device inode path".
void addMappedFiles(StringSet& set, const char* procDirectory, const char* pid)
{
    char path[128];
    snprintf(path, sizeof path, "%s/%s/maps", procDirectory, pid);
    UniqueFile maps(fopen(path, "r"));
    if (!maps) {
        // The process ended between listing and opening: nothing to keep.
        if (errno == ENOENT || errno == ESRCH)
            return;
        throw InstallError("missing map for %s", pid);
    }
    char line[256];
    char file[256];
    while (fgets(line, sizeof line, maps.get())) {
        // A line with an inode but no path names no file: the path of an
        // earlier line, or whatever the buffer held, is not taken for one.
        unsigned inode = 0;
        if (sscanf(line, "%*s %*s %*s %*s %u %255s", &inode, file) == 2 && inode != 0)
            set.insert(file);
    }
}

// Every descriptor that names an existing file that is not a link; pipes
// and sockets have no such name.
void addOpenFiles(StringSet& set, const char* procDirectory, const char* pid)
{
    char directory[256];
    snprintf(directory, sizeof directory, "%s/%s/fd", procDirectory, pid);
    UniqueDir fds(opendir(directory));
    if (!fds)
        return;
    while (struct dirent* entry = readdir(fds.get())) {
        char link[512];
        char target[256];
        snprintf(link, sizeof link, "%s/%s", directory, entry->d_name);
        ssize_t length = readlink(link, target, sizeof target - 1);
        if (length < 0)
            continue;
        target[length] = '\0';
        struct stat st;
        if (lstat(target, &st) == 0 && !S_ISLNK(st.st_mode))
            set.insert(target);
    }
}

} // namespace

void scanFilesInUse(StringSet& set, const char* procDirectory)
{
    UniqueDir proc(opendir(procDirectory));
    if (!proc)
        throw InstallError("no /proc dir");
    while (struct dirent* entry = readdir(proc.get())) {
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        addMappedFiles(set, procDirectory, entry->d_name);
        addOpenFiles(set, procDirectory, entry->d_name);
    }
}
