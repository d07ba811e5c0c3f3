#ifndef MKFLOPPYSET_STAGING_DIRECTORY_H
#define MKFLOPPYSET_STAGING_DIRECTORY_H

#include <string>
#include <vector>

// A fresh hidden directory inside the target directory where a set is
// made. commit() moves the named files into the target; whatever is still
// inside when the object goes is removed with the directory, so a failed
// run leaves no partial set behind.
class StagingDirectory {
public:
    explicit StagingDirectory(const std::string& target);
    ~StagingDirectory();
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    std::string path(const std::string& name) const { return path_ + "/" + name; }
    void commit(const std::vector<std::string>& names);

private:
    std::string target_;
    std::string path_;
};

#endif
