/*
 * Carries one package's database files from staged to installed, with a "pending" record on disk
 * that tells a later run how far this one came. begin writes the record and opens it for
 * appending, noteDirectory adds lines, commit rewrites it and renames the staged files, and finish
 * deletes it. rollForward repeats the renames from a record that was read earlier. record_ mirrors
 * the file, and its committing flag decides whether temporaries are discarded or kept for
 * finishing the job.
 */
#include "transaction.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The database files a commit puts in place, in this order: version last,
// since it is what makes the package installed.
const char* const stagedFiles[] = {"files", "onuninstall", "oninstall"};

} // namespace

Transaction::Transaction(InstallContext& context, void (*flush)(int))
    : context_(context), flush_(flush)
{
}

// A package that failed keeps its record for the next run; what it staged
// in the meta directory goes.
Transaction::~Transaction()
{
    // Once committing is set, the temporaries are what rollForward needs, so they are left alone.
    if (begun_ && !record_.committing)
        MetaDirectory(context_.root, context_.name).removeTemporaries();
}

// Through its temporary, on disk, then renamed: the record read later is
// always a whole one.
void Transaction::writeRecord()
{
    MetaDirectory meta(context_.root, context_.name);
    std::string text = pendingText(record_);
    UniqueFd fd = meta.stage("pending", 0600);
    // The order matters: contents reach the disk before the rename, and the directory after it.
    // Renaming first could leave the name on an incomplete file after a crash.
    if (!fd || !writeAll(fd.get(), text.data(), text.size()) || fsync(fd.get()) != 0 ||
        !meta.replace("pending") || !meta.sync())
        throw InstallError("couldn't update package record: %s", strerror(errno));
}

void Transaction::begin()
{
    makeMetaDirectory(context_, context_.root);
    MetaDirectory(context_.root, context_.name).removeTemporaries();
    record_ = PendingRecord();
    record_.from = {context_.installedVersion, context_.installedBuild};
    record_.to = {context_.version, context_.build};
    // Directories noted by an interrupted run are carried over, since the rewrite below replaces
    // the record that listed them.
    record_.directories = context_.pending.directories;
    writeRecord();
    begun_ = true;
    // Opened only after writeRecord, whose rename puts a new file at the name; an earlier
    // descriptor would append to the replaced one.
    appending_ = openMetaFile(context_.root, context_.name, "pending", O_WRONLY | O_APPEND);
    if (!appending_)
        throw InstallError("couldn't update package record: %s", strerror(errno));
}

void Transaction::noteDirectory(const char* name, bool durable)
{
    if (context_.madeDirectories.contains(name))
        return;
    std::string line = std::string("dir ") + name + "\n";
    if (!writeAll(appending_.get(), line.data(), line.size()) || (durable && fdatasync(appending_.get()) != 0))
        throw InstallError("couldn't update package record: %s", strerror(errno));
    context_.madeDirectories.insert(name);
    record_.directories.push_back(name);
}

void Transaction::commit(bool oninstall, const std::vector<std::string>& removals, bool stale)
{
    // Set before anything is written, so that if a later step throws, neither the destructor nor
    // abandon removes the staged files.
    record_.committing = true;
    record_.oninstall = oninstall;
    record_.removals = removals;
    record_.stale.clear();
    if (stale)
        for (const char* name : sortedList(context_.oldFiles))
            record_.stale.push_back(name);
    // The record is about to be replaced, and this descriptor would go on referring to the old
    // file.
    appending_.reset();

    // Runs between staging deps and version and renaming them.
    auto renames = [](void* argument) {
        // The lambda captures nothing and gets the transaction through its argument.
        Transaction& self = *static_cast<Transaction*>(argument);
        MetaDirectory meta(self.context_.root, self.context_.name);
        std::string text = pendingText(self.record_);
        UniqueFd fd = meta.stage("pending", 0600);
        if (!fd || !writeAll(fd.get(), text.data(), text.size()))
            throw InstallError("couldn't update package record: %s", strerror(errno));
        fd.reset();
        // One flush covers the record and the staged files, so the record needs no fsync of its
        // own. It must come before the rename below: from then on a rerun rolls forward and relies
        // on all of them.
        self.flush_(self.context_.root.fd());   // all staged data, the record's too
        if (!meta.replace("pending"))
            throw InstallError("couldn't update package record: %s", strerror(errno));
        // A file that was not staged, such as a script the package lacks, is passed over.
        for (const char* file : stagedFiles)
            if (meta.staged(file) && !meta.replace(file))
                throw InstallError("couldn't update %s", file);
    };
    writeMeta(context_, context_.root, renames, this);
    if (!MetaDirectory(context_.root, context_.name).sync())
        throw InstallError("couldn't update package record: %s", strerror(errno));
}

void Transaction::rollForward()
{
    record_ = context_.pending;
    MetaDirectory meta(context_.root, context_.name);
    // Files renamed before the interruption have no temporary left and are skipped. If the run was
    // cut after "files", the work resumes with the scripts, then deps and version.
    for (const char* file : stagedFiles)
        if (meta.staged(file))
            meta.replace(file);
    if (meta.staged("deps"))
        meta.replace("deps");
    if (meta.staged("version"))
        meta.replace("version");
    meta.sync();
}

void Transaction::finish()
{
    appending_.reset();
    MetaDirectory meta(context_.root, context_.name);
    // A record that is already gone is the wanted result, so ENOENT is no error.
    if ((unlinkat(meta.fd(), "pending", 0) != 0 && errno != ENOENT) || !meta.sync())
        throw InstallError("couldn't update package record: %s", strerror(errno));
    begun_ = false;
    record_ = PendingRecord();
}

void Transaction::abandon()
{
    if (!begun_ || record_.committing)
        return;
    appending_.reset();
    MetaDirectory meta(context_.root, context_.name);
    meta.removeTemporaries();
    begun_ = false;
    // The record now on disk is the one begin rewrote, which still holds the interrupted run's
    // directories.
    if (context_.pending.exists)
        return;
    unlinkat(meta.fd(), "pending", 0);
    meta.sync();
    // A pair of zeros means nothing was installed before, so the directory has no earlier content
    // to keep; it is removed only if empty.
    if (context_.installedVersion == 0 && context_.installedBuild == 0)
        context_.root.locate((std::string("var/pdb/") + context_.name).c_str()).removeDirectory();
}
