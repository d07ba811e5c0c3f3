/*
 * Keeps unfinished files in a hidden directory inside their target until commit renames them out;
 * the destructor deletes the rest.
 */
#include "staging_directory.h"

#include <cstdio>
#include <dirent.h>
#include <unistd.h>

#include "set_error.h"

StagingDirectory::StagingDirectory(const std::string& target) : target_(target)
{
    std::string pattern = target + "/.mkfloppyset-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data()))
        failSystemCall(target);
    path_ = pattern;
}

StagingDirectory::~StagingDirectory()
{
    // Only files are made here.
    if (DIR* dir = opendir(path_.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                unlink(path(name).c_str());
        }
        closedir(dir);
    }
    rmdir(path_.c_str());
}

void StagingDirectory::commit(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        std::string to = target_ + "/" + name;
        // rename replaces an older file of the same name.
        if (rename(path(name).c_str(), to.c_str()) != 0)
            failSystemCall(to);
    }
}
