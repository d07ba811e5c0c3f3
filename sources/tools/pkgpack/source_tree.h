#ifndef PKGPACK_SOURCE_TREE_H
#define PKGPACK_SOURCE_TREE_H

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <posixhandles/posix_handles.h>
#include <pkgformat/package_records.h>

// Owner and group that replace those of every entry (--owner).
struct Owner {
    uint16_t uid = 0;
    uint16_t gid = 0;
};

// One object under the tree: its name relative to the tree and the entry
// head that describes it (version and build not yet set).
struct SourceEntry {
    std::string name;
    EntryHead head;
    uint32_t device = 0;      // device nodes: major × 256 + minor
    std::string linkTarget;   // symbolic links
};

// Everything under a directory that a package can carry, each directory
// before its contents and all names in byte order, so that the same tree
// always gives the same package. Walking checks every limit of the
// format before a single byte of a package is written.
class SourceTree {
public:
    SourceTree(const std::string& root, std::optional<Owner> owner);

    const std::vector<SourceEntry>& entries() const { return entries_; }
    // The path of an entry as the user names it, for messages.
    std::string pathOf(const std::string& name) const
    {
        return root_ == "/" ? root_ + name : root_ + "/" + name;
    }
    // Opens a regular file of the tree for reading, without following a
    // symbolic link in its place.
    FileDescriptor openFile(const std::string& name) const;

    // The entry head for a file system object; refuses what the format
    // cannot carry (sockets, owners above 65535, files of 4 GiB or more,
    // times outside 1970 to 2106, minor device numbers above 255).
    EntryHead describe(const struct stat& st, const std::string& path) const;

private:
    std::string root_;
    std::optional<Owner> owner_;
    FileDescriptor rootFd_;
    std::vector<SourceEntry> entries_;

    void walk(FileDescriptor directory, const std::string& prefix);
    void add(int directoryFd, const std::string& leaf, const std::string& name, const struct stat& st);
};

// Owner "UID:GID" as --owner takes it; throws PackError otherwise.
Owner parseOwner(const std::string& text);

#endif
