#ifndef PKGUNPACK_DATABASE_RECORD_H
#define PKGUNPACK_DATABASE_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

// A package's recorded pair: (0, 0) when it is not installed.
struct VersionRecord {
    uint32_t version = 0;
    uint32_t build = 0;
    bool installed() const { return version != 0 || build != 0; }
};

// The record of unfinished work, var/pdb/NAME/pending: present from before
// the first change of a package until its last step is done. Lines:
//   from VERSION BUILD    the installed pair being left (0 0: none)
//   to VERSION BUILD      the pair being installed
//   dir NAME              a directory the run made (added before it is made)
//   commit                the new database files are staged and on disk:
//                         the renames may be finished without the stream
//   oninstall             (after commit) the oninstall script is to run
//   remove NAME           (after commit) a removal entry's target
//   stale NAME            (after commit) a name of the old copy to remove
struct PendingRecord {
    bool exists = false;
    bool committing = false;
    bool oninstall = false;
    VersionRecord from, to;
    std::vector<std::string> directories, removals, stale;
};

#endif
