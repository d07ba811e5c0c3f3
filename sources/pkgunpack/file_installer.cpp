#include "file_installer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <dirent.h>
#include <unistd.h>

#include <pkgstream/bytes.h>

#include "database.h"
#include "transaction.h"
#include "upgrade.h"

// Attribute failures are passed over in silence, as ever.
static void passOver(int) {}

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

void FileInstaller::defaultFlush(int root)
{
    // The root is held as a path descriptor, which syncfs does not take.
    UniqueFd directory(openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory || syncfs(directory.get()) != 0)
        throw InstallError("couldn't flush the disk: %s", strerror(errno));
}

FileInstaller::FileInstaller(InstallContext& context, ProgressBar& bar, Streams streams,
                             const char* temporaryDirectory, void (*flush)(int), Transaction* transaction)
    : context_(context), bar_(bar), streams_(streams), temporaryDirectory_(temporaryDirectory),
      flush_(flush), transaction_(transaction)
{
}

FileInstaller::~FileInstaller()
{
    discardBatch();
    if (listStaged_)
        MetaDirectory(context_.root, context_.name).discard("files");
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
        // Staged: the commit puts it in place, and the old list stays the
        // truth until then.
        UniqueFd fd = MetaDirectory(context_.root, context_.name).stage("files", 0666);
        FILE* file = fd ? fdopen(fd.get(), "w") : nullptr;
        if (!file)
            throw InstallError("couldn't update files list");
        fd.release();
        filesList.reset(file);
        listStaged_ = true;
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
        if (hold_)
            continue;
        if (source.compressedRead() > syncMark + syncInterval || batch_.size() >= batchLimit) {
            syncMark = source.compressedRead();
            flushBatch();
        }
    }
    // The section's bytes are all taken but the zlib stream did not end:
    // it was cut short, and with it perhaps whole entries.
    if (!source.finished())
        throw BadFile("BadFile");
    if (filesList && (fflush(filesList.get()) != 0 || ferror(filesList.get())))
        throw InstallError("couldn't update files list");
    if (!hold_)
        flushBatch();
    listStaged_ = false;   // whole: the commit's now
}

void FileInstaller::release()
{
    flushBatch();
    hold_ = false;
    for (const DirectoryChange& change : directoryChanges_) {
        UniqueFd directory = context_.root.locate(change.name.c_str()).openDirectory();
        if (directory) {
            passOver(fchown(directory.get(), change.user, change.group));
            fchmod(directory.get(), change.mode & 07777);
        }
    }
    directoryChanges_.clear();
}

// The batch's data on disk first, then each staged entry renamed over its
// target: a power cut after a rename finds the new file whole.
void FileInstaller::flushBatch()
{
    flush_(context_.root.fd());
    for (const auto& [name, temporary] : newDirectories_) {
        Root::Place place = context_.root.locate(name.c_str());
        if (replacingFiles_.contains(name)) {
            if (place.found() && !exchangeForFile(name.c_str(), place, temporary.c_str())) {
                removeTree(place.parent(), temporary.c_str());
                warn("installation warning: couldn't create directory %s - ignoring\n", name.c_str());
            }
            continue;
        }
        if (!place.found() || !place.replaceWith(temporary.c_str()))
            warn("installation warning: couldn't create directory %s - ignoring\n", name.c_str());
    }
    newDirectories_.clear();
    replacingFiles_.clear();
    for (const Staged& staged : batch_)
        putInPlace(staged);
    batch_.clear();
}

void FileInstaller::putInPlace(const Staged& staged)
{
    Root::Place place = context_.root.locate(staged.name.c_str());
    std::string target = strcmp(context_.rootPath, "/") == 0 ? "" : context_.rootPath;
    target += '/';
    target += staged.name;
    struct stat st;
    // The old file keeps a second name for the program that uses it.
    if (context_.filesInUse.contains(target) && place.examine(st) && !S_ISDIR(st.st_mode))
        place.linkInto(temporaryDirectory_, "inst");
    if (!place.found() || !place.replaceWith(staged.temporary.c_str())) {
        warn("installation warning: couldn't create file %s - ignoring\n", staged.name.c_str());
        if (place.found())
            unlinkat(place.parent(), staged.temporary.c_str(), 0);
    }
}

// After a failure: whatever was staged and not renamed goes.
void FileInstaller::discardBatch()
{
    for (const auto& [name, temporary] : newDirectories_) {
        Root::Place place = context_.root.locate(name.c_str());
        if (place.found())
            removeTree(place.parent(), temporary.c_str());
    }
    newDirectories_.clear();
    replacingFiles_.clear();
    directoryChanges_.clear();
    for (const Staged& staged : batch_) {
        Root::Place place = context_.root.locate(staged.name.c_str());
        if (place.found())
            unlinkat(place.parent(), staged.temporary.c_str(), 0);
    }
    batch_.clear();
}

// A run that resumes an interrupted one clears each directory of an entry
// of the names that run left there, before the first entry there: files
// staged and not renamed, a directory made to take a file's place and the
// file it took it from.
void FileInstaller::clearLeftovers(const char* name, const Root::Place& place)
{
    const char* slash = strrchr(name, '/');
    std::string directory(name, slash ? size_t(slash - name) : 0);
    if (cleaned_.contains(directory))
        return;
    cleaned_.insert(directory);
    int fd = openat(place.parent(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            close(fd);
        return;
    }
    UniqueDir owned(dir);
    while (struct dirent* entry = readdir(dir))
        if (isTemporaryName(entry->d_name))
            removeTree(place.parent(), entry->d_name);
}

// Removes a name and, when it is a directory, all it holds.
void FileInstaller::removeTree(int parent, const char* leaf)
{
    if (unlinkat(parent, leaf, 0) == 0 || errno != EISDIR)
        return;
    int fd = openat(parent, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr) {
        UniqueDir owned(dir);
        while (struct dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                removeTree(dirfd(dir), entry->d_name);
    } else if (fd >= 0) {
        close(fd);
    }
    unlinkat(parent, leaf, AT_REMOVEDIR);
}

// A fresh temporary name beside the target.
std::string FileInstaller::temporaryName()
{
    char leaf[40];
    snprintf(leaf, sizeof leaf, "%s%lu", temporaryPrefix, ++counter_);
    return leaf;
}

// Makes something at a temporary name. One that an interrupted run of
// another package left there is removed, and the making tried once more.
template <class Make> static bool onTemporary(int parent, const char* leaf, Make make)
{
    if (make())
        return true;
    if (errno != EEXIST || unlinkat(parent, leaf, 0) != 0)
        return false;
    return make();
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
    bool inNew = false;
    std::string path = actualPath(name, inNew);
    Root::Place place = context_.root.locate(path.c_str());
    if (context_.pending.exists && place.found() && !inNew)
        clearLeftovers(name, place);
    Outcome cleared = clearTarget(head, name, place);
    if (cleared != Outcome::created)
        return cleared;
    context_.oldFiles.remove(name);
    if (head.isRemoval()) {
        // Removed after the commit: until then the old copy stays whole.
        removals_.push_back(name);
        return Outcome::passedOver;
    }
    return create(head, name, place, data, inNew) ? Outcome::created : Outcome::passedOver;
}

// Decides whether the entry may take the target: created when it is to be
// made there. Nothing on disk changes here but an existing directory's
// owner and mode.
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
            // copy of the package owned it. One that an interrupted run of
            // this installation made counts as made now.
            bool owned = context_.oldFiles.contains(name);
            bool made = context_.madeDirectories.contains(name);
            context_.oldFiles.remove(name);
            UniqueFd directory = place.openDirectory();
            if (directory && hold_) {
                directoryChanges_.push_back({name, head.user, head.group, head.mode});
            } else if (directory) {
                passOver(fchown(directory.get(), head.user, head.group));
                fchmod(directory.get(), head.mode & 07777);
            }
            if (directory) {
                if (made) {
                    context_.directories.add(name, head.time);
                    return Outcome::kept;
                }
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
    return Outcome::created;
}

// The path of a name as it stands now: inside a new directory that is
// still under its temporary name, through that name (inNew).
std::string FileInstaller::actualPath(const char* name, bool& inNew) const
{
    inNew = false;
    if (newDirectories_.empty())
        return name;
    std::string path = name;
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
        auto staged = newDirectories_.find(path.substr(0, slash));
        if (staged != newDirectories_.end()) {
            inNew = true;
            size_t leaf = staged->first.rfind('/');
            leaf = leaf == std::string::npos ? 0 : leaf + 1;
            return path.substr(0, leaf) + staged->second + path.substr(slash);
        }
    }
    return path;
}

bool FileInstaller::create(const EntryHead& head, const char* name, const Root::Place& place,
                           EntryData& data, bool inNew)
{
    if (!place.found()) {
        // No directory to make it in: as a failed creation.
        switch (head.type()) {
        case typeRegular:
            warn("installation warning: couldn't create file %s - ignoring\n", name);
            return false;
        case typeDirectory:
            warn("installation warning: couldn't create directory %s - ignoring\n", name);
            return false;
        case typeFifo:
            warn("installation warning: couldn't create fifo node %s - ignoring\n", name);
            return false;
        default:
            break;
        }
    }
    if (head.type() == typeDirectory) {
        struct stat st;
        return makeDirectory(head, name, place, place.examine(st), inNew);
    }
    // In a new directory nothing is seen until the directory is: made at
    // its own name there.
    std::string temporary = place.found() && !inNew ? temporaryName() : std::string();
    const char* leaf = inNew ? place.leaf() : temporary.c_str();
    int parent = place.parent();
    bool made = false;
    switch (head.type()) {
    case typeSymlink: {
        char target[maxNameLength + 1];
        unsigned length = data.left();
        data.read(target, length);
        target[length] = '\0';
        // Failure is not reported: the entry stays listed, as it always was.
        if (!place.found() || !onTemporary(parent, leaf, [&] { return symlinkat(target, parent, leaf) == 0; }))
            return true;
        passOver(fchownat(parent, leaf, head.user, head.group, AT_SYMLINK_NOFOLLOW));
        made = true;
        break;
    }
    case typeRegular: {
        // No access for anyone until the entry's own mode is set.
        UniqueFd file;
        onTemporary(parent, leaf, [&] {
            file.reset(openat(parent, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0));
            return bool(file);
        });
        if (!file) {
            warn("installation warning: couldn't create file %s - ignoring\n", name);
            return false;
        }
        if (!inNew)
            batch_.push_back({name, temporary});
        if (!writeRegular(head, name, file, data)) {
            if (!inNew)
                batch_.pop_back();
            unlinkat(parent, leaf, 0);
            return false;
        }
        return true;
    }
    case typeCharDevice:
    case typeBlockDevice: {
        if (head.dataSize != 4) {
            removeTarget(name, place);
            warn("installation warning: invalid char, block node %s - ignoring\n", name);
            return false;
        }
        unsigned char number[4];
        data.read(number, sizeof number);
        uint32_t device = get32(number);   // major × 256 + minor
        dev_t numbers = makedev(device >> 8, device & 0xFF);
        if (!place.found() ||
            !onTemporary(parent, leaf, [&] { return mknodat(parent, leaf, head.mode & 0xF000, numbers) == 0; })) {
            warn("installation warning: couldn't create node %s - ignoring\n", name);
            return false;
        }
        setAttributes(head, parent, leaf);
        made = true;
        break;
    }
    case typeFifo:
        if (!place.found() || !onTemporary(parent, leaf, [&] { return mkfifoat(parent, leaf, 0) == 0; })) {
            warn("installation warning: couldn't create fifo node %s - ignoring\n", name);
            return false;
        }
        setAttributes(head, parent, leaf);
        made = true;
        break;
    default:
        removeTarget(name, place);
        warn("installation warning: unknown type for %s - ignoring\n", name);
        return false;
    }
    // No data to wait for: in place at once, where later entries of the
    // batch may need a link as their directory (held: with the rest).
    if (made && !inNew && hold_)
        batch_.push_back({name, temporary});
    else if (made && !inNew)
        putInPlace({name, temporary});
    return true;
}

// An entry that cannot be made still takes the name: whatever stood
// there goes (a second name kept for a file in use).
void FileInstaller::removeTarget(const char* name, const Root::Place& place)
{
    if (!place.found())
        return;
    if (hold_) {
        removals_.push_back(name);
        return;
    }
    removeEntries(context_, context_.root, context_.rootPath, {name}, temporaryDirectory_);
}

// A new directory is made under a temporary name, and whatever the batch
// puts in it at its own name there; the next flush puts the directory, and
// all of it, in place at once. It is noted in the record of unfinished
// work before it is made, so that a later run knows it as this
// installation's; the flush that comes before it is in place makes the
// note durable. One that takes the place of a file is made beside it and
// exchanged with it at once, its note flushed first.
bool FileInstaller::makeDirectory(const EntryHead& head, const char* name, const Root::Place& place,
                                  bool replacing, bool inNew)
{
    if (transaction_)
        transaction_->noteDirectory(name, replacing);
    std::string temporary = inNew ? std::string() : temporaryName();
    const char* leaf = inNew ? place.leaf() : temporary.c_str();
    int parent = place.parent();
    if (!onTemporary(parent, leaf, [&] { return mkdirat(parent, leaf, head.mode & 07777) == 0; })) {
        warn("installation warning: couldn't create directory %s - ignoring\n", name);
        return false;
    }
    UniqueFd directory(openat(parent, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory)
        setAttributes(head, directory.get());
    if (replacing && hold_) {
        newDirectories_[name] = temporary;
        replacingFiles_.insert(name);
    } else if (replacing) {
        if (!exchangeForFile(name, place, leaf)) {
            unlinkat(parent, leaf, AT_REMOVEDIR);
            warn("installation warning: couldn't create directory %s - ignoring\n", name);
            return false;
        }
    } else if (!inNew) {
        newDirectories_[name] = temporary;
    }
    context_.directories.add(name, head.time);
    return true;
}

// A new directory takes the place of the file at name at once; the file
// goes (a second name kept for a file in use).
bool FileInstaller::exchangeForFile(const char* name, const Root::Place& place, const char* leaf)
{
    std::string target = strcmp(context_.rootPath, "/") == 0 ? "" : context_.rootPath;
    target += '/';
    target += name;
    if (context_.filesInUse.contains(target))
        place.linkInto(temporaryDirectory_, "inst");
    if (!place.exchangeWith(leaf))
        return false;
    unlinkat(place.parent(), leaf, 0);   // the file it replaced
    return true;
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
            fprintf(streams_.err, "%s: %s\n", target_.c_str(), strerror(error));
            warn("installation warning: error occured while writing to file %s - skipping\n", name);
            // A full disk or a failing one is no single file's problem:
            // the package cannot be installed whole.
            if (error == ENOSPC || error == EDQUOT || error == EIO)
                throw InstallError("%s: %s", target_.c_str(), strerror(error));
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
    passOver(fchown(fd, head.user, head.group));
    fchmod(fd, head.mode & 07777);
    struct timespec times[2] = {{time_t(head.time), 0}, {time_t(head.time), 0}};
    futimens(fd, times);
}

void FileInstaller::setAttributes(const EntryHead& head, int parent, const char* leaf)
{
    passOver(fchownat(parent, leaf, head.user, head.group, AT_SYMLINK_NOFOLLOW));
    passOver(fchmodat(parent, leaf, head.mode & 07777, 0));   // never a link: a node or a FIFO just made
    struct timespec times[2] = {{time_t(head.time), 0}, {time_t(head.time), 0}};
    utimensat(parent, leaf, times, AT_SYMLINK_NOFOLLOW);
}
