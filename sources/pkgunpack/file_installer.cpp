#include "file_installer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <pkgstream/bytes.h>

#include "database.h"
#include "upgrade.h"

// The data of one entry: whatever part of it the installation does not
// read is passed over when the entry is done, so the next entry always
// starts at its own head.
class FileInstaller::EntryData {
public:
    EntryData(Decompressor& source, uint32_t size) : source_(source), left_(size) {}

    uint32_t left() const { return left_; }
    void read(void* buffer, unsigned n)
    {
        source_.read(buffer, n);
        left_ -= n;
    }
    void skipRest()
    {
        uint32_t n = left_;
        left_ = 0;
        source_.skip(n);
    }
    Decompressor& source() { return source_; }

private:
    Decompressor& source_;
    uint32_t left_;
};

void FileInstaller::defaultFlush()
{
    ::sync();
}

FileInstaller::FileInstaller(InstallContext& context, ProgressBar& bar, Streams streams,
                             const char* temporaryDirectory, void (*flush)())
    : context_(context), bar_(bar), streams_(streams), temporaryDirectory_(temporaryDirectory),
      flush_(flush)
{
}

void FileInstaller::warn(const char* format, const char* name)
{
    char shown[256];
    printableName(name, shown, sizeof shown);
    fprintf(streams_.log, format, shown);
}

void FileInstaller::installEntries(Decompressor& source)
{
    UniqueFile filesList;
    if (!context_.dumb) {
        UniqueFd fd = openMetaFile(context_.root, context_.name, "files", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        FILE* file = fd ? fdopen(fd.get(), "w") : nullptr;
        if (!file)
            throw InstallError("couldn't update files list");
        fd.release();
        filesList.reset(file);
    }

    uint64_t syncMark = source.compressedRead();
    while (source.hasMore()) {
        unsigned char bytes[entryHeadSize];
        source.read(bytes, sizeof bytes);
        EntryHead head = decodeEntryHead(bytes);

        // A name of 256 bytes or more does not fit: its rest is passed
        // over and the entry refused. So is a name with a NUL inside.
        char name[256];
        unsigned kept = head.nameLength < sizeof name ? head.nameLength : unsigned(sizeof name - 1);
        source.read(name, kept);
        source.skip(head.nameLength - kept);
        name[kept] = '\0';
        bool whole = kept == head.nameLength && strlen(name) == kept;

        bar_.update(source.progress());
        EntryData data(source, head.dataSize);
        Outcome outcome = acceptable(head, name, whole) ? installEntry(head, name, data) : Outcome::passedOver;
        data.skipRest();
        if (outcome == Outcome::passedOver)
            continue;
        // What the package owns, created now or kept from the installed
        // copy, stays in its files list: a later upgrade must be able to
        // remove it, and other packages must meet the collision warning.
        if (filesList)
            fprintf(filesList.get(), "%s\n", name);
        if (outcome == Outcome::kept)
            continue;
        if (source.compressedRead() > syncMark + syncInterval) {
            syncMark = source.compressedRead();
            flush_();
        }
    }
    flush_();
    // The section's bytes are all taken but the zlib stream did not end:
    // it was cut short, and with it perhaps whole entries.
    if (!source.finished())
        throw BadFile("BadFile");
}

// Names that could lead outside the root, break the line-based files list
// or not fit the buffers are not installed.
bool FileInstaller::acceptable(const EntryHead& head, const char* name, bool whole)
{
    if (!whole || !isSafeName(name)) {
        warn("installation warning: unsafe name %s - ignoring\n", name);
        return false;
    }
    // The path as the running system sees it, for the files in use and
    // for messages; the entry itself is reached through the root.
    target_ = strcmp(context_.rootPath, "/") == 0 ? "" : context_.rootPath;
    target_ += '/';
    target_ += name;
    if (head.type() == typeSymlink && head.dataSize > maxNameLength && !head.isRemoval()) {
        warn("installation warning: link target of %s too long - ignoring\n", name);
        return false;
    }
    return true;
}

FileInstaller::Outcome FileInstaller::installEntry(const EntryHead& head, const char* name, EntryData& data)
{
    if (isUnchanged(context_, head.version, head.build)) {
        fprintf(streams_.out, "skipping %s\n", name);
        context_.oldFiles.remove(name);
        return Outcome::kept;
    }
    // Most entries are new files: one call creates them through the root,
    // and what stands at a target is examined only when the name is taken.
    if (head.type() == typeRegular && !head.isRemoval()) {
        UniqueFd file = context_.root.createFile(name);
        if (file) {
            context_.oldFiles.remove(name);
            return writeRegular(head, name, file, data) ? Outcome::created : Outcome::passedOver;
        }
    }
    Root::Place place = context_.root.locate(name);
    Outcome cleared = clearTarget(head, name, place);
    if (cleared != Outcome::created)
        return cleared;
    context_.oldFiles.remove(name);
    if (head.isRemoval())
        return Outcome::passedOver;
    return create(head, name, place, data) ? Outcome::created : Outcome::passedOver;
}

// Makes room at the target: created when the entry is to be made there.
FileInstaller::Outcome FileInstaller::clearTarget(const EntryHead& head, const char* name,
                                                  const Root::Place& place)
{
    struct stat existing;
    if (!place.examine(existing))
        return Outcome::created;
    if (S_ISDIR(existing.st_mode)) {
        if (head.type() == typeDirectory) {
            // The directory stays as it is, with the entry's owner and mode;
            // its time is not set. It stays recorded only if the installed
            // copy of the package owned it.
            bool owned = context_.oldFiles.contains(name);
            context_.oldFiles.remove(name);
            UniqueFd directory = place.openDirectory();
            if (directory) {
                (void)fchown(directory.get(), head.user, head.group);
                fchmod(directory.get(), head.mode & 07777);
            }
            return owned ? Outcome::kept : Outcome::passedOver;
        }
        fputs("warning: directory replacment with file is not implemented yet\n", streams_.out);
        warn("installation warning: couldn't make file %s directory with the same name exists\n", name);
        return Outcome::passedOver;
    }
    if (!context_.dumb && !context_.oldFiles.contains(name)) {
        if (context_.installedFiles.contains(name)) {
            warn("installation warning: file %s collides with some other package one\n", name);
            return Outcome::passedOver;
        }
        warn("installation warning: file %s got overwritten\n", name);
    }
    if (context_.filesInUse.contains(target_))
        place.linkInto(temporaryDirectory_, "inst");
    place.remove();
    return Outcome::created;
}

bool FileInstaller::create(const EntryHead& head, const char* name, const Root::Place& place,
                           EntryData& data)
{
    switch (head.type()) {
    case typeSymlink: {
        char target[maxNameLength + 1];
        unsigned length = data.left();
        data.read(target, length);
        target[length] = '\0';
        place.makeSymlink(target);
        place.setOwner(head.user, head.group);
        return true;
    }
    case typeRegular: {
        UniqueFd file = place.createFile();
        if (!file) {
            warn("installation warning: couldn't create file %s - ignoring\n", name);
            return false;
        }
        return writeRegular(head, name, file, data);
    }
    case typeDirectory: {
        if (!place.makeDirectory(head.mode)) {
            warn("installation warning: couldn't create directory %s - ignoring\n", name);
            return false;
        }
        context_.directories.add(name, head.time);
        UniqueFd directory = place.openDirectory();
        if (directory)
            setAttributes(head, directory.get());
        return true;
    }
    case typeCharDevice:
    case typeBlockDevice: {
        if (head.dataSize != 4) {
            warn("installation warning: invalid char, block node %s - ignoring\n", name);
            return false;
        }
        unsigned char number[4];
        data.read(number, sizeof number);
        uint32_t device = get32(number);   // major × 256 + minor
        if (!place.makeNode(head.mode, makedev(device >> 8, device & 0xFF))) {
            warn("installation warning: couldn't create node %s - ignoring\n", name);
            return false;
        }
        setAttributes(head, place);
        return true;
    }
    case typeFifo:
        if (!place.makeFifo(head.mode)) {
            warn("installation warning: couldn't create fifo node %s - ignoring\n", name);
            return false;
        }
        setAttributes(head, place);
        return true;
    default:
        warn("installation warning: unknown type for %s - ignoring\n", name);
        return false;
    }
}

bool FileInstaller::writeRegular(const EntryHead& head, const char* name, const UniqueFd& file,
                                 EntryData& data)
{
    unsigned char chunk[chunkSize];
    while (data.left() > 0) {
        unsigned n = data.left() < chunkSize ? data.left() : chunkSize;
        data.read(chunk, n);
        if (!writeAll(file.get(), chunk, n)) {
            int error = errno;
            context_.root.locate(name).remove();
            fprintf(streams_.err, "%s: %s\n", target_.c_str(), strerror(error));
            warn("installation warning: error occured while writing to file %s - skipping\n", name);
            return false;
        }
        bar_.update(data.source().progress());
    }
    setAttributes(head, file.get());
    return true;
}

// Owner first: changing it clears the set-user-ID and set-group-ID bits,
// which the mode then sets again. Failures are passed over.
void FileInstaller::setAttributes(const EntryHead& head, int fd)
{
    (void)fchown(fd, head.user, head.group);
    fchmod(fd, head.mode & 07777);
    struct timespec times[2] = {{time_t(head.time), 0}, {time_t(head.time), 0}};
    futimens(fd, times);
}

void FileInstaller::setAttributes(const EntryHead& head, const Root::Place& place)
{
    place.setOwner(head.user, head.group);
    place.setMode(head.mode);
    place.setTimes(head.time);
}
