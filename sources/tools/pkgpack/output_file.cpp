#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"
#include "interrupt_cleanup.h"
#include <streamcheck/tracking_reader.h>

// The writer patches headers in place: a big stdio buffer keeps the seeks
// back from costing more than they must.
static constexpr size_t streamBuffer = 1 << 16;

NewStreamFile::NewStreamFile(const std::string& path) : path_(path)
{
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = directory + "." + leaf + ".XXXXXX";
    // An interrupt removes the file too; none may come between making it
    // and arming its removal.
    interrupt_cleanup::Deferred deferred;
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        failWithErrno(path);
    temporary_ = pattern;
    interrupt_cleanup::removeFile(temporary_.c_str());
    file_ = StdioFile(fdopen(fd, "w+b"));
    if (!file_) {
        int error = errno;
        close(fd);
        unlink(temporary_.c_str());
        interrupt_cleanup::disarm();
        errno = error;
        failWithErrno(temporary_);
    }
    setvbuf(file_.get(), nullptr, _IOFBF, streamBuffer);
}

NewStreamFile::~NewStreamFile()
{
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        interrupt_cleanup::disarm();
    }
}

void NewStreamFile::commit()
{
    // mkstemp makes the file private; give it the mode a new file gets.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fileno(file_.get()), 0666 & ~mask) != 0)
        failWithErrno(temporary_);
    if (!file_.close())
        failWithErrno(path_);
    if (rename(temporary_.c_str(), path_.c_str()) != 0)
        failWithErrno(path_);
    interrupt_cleanup::disarm();
    temporary_.clear();
}

AppendedStreamFile::AppendedStreamFile(const std::string& path, uint32_t magic) : path_(path)
{
    file_ = StdioFile(fopen(path.c_str(), "r+b"));
    if (!file_)
        failWithErrno(path);
    setvbuf(file_.get(), nullptr, _IOFBF, streamBuffer);
    struct stat st;
    if (fstat(fileno(file_.get()), &st) != 0)
        failWithErrno(path);
    if (!S_ISREG(st.st_mode))
        throw PackError(path + ": not a regular file (packages are written by seeking back)");

    inFile(path, [&] {
        TrackingReader reader(file_.get(), magic);
        if (reader.isEmpty())
            return;
        reader.readMagic();
        while (reader.nextPackage())
            ;
        if (!reader.endedCleanly())
            throw PackError(path + ": not a whole package stream (data after the last package, "
                                   "or cut short); nothing appended");
    });

    if (fseek(file_.get(), 0, SEEK_END) != 0)
        failWithErrno(path);
    originalLength_ = ftell(file_.get());
    if (originalLength_ < 0)
        failWithErrno(path);
    // An interrupt cuts the stream back as well: no half package is left.
    interrupt_cleanup::cutBack(fileno(file_.get()), originalLength_);
}

AppendedStreamFile::~AppendedStreamFile()
{
    if (committed_ || !file_)
        return;
    // Drop what stdio still holds (closing would write it), then cut the
    // file back.
    __fpurge(file_.get());
    if (ftruncate(fileno(file_.get()), originalLength_) != 0)
        fprintf(stderr, "pkgpack: %s: could not cut back to its old length: %s\n", path_.c_str(),
                strerror(errno));
    interrupt_cleanup::disarm();
}

void AppendedStreamFile::commit()
{
    if (fflush(file_.get()) != 0)
        failWithErrno(path_);
    committed_ = true;
    interrupt_cleanup::disarm();
    if (!file_.close())
        failWithErrno(path_);
}
