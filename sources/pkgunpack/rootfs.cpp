/*
 * Does file operations under a root directory held as a descriptor. Paths that cross directories
 * go through openInRoot(), where the kernel keeps the lookup inside the root; locate() settles a
 * name's parent directory once, and the Place it returns then acts on the leaf beside that
 * descriptor, without looking the parent up again. Failures come back as false or an empty
 * descriptor, with the reason in errno.
 */
#include "rootfs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>   // RENAME_EXCHANGE: glibc has it in <cstdio>, musl does not
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

// ".." and absolute links stop at dirfd; /proc's magic links are refused.
static int openInRoot(int dirfd, const char* path, uint64_t flags, mode_t mode = 0)
{
    struct open_how how = {};
    how.flags = flags | O_CLOEXEC;
    // openat2 refuses a nonzero mode without O_CREAT, where open would ignore it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = syscall(SYS_openat2, dirfd, path, &how, sizeof how);
        // The kernel may ask to retry a lookup that raced with a rename.
        if (fd >= 0 || errno != EAGAIN)
            return int(fd);
    }
}

Root::Root(const char* path) : fd_(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

bool Root::kernelConfines()
{
    int fd = openInRoot(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
    if (fd >= 0)
        close(fd);
    // Only ENOSYS means the call is missing; after another failure the answer is still yes.
    return fd >= 0 || errno != ENOSYS;
}

Root::Place Root::locate(const char* name) const
{
    Place place;
    const char* slash = strrchr(name, '/');
    const char* leaf = slash ? slash + 1 : name;
    // The leaf later goes to calls that do not confine it, where ".." would step out of the
    // parent. "etc/" is refused too, its leaf being empty.
    if (leaf[0] == '\0' || strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0) {
        errno = EINVAL;
        return place;
    }
    // Points into the caller's name, which must outlive the Place.
    place.leaf_ = leaf;
    if (!slash) {
        place.parent_ = fd_.get();
        return place;
    }
    char directory[maxNameLength + 1];
    size_t length = size_t(slash - name);
    if (length >= sizeof directory) {
        errno = ENAMETOOLONG;
        return place;
    }
    memcpy(directory, name, length);
    directory[length] = '\0';
    if (!fd_) {
        errno = EBADF;
        return place;
    }
    // "usr/bin/ls" opens "usr/bin" and keeps "ls"; "/init" has length 0 and opens the root itself.
    place.owned_.reset(openInRoot(fd_.get(), length ? directory : "/", O_PATH | O_DIRECTORY));
    place.parent_ = place.owned_.get();
    return place;
}

UniqueFd Root::createFile(const char* name) const
{
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
}

bool Root::examineFollowing(const char* name, struct stat& st) const
{
    if (!fd_) {
        errno = EBADF;
        return false;
    }
    // O_PATH needs no read permission on the target and neither opens a device nor waits on a
    // FIFO; a final link is followed.
    UniqueFd target(openInRoot(fd_.get(), name, O_PATH));
    return target && fstat(target.get(), &st) == 0;
}

UniqueFd Root::open(const char* path, int flags, mode_t mode) const
{
    if (!fd_) {
        errno = EBADF;
        return UniqueFd();
    }
    return UniqueFd(openInRoot(fd_.get(), path, uint64_t(flags), mode));
}

bool Root::Place::examine(struct stat& st) const
{
    return fstatat(parent_, leaf_, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Root::Place::remove() const
{
    return unlinkat(parent_, leaf_, 0) == 0;
}

bool Root::Place::removeDirectory() const
{
    return unlinkat(parent_, leaf_, AT_REMOVEDIR) == 0;
}

// Exclusive: whatever stood at the name has been removed before, and a
// name that could not be removed is not written through.
UniqueFd Root::Place::createFile() const
{
    return UniqueFd(openat(parent_, leaf_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

UniqueFd Root::Place::openDirectory() const
{
    // Not O_PATH, since listing the directory or fchmod needs a real open.
    return UniqueFd(openat(parent_, leaf_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool Root::Place::makeDirectory(mode_t mode) const
{
    return mkdirat(parent_, leaf_, mode & 07777) == 0;
}

bool Root::Place::makeSymlink(const char* target) const
{
    return symlinkat(target, parent_, leaf_) == 0;
}

bool Root::Place::makeNode(mode_t mode, dev_t device) const
{
    // The mode goes in whole, unlike in makeDirectory(): its type bits choose the kind of node.
    return mknodat(parent_, leaf_, mode, device) == 0;
}

bool Root::Place::makeFifo(mode_t mode) const
{
    return mkfifoat(parent_, leaf_, mode & 07777) == 0;
}

bool Root::Place::setOwner(uid_t user, gid_t group) const
{
    // A change of owner can clear the set-user-ID and set-group-ID bits, so setMode() belongs
    // after it.
    return fchownat(parent_, leaf_, user, group, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Root::Place::setMode(mode_t mode) const
{
    // fchmodat2 acts on the name itself; older kernels lack it.
    if (syscall(SYS_fchmodat2, parent_, leaf_, mode & 07777, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != ENOSYS)
        return false;
    return fchmodat(parent_, leaf_, mode & 07777, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Root::Place::setTimes(uint32_t time) const
{
    struct timespec times[2] = {{time_t(time), 0}, {time_t(time), 0}};
    return utimensat(parent_, leaf_, times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Root::Place::replaceWith(const char* temporary) const
{
    // Atomic, but a directory cannot take a file's place this way, nor a file a directory's;
    // exchangeWith() can do both, and leaves the old entry under the temporary name.
    return renameat(parent_, temporary, parent_, leaf_) == 0;
}

bool Root::Place::exchangeWith(const char* temporary) const
{
    return syscall(SYS_renameat2, parent_, temporary, parent_, leaf_, RENAME_EXCHANGE) == 0;
}

bool Root::Place::linkInto(const char* directory, const char* prefix) const
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    char path[256];
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            return false;
        // The modulus below is 62, leaving out the string's final zero: byte 200 gives index 14,
        // 'o'.
        char suffix[sizeof random + 1];
        for (size_t i = 0; i < sizeof random; i++)
            suffix[i] = letters[random[i] % (sizeof letters - 1)];
        suffix[sizeof random] = '\0';
        if (size_t(snprintf(path, sizeof path, "%s/%s%s", directory, prefix, suffix)) >= sizeof path) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (linkat(parent_, leaf_, AT_FDCWD, path, 0) == 0)
            return true;
        // Only a name already taken is worth another draw; a directory on another file system, for
        // one, fails at once with EXDEV.
        if (errno != EEXIST)
            return false;
    }
    return false;
}
