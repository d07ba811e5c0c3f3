#ifndef PKGUNPACK_FILE_INSTALLER_H
#define PKGUNPACK_FILE_INSTALLER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <map>
#include <vector>

#include <pkgstream/pkgstream.h>

#include "context.h"
#include <pkgformat/package_records.h>
#include "progress_bar.h"

class Transaction;

// Turns the file entries of one package's compressed section into files,
// directories, links, device nodes and FIFOs under the root, entry by
// entry: unchanged entries are passed over, existing targets replaced or
// kept by the ownership rules, files in use keep a second name, and every
// entry the package owns afterwards (created, or kept unchanged from the
// installed copy) is recorded in the package's staged files list, which
// the commit puts in place.
//
// Nothing but directories changes in place. Every other entry is made
// beside its target under a temporary name (".~pkgunpack.N"), with no
// access for anyone until its own mode is set, complete with owner, mode
// and times; every 2 MiB of compressed input and at the end the staged
// entries are flushed (one flush of the root's file system) and renamed
// over their targets. A new directory is made under a temporary name too,
// with what the batch puts in it, and renamed at the flush. So a name is
// at every moment its old file or its new one, and a renamed file's data
// is on disk. Removal entries are left to the commit (removals()). A
// directory the package makes is noted in the record of unfinished work
// before it is made.
//
// Problems with single entries are "installation warning: " lines in the
// log and never end the run; running out of data (BadFile), damaged
// compressed data (DecompressionError), a full disk or an I/O error
// (InstallError) do, and the entries staged and not yet renamed are
// removed.
class FileInstaller {
public:
    struct Streams {
        FILE* log;
        FILE* out = stdout;   // "skipping" and the directory warning
        FILE* err = stderr;   // the system's text for a failed write
    };

    FileInstaller(InstallContext& context, ProgressBar& bar, Streams streams,
                  const char* temporaryDirectory = "/tmp", void (*flush)(int root) = defaultFlush,
                  Transaction* transaction = nullptr);
    ~FileInstaller();
    FileInstaller(const FileInstaller&) = delete;
    FileInstaller& operator=(const FileInstaller&) = delete;

    // Every entry of the current compressed section.
    void installEntries(Decompressor& source);

    // The removal entries met, for after the commit.
    const std::vector<std::string>& removals() const { return removals_; }

    // Before installEntries: nothing of the package is put in place until
    // release(), so that a package can still be refused after its last
    // entry (its signature) with nothing of it live. Every entry stays
    // staged under its temporary name, the owner and mode of an existing
    // directory are noted, and an entry that cannot be made leaves the
    // name to the removals. Dropped unreleased, all of it goes.
    void holdUntilRelease() { hold_ = true; }
    // Everything held put in place, as a flush does.
    void release();

    static constexpr uint32_t syncInterval = 2 * 1024 * 1024;   // compressed bytes
    static constexpr unsigned chunkSize = 4096;
    static constexpr size_t batchLimit = 4096;   // staged entries between flushes, at most
    // syncfs of the root's file system; InstallError when it fails.
    static void defaultFlush(int root);

private:
    class EntryData;
    struct Staged {
        std::string name;        // relative to the root
        std::string temporary;   // leaf name beside it
    };

    InstallContext& context_;
    ProgressBar& bar_;
    Streams streams_;
    const char* temporaryDirectory_;
    void (*flush_)(int);
    Transaction* transaction_;
    std::vector<Staged> batch_;
    std::map<std::string, std::string> newDirectories_;   // name: temporary leaf, until the flush
    StringSet replacingFiles_;   // new directories that take a file's place at the flush (held)
    struct DirectoryChange {
        std::string name;
        uint16_t user, group, mode;
    };
    std::vector<DirectoryChange> directoryChanges_;   // existing directories' owner and mode (held)
    bool hold_ = false;
    std::vector<std::string> removals_;
    StringSet cleaned_;          // directories cleared of an interrupted run's leftovers
    unsigned long counter_ = 0;
    bool listStaged_ = false;    // the files list is staged and not yet whole

    // The target path: the root argument, "/" and the name.
    std::string target_;

    // What became of an entry: made at its target, kept as the installed
    // copy had it (still the package's own), or not installed.
    enum class Outcome { created, kept, passedOver };

    bool acceptable(const EntryHead& head, const char* name, bool whole);
    Outcome installEntry(const EntryHead& head, const char* name, EntryData& data);
    Outcome clearTarget(const EntryHead& head, const char* name, const Root::Place& place);
    std::string actualPath(const char* name, bool& inNew) const;
    bool create(const EntryHead& head, const char* name, const Root::Place& place, EntryData& data, bool inNew);
    bool makeDirectory(const EntryHead& head, const char* name, const Root::Place& place, bool replacing,
                       bool inNew);
    bool exchangeForFile(const char* name, const Root::Place& place, const char* leaf);
    static void removeTree(int parent, const char* leaf);
    bool writeRegular(const EntryHead& head, const char* name, const UniqueFd& file, EntryData& data);
    std::string temporaryName();
    void clearLeftovers(const char* name, const Root::Place& place);
    void flushBatch();
    void putInPlace(const Staged& staged);
    void removeTarget(const char* name, const Root::Place& place);
    void discardBatch();
    void setAttributes(const EntryHead& head, int fd);
    void setAttributes(const EntryHead& head, int parent, const char* leaf);
    void warn(const char* format, const char* name) __attribute__((format(printf, 2, 0)));
};


#endif
