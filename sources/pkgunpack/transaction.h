#ifndef PKGUNPACK_TRANSACTION_H
#define PKGUNPACK_TRANSACTION_H

#include <string>
#include <vector>

#include "context.h"
#include "database.h"

// One package's installation as one unit on disk. Before its first change
// the record of unfinished work (var/pdb/NAME/pending) is on disk; the new
// database files are staged under their temporary names; the commit puts
// them in place with the version file last; the steps after it (removals,
// stale files, oninstall) are listed in the record, so that a run cut short
// anywhere is finished by running it again (see readPending).
class Transaction {
public:
    // flush makes everything written under the root durable (syncfs).
    Transaction(InstallContext& context, void (*flush)(int root));
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // The record, on disk before anything of the package changes: the
    // installed pair being left, the pair being installed and the
    // directories an interrupted run made. Leftover temporaries go.
    void begin();

    // Added to the record before the directory is made; on disk at once
    // when durable, else with the next flush, before the directory is
    // put in place.
    void noteDirectory(const char* name, bool durable);

    // The staged files list and scripts, then deps and version (last) in
    // place; before the first rename everything staged is on disk and the
    // record says what remains: the removals, oldFiles (stale), oninstall.
    void commit(bool oninstall, const std::vector<std::string>& removals, bool stale);

    // An interrupted run's commit finished from its record: the staged
    // database files still waiting put in place, version last.
    void rollForward();

    // The record's steps after the commit, for the caller to carry out.
    const PendingRecord& record() const { return record_; }

    // The last step: the record removed, and that on disk.
    void finish();

    // A package refused before its commit: what it staged and its record
    // go, and a meta directory it made for itself, so that the database
    // is as before. A record an interrupted run left stays for the next.
    void abandon();

private:
    void writeRecord();

    InstallContext& context_;
    void (*flush_)(int);
    PendingRecord record_;
    UniqueFd appending_;
    bool begun_ = false;
};

#endif
