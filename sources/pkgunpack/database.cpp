#include "database.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "rootfs.h"

namespace {

std::string metaPath(const char* name, const char* file)
{
    std::string path = "var/pdb/";
    path += name;
    if (file) {
        path += '/';
        path += file;
    }
    return path;
}

// Database files are reached through the root, following links as the
// installed system would, never above it; without blocking, so that a
// FIFO planted in their place cannot stop the run.
UniqueFd openInRoot(const Root& root, const char* path, int flags, mode_t mode)
{
    return root.open(path, flags | O_NOCTTY | O_NONBLOCK, mode);
}

UniqueFile openStream(UniqueFd fd, const char* mode)
{
    if (!fd)
        return nullptr;
    FILE* file = fdopen(fd.get(), mode);
    if (file)
        fd.release();
    return UniqueFile(file);
}

// A name is shorter than 256 bytes, so a line holds at most 256
// characters with its "\n". A longer line is passed over whole: split
// into pieces it would yield names that no package installed. So is a
// line holding a NUL, which no name holds: taken as the text before the
// NUL it would name another file. And so is an empty line: kept as the
// name "\n", it would name a file no package can install, which an
// upgrade would remove as stale.
constexpr size_t maxLine = 256;

template <class Insert> void readLines(FILE* file, Insert insert)
{
    char line[maxLine];
    size_t length = 0;   // characters of the line so far, counted past maxLine
    bool holdsNul = false;
    for (;;) {
        int c = getc_unlocked(file);
        if (c != EOF) {
            if (length < maxLine)
                line[length] = char(c);
            length++;
            holdsNul |= c == '\0';
        }
        if (c == '\n' || (c == EOF && length > 0)) {
            if (length <= maxLine && !holdsNul && !(length == 1 && line[0] == '\n'))
                insert(std::string_view(line, length > 1 ? length - 1 : length));
            length = 0;
            holdsNul = false;
        }
        if (c == EOF)
            return;
    }
}

// The descriptor if it is of a regular file; none otherwise.
UniqueFd regularOnly(UniqueFd fd)
{
    struct stat st;
    if (fd && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        fd.reset();
        errno = EINVAL;
    }
    return fd;
}

// Only regular files are read or written as database files. Whatever else
// a package or an earlier entry put in their place is never opened: a
// FIFO would block the run, and opening a device node runs its driver (a
// watchdog armed, a tape rewound). The type is looked at through an
// O_PATH descriptor, which opens nothing; the file is opened only when
// regular (without blocking), and looked at once more in case it was
// replaced in between. open(flags) opens the path.
template <class Open> UniqueFd openRegular(Open open, int flags)
{
    if (!regularOnly(open(O_PATH)))
        return UniqueFd();
    return regularOnly(open(flags | O_NOCTTY | O_NONBLOCK));
}

} // namespace

UniqueFd openMetaFile(Root& root, const char* name, const char* file, int flags, mode_t mode)
{
    std::string path = metaPath(name, file);
    auto existing = [&](int how) { return root.open(path.c_str(), how); };
    if (!(flags & O_CREAT))
        return openRegular(existing, flags);
    // Created here: the mode is set exactly, whatever the creation mask.
    // Exclusive, so that nothing standing at the name is opened this way.
    UniqueFd fd = openInRoot(root, path.c_str(), flags | O_EXCL, mode);
    if (fd) {
        fchmod(fd.get(), mode);
        return fd;
    }
    if (errno != EEXIST || (flags & O_EXCL))
        return fd;
    // O_TRUNC is left to the check: a device node is not to be truncated.
    fd = openRegular(existing, flags & ~(O_CREAT | O_TRUNC));
    if (fd && (flags & O_TRUNC) && ftruncate(fd.get(), 0) != 0)
        fd.reset();
    return fd;
}

VersionRecord readVersion(Root& root, const char* name)
{
    VersionRecord record;
    UniqueFile file = openStream(openMetaFile(root, name, "version", O_RDONLY), "r");
    if (!file)
        return record;
    // Read as scanf reads "%u %u", so that a file written by another tool
    // reads the same here: leading blanks, a sign, wrap-around to 32 bits.
    unsigned version = 0, build = 0;
    if (fscanf(file.get(), "%u %u", &version, &build) >= 1) {
        record.version = version;
        record.build = build;
    }
    return record;
}

void loadOldFiles(InstallContext& context, Root& root)
{
    UniqueFile file = openStream(openMetaFile(root, context.name, "files", O_RDONLY), "r");
    if (file)
        readLines(file.get(), [&](std::string_view line) { context.oldFiles.insert(line); });
}

void loadInstalledFiles(StringSet& installedFiles, const char* database)
{
    UniqueDir dir(opendir(database));
    if (!dir)
        return;
    while (struct dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        std::string path = std::string(database) + "/" + entry->d_name + "/files";
        auto open = [&](int how) { return UniqueFd(::open(path.c_str(), how | O_CLOEXEC)); };
        UniqueFile file = openStream(openRegular(open, O_RDONLY), "r");
        if (file)
            readLines(file.get(), [&](std::string_view line) { installedFiles.insert(line); });
    }
}

void writeMeta(const InstallContext& context, Root& root)
{
    std::string directory = metaPath(context.name, nullptr);
    struct stat st;
    if (!root.examineFollowing(directory.c_str(), st)) {
        Root::Place place = root.locate(directory.c_str());
        if (!place.makeDirectory(0770))
            throw InstallError("couldn't make package meta directory");
        place.setMode(0770);   // exact whatever the creation mask; the installer's is 0
    }

    char line[32];
    int length = snprintf(line, sizeof line, "%u %u\n", context.version, context.build);
    UniqueFd version = openMetaFile(root, context.name, "version", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!version || !writeAll(version.get(), line, size_t(length)))
        throw InstallError("couldn't update version file");

    UniqueFd deps = openMetaFile(root, context.name, "deps", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!deps)
        throw InstallError("couldn't update dependencies file");
    std::string text;
    for (const char* dependency : sortedList(context.dependencies)) {
        text += dependency;
        text += '\n';
    }
    if (!writeAll(deps.get(), text.data(), text.size()))
        throw InstallError("couldn't update dependencies file");
}
