#ifndef PKGPACK_OUTPUT_FILE_H
#define PKGPACK_OUTPUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include <posixhandles/posix_handles.h>

// Where a new package goes. Until commit() succeeds nothing is visible:
// an output that is dropped (by a failure) leaves the file system as it
// was before.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    virtual FILE* stream() = 0;
    virtual void commit() = 0;
};

// A new stream: written to a temporary file beside path, renamed over
// path on commit, removed otherwise, also when an interrupt ends the run.
class NewStreamFile : public OutputFile {
public:
    explicit NewStreamFile(const std::string& path);
    ~NewStreamFile() override;
    NewStreamFile(const NewStreamFile&) = delete;
    NewStreamFile& operator=(const NewStreamFile&) = delete;

    FILE* stream() override { return file_.get(); }
    void commit() override;

private:
    std::string path_;
    std::string temporary_;
    StdioFile file_;
};

// An existing stream that a package is appended to. Its old end is
// remembered; unless committed it is cut back to exactly that length,
// also when an interrupt ends the run.
// The stream is checked first: it must hold whole packages of the given
// magic up to its last byte, or the new package would be unreachable.
class AppendedStreamFile : public OutputFile {
public:
    AppendedStreamFile(const std::string& path, uint32_t magic);
    ~AppendedStreamFile() override;
    AppendedStreamFile(const AppendedStreamFile&) = delete;
    AppendedStreamFile& operator=(const AppendedStreamFile&) = delete;

    FILE* stream() override { return file_.get(); }
    void commit() override;

private:
    std::string path_;
    StdioFile file_;
    long originalLength_ = 0;
    bool committed_ = false;
};

#endif
