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

bool isTemporaryName(const char* leaf)
{
    return strncmp(leaf, temporaryPrefix, sizeof temporaryPrefix - 1) == 0;
}

namespace {

std::string temporaryOf(const char* file)
{
    return std::string(temporaryPrefix) + file;
}

} // namespace

MetaDirectory::MetaDirectory(Root& root, const char* name)
    : fd_(root.open(metaPath(name, nullptr).c_str(), O_RDONLY | O_DIRECTORY))
{
}

UniqueFd MetaDirectory::stage(const char* file, mode_t mode) const
{
    struct stat st;
    if (fstatat(fd_.get(), file, &st, 0) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return UniqueFd();
        }
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return UniqueFd();
    }
    std::string temporary = temporaryOf(file);
    unlinkat(fd_.get(), temporary.c_str(), 0);
    UniqueFd fd(openat(fd_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0));
    if (fd)
        fchmod(fd.get(), mode);   // exact, and never wider than what it replaces
    return fd;
}

bool MetaDirectory::replace(const char* file) const
{
    return renameat(fd_.get(), temporaryOf(file).c_str(), fd_.get(), file) == 0;
}

bool MetaDirectory::staged(const char* file) const
{
    struct stat st;
    return fstatat(fd_.get(), temporaryOf(file).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void MetaDirectory::discard(const char* file) const
{
    unlinkat(fd_.get(), temporaryOf(file).c_str(), 0);
}

bool MetaDirectory::sync() const
{
    return fd_ && fsync(fd_.get()) == 0;
}

void MetaDirectory::removeTemporaries() const
{
    int fd = openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    UniqueDir dir(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!dir) {
        if (fd >= 0)
            close(fd);
        return;
    }
    while (struct dirent* entry = readdir(dir.get()))
        if (isTemporaryName(entry->d_name))
            unlinkat(fd_.get(), entry->d_name, 0);
}

void makeMetaDirectory(const InstallContext& context, Root& root)
{
    std::string directory = metaPath(context.name, nullptr);
    struct stat st;
    if (!root.examineFollowing(directory.c_str(), st)) {
        Root::Place place = root.locate(directory.c_str());
        if (!place.makeDirectory(0770))
            throw InstallError("couldn't make package meta directory");
        place.setMode(0770);   // exact whatever the creation mask; the installer's is 0
    }
}

void writeMeta(const InstallContext& context, Root& root, void (*beforeRenaming)(void*), void* argument)
{
    makeMetaDirectory(context, root);
    MetaDirectory meta(root, context.name);
    if (!meta.isOpen())
        throw InstallError("couldn't make package meta directory");

    std::string text;
    for (const char* dependency : sortedList(context.dependencies)) {
        text += dependency;
        text += '\n';
    }
    UniqueFd deps = meta.stage("deps", 0666);
    if (!deps || !writeAll(deps.get(), text.data(), text.size()))
        throw InstallError("couldn't update dependencies file");

    char line[32];
    int length = snprintf(line, sizeof line, "%u %u\n", context.version, context.build);
    UniqueFd version = meta.stage("version", 0666);
    if (!version || !writeAll(version.get(), line, size_t(length)))
        throw InstallError("couldn't update version file");

    if (beforeRenaming)
        beforeRenaming(argument);
    if (!meta.replace("deps"))
        throw InstallError("couldn't update dependencies file");
    if (!meta.replace("version"))
        throw InstallError("couldn't update version file");
}

PendingRecord readPending(Root& root, const char* name)
{
    PendingRecord record;
    UniqueFile file = openStream(openMetaFile(root, name, "pending", O_RDONLY), "r");
    if (!file)
        return record;
    record.exists = true;
    // Lines are read whole; a name holds no line break.
    char line[maxLine + 16];
    while (fgets(line, sizeof line, file.get())) {
        size_t length = strlen(line);
        if (length == 0 || line[length - 1] != '\n')
            break;   // cut short: the rest was never written
        line[length - 1] = '\0';
        unsigned a, b;
        if (sscanf(line, "from %u %u", &a, &b) == 2)
            record.from = {a, b};
        else if (sscanf(line, "to %u %u", &a, &b) == 2)
            record.to = {a, b};
        else if (strncmp(line, "dir ", 4) == 0)
            record.directories.push_back(line + 4);
        else if (strcmp(line, "commit") == 0)
            record.committing = true;
        else if (strcmp(line, "oninstall") == 0)
            record.oninstall = true;
        else if (strncmp(line, "remove ", 7) == 0)
            record.removals.push_back(line + 7);
        else if (strncmp(line, "stale ", 6) == 0)
            record.stale.push_back(line + 6);
    }
    return record;
}

std::string pendingText(const PendingRecord& record)
{
    char line[64];
    snprintf(line, sizeof line, "from %u %u\nto %u %u\n", record.from.version, record.from.build,
             record.to.version, record.to.build);
    std::string text = line;
    for (const std::string& name : record.directories)
        text += "dir " + name + "\n";
    if (!record.committing)
        return text;
    text += "commit\n";
    if (record.oninstall)
        text += "oninstall\n";
    for (const std::string& name : record.removals)
        text += "remove " + name + "\n";
    for (const std::string& name : record.stale)
        text += "stale " + name + "\n";
    return text;
}
