#ifndef TESTS_FUZZ_SCRATCH_DIRECTORY_H
#define TESTS_FUZZ_SCRATCH_DIRECTORY_H

// A directory of a fuzz target's own, made once per process and removed
// with everything in it when the process ends normally. It lies in memory
// (/dev/shm) where there is such a place: a file rewritten for every input
// on a disk's file system sends it to the disk on each close.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class ScratchDirectory {
public:
    explicit ScratchDirectory(const char* name)
    {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(base) + "/" + name + "-XXXXXX";
            if (mkdtemp(pattern.data())) {
                path_ = pattern;
                return;
            }
        }
        perror("scratch directory");
        abort();
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif
