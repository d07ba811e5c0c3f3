#ifndef PKGUNPACK_ROOTFS_H
#define PKGUNPACK_ROOTFS_H

#include <sys/stat.h>
#include <sys/types.h>
#include <cstdint>

#include <pkgformat/package_names.h>
#include "unique_fd.h"

// The directory everything is installed under, opened once. Every name is
// resolved inside it, as it will resolve on the installed system: ".." and
// absolute symbolic links met on the way stop at the root, so no entry
// name, link target or existing link can lead outside. Operations act on
// the last component itself and never follow a link there.
//
// A root that cannot be opened makes every operation fail, as each file
// operation would fail under a missing root directory.
class Root {
public:
    explicit Root(const char* path);

    // Whether the kernel resolves names inside a directory (openat2,
    // Linux 5.6 and later). Without it nothing can be installed safely.
    static bool kernelConfines();

    bool isOpen() const { return bool(fd_); }
    int fd() const { return fd_.get(); }

    // The directory holding a name, resolved inside the root, and the
    // name's last component. Resolving once serves all operations on one
    // entry. Every operation returns false and leaves errno on failure.
    class Place {
    public:
        bool found() const { return parent_ >= 0; }
        const char* leaf() const { return leaf_; }
        int parent() const { return parent_; }

        bool examine(struct stat& st) const;          // the last component itself
        bool remove() const;                          // a non-directory
        bool removeDirectory() const;                 // an empty directory
        UniqueFd createFile() const;                  // new regular file, mode 0666, for writing
        UniqueFd openDirectory() const;               // an existing directory, not through a link
        bool makeDirectory(mode_t mode) const;
        bool makeSymlink(const char* target) const;
        bool makeNode(mode_t mode, dev_t device) const;  // mode with its type bits
        bool makeFifo(mode_t mode) const;
        bool setOwner(uid_t user, gid_t group) const; // of a link itself, too
        bool setMode(mode_t mode) const;              // all 12 permission bits
        bool setTimes(uint32_t time) const;           // access and modification
        // A second name in a directory (normally "/tmp"): "PREFIXxxxxxx",
        // made and linked in one step, tried again while the name exists.
        bool linkInto(const char* directory, const char* prefix) const;
        // Puts the file staged under temporary name over this one, in one
        // step: the name is at every moment the old file or the new.
        bool replaceWith(const char* temporary) const;
        // Swaps this name and a staged one (a directory for a file).
        bool exchangeWith(const char* temporary) const;

    private:
        friend class Root;
        UniqueFd owned_;        // the parent when it is not the root itself
        int parent_ = -1;
        const char* leaf_ = "";
    };

    // Resolves all but the last component of name (the caller keeps name
    // alive while the Place is used). A name whose last component is
    // empty, "." or ".." is not found.
    Place locate(const char* name) const;

    // Creates a new regular file for writing, mode 0666, in one step
    // through the root: fails with EEXIST when anything stands at the name,
    // a symbolic link included, which is then neither followed nor changed.
    UniqueFd createFile(const char* name) const;

    // Examines a name following symbolic links, all of them inside the root.
    bool examineFollowing(const char* name, struct stat& st) const;

    // Opens a path following symbolic links, all of them inside the root
    // (open(2) flags; mode with O_CREAT).
    UniqueFd open(const char* path, int flags, mode_t mode = 0) const;

private:
    UniqueFd fd_;
};

#endif
