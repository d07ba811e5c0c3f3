#ifndef TESTS_PKGUNPACK_DB_DBTEST_H
#define TESTS_PKGUNPACK_DB_DBTEST_H

// Helpers of the database, upgrade and script tests: a root prepared as
// the driver prepares it, the database's names in order, and the message
// of an installation error.

#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "context.h"
#include "stringset.h"
#include "test_support/error_of.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

// A root with var (0770) and var/pdb (0700), as the driver prepares it.
struct DatabaseRoot {
    test_support::TempDir dir;

    DatabaseRoot()
    {
        test_support::makeDirectory(dir / "var", 0770);
        test_support::makeDirectory(dir / "var/pdb", 0700);
    }
    std::string meta(const std::string& name) const { return dir / ("var/pdb/" + name); }
    // One file of a package's meta directory, made if missing.
    void record(const std::string& name, const std::string& file, const std::string& text) const
    {
        mkdir(meta(name).c_str(), 0770);
        test_support::writeFile(meta(name) + "/" + file, text);
    }
    // A package as installed: its version and files list.
    void install(const std::string& name, const std::string& version, const std::string& files = "") const
    {
        record(name, "version", version);
        record(name, "files", files);
    }
};

// The strings of a set, in the order of sortedList.
inline std::vector<std::string> sorted(const StringSet& set)
{
    std::vector<std::string> all;
    for (const char* s : sortedList(set))
        all.push_back(s);
    return all;
}

// The message of the InstallError that an action throws, or "" if none.
template <class Action> std::string installErrorOf(Action&& action)
{
    return test_support::errorOf<InstallError>(action);
}

#endif
