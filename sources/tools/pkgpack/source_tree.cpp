/*
 * Collects a directory tree as a sorted list of package entries and opens its files later for
 * reading. The constructor does the whole walk: walk() reads a directory, passes each object to
 * add(), which has describe() build the entry head, and then descends into subdirectories. Objects
 * are reached through directory descriptors and the root stays open, so openFile() finds names
 * relative to the same directory. An object the format cannot hold ends the walk with an
 * exception, so a finished SourceTree has a complete list.
 */
#include "source_tree.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include "failure.h"
#include "names.h"
#include "numbers.h"

SourceTree::SourceTree(const std::string& root, std::optional<Owner> owner)
    : root_(root), owner_(owner)
{
    // "tree//" becomes "tree", but "/" keeps its one slash, which pathOf() treats as a special
    // case.
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
    rootFd_ = FileDescriptor(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd_)
        failWithErrno(root_);
    // The directory stream in walk() closes the descriptor it is given, so it gets a duplicate and
    // rootFd_ stays open for openFile().
    FileDescriptor walkFd(dup(rootFd_.get()));
    if (!walkFd)
        failWithErrno(root_);
    walk(std::move(walkFd), "");
    // readdir gives no useful order. A directory's name is a prefix of the names below it and so
    // sorts before them, though others may come between: "a", "a-b", "a/b", since '-' is below
    // '/'.
    std::sort(entries_.begin(), entries_.end(),
              [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
}

// prefix is empty for the root and otherwise ends in a slash, as in "usr/bin/". One directory
// stream stays open for each level of the recursion.
void SourceTree::walk(FileDescriptor directoryFd, const std::string& prefix)
{
    std::string where = prefix.empty() ? root_ : pathOf(prefix.substr(0, prefix.size() - 1));
    DirectoryStream directory(fdopendir(directoryFd.get()));
    if (!directory)
        failWithErrno(where);
    // Ownership passes only after fdopendir has succeeded; until then directoryFd closes the
    // descriptor if an exception is thrown.
    directoryFd.release();  // the stream closes it now

    std::vector<std::string> leaves;
    errno = 0;
    while (dirent* item = readdir(directory.get())) {
        std::string leaf = item->d_name;
        if (leaf != "." && leaf != "..")
            leaves.push_back(std::move(leaf));
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it must be zero before the next call.
        errno = 0;
    }
    if (errno != 0)
        failWithErrno(where);

    for (const std::string& leaf : leaves) {
        std::string name = prefix + leaf;
        checkEntryName(name);
        struct stat st;
        if (fstatat(dirfd(directory.get()), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            failWithErrno(pathOf(name));
        add(dirfd(directory.get()), leaf, name, st);
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if a symbolic link has taken the directory's place
            // since fstatat.
            FileDescriptor sub(openat(dirfd(directory.get()), leaf.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub)
                failWithErrno(pathOf(name));
            walk(std::move(sub), name + "/");
        }
    }
}

void SourceTree::add(int directoryFd, const std::string& leaf, const std::string& name, const struct stat& st)
{
    SourceEntry entry;
    entry.name = name;
    entry.head = describe(st, pathOf(name));
    entry.head.nameLength = uint16_t(name.size());
    if (S_ISLNK(st.st_mode)) {
        // readlinkat cuts a long target without an error, so the buffer has room beyond the limit.
        // A target of 300 bytes fills all 257, which is above 255 and refused; the message then
        // takes the larger st_size.
        char target[maxLinkTarget + 2];
        ssize_t length = readlinkat(directoryFd, leaf.c_str(), target, sizeof target);
        if (length < 0)
            failWithErrno(pathOf(name));
        if (size_t(length) > maxLinkTarget)
            throw PackError(pathOf(name) + ": symbolic link target of " +
                            std::to_string(std::max<long long>(length, st.st_size)) +
                            " bytes is too long (at most 255)");
        entry.linkTarget.assign(target, size_t(length));
        entry.head.dataSize = uint32_t(length);
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        // describe() has limited minor to 8 bits, so the two parts cannot overlap: 8,1 gives 2049.
        entry.device = major(st.st_rdev) << 8 | minor(st.st_rdev);
    }
    entries_.push_back(std::move(entry));
}

EntryHead SourceTree::describe(const struct stat& st, const std::string& path) const
{
    EntryHead head;
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        if (uint64_t(st.st_size) > 0xFFFFFFFFu)
            throw PackError(path + ": file of " + std::to_string(st.st_size) +
                            " bytes is too large (a package entry holds less than 4 GiB)");
        head.dataSize = uint32_t(st.st_size);
        break;
    case S_IFDIR:
    case S_IFIFO:
    case S_IFLNK:   // size: the target's length, set by the caller
        break;
    case S_IFCHR:
    case S_IFBLK:
        // A major number of 24 bits still fits into 32 after the shift by 8 in add().
        if (minor(st.st_rdev) > 0xFF || major(st.st_rdev) > 0xFFFFFF)
            throw PackError(path + ": device number " + std::to_string(major(st.st_rdev)) + "," +
                            std::to_string(minor(st.st_rdev)) +
                            " does not fit the format (major × 256 + minor, minor at most 255)");
        head.dataSize = deviceDataSize;
        break;
    case S_IFSOCK:
        throw PackError(path + ": is a socket; a package holds only files, directories, "
                               "symbolic links, device nodes and FIFOs");
    default:
        throw PackError(path + ": unknown file type; a package holds only files, directories, "
                               "symbolic links, device nodes and FIFOs");
    }
    // The low 16 bits hold the file type as well as the permissions, so a regular file with mode
    // 644 is stored as octal 100644.
    head.mode = uint16_t(st.st_mode & 0xFFFF);

    // A given owner replaces the ids before their range is checked, so a tree with ids above 65535
    // can still be packed.
    if (owner_) {
        head.user = owner_->uid;
        head.group = owner_->gid;
    } else if (st.st_uid > 0xFFFF || st.st_gid > 0xFFFF) {
        throw PackError(path + ": owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                        " does not fit the format's 16 bits (give --owner)");
    } else {
        head.user = uint16_t(st.st_uid);
        head.group = uint16_t(st.st_gid);
    }

    if (st.st_mtime < 0 || uint64_t(st.st_mtime) > 0xFFFFFFFFu)
        throw PackError(path + ": modification time " + std::to_string(st.st_mtime) +
                        " is outside the format's range (1970 to 2106)");
    head.time = uint32_t(st.st_mtime);
    return head;
}

FileDescriptor SourceTree::openFile(const std::string& name) const
{
    FileDescriptor fd(openat(rootFd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        failWithErrno(pathOf(name));
    return fd;
}

Owner parseOwner(const std::string& text)
{
    size_t colon = text.find(':');
    // Without a colon, substr takes the whole text as the user id and gid stays empty, so "1000"
    // alone is refused.
    auto uid = parseDecimal(std::string_view(text).substr(0, colon), 0xFFFF);
    std::optional<uint64_t> gid;
    if (colon != std::string::npos)
        gid = parseDecimal(std::string_view(text).substr(colon + 1), 0xFFFF);
    if (!uid || !gid)
        throw PackError("owner '" + printable(text) + "' is not UID:GID with numbers from 0 to 65535");
    return {uint16_t(*uid), uint16_t(*gid)};
}
