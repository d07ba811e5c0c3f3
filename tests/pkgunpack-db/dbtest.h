/*
 * Supports tests that need real files or package bytes. RecordBytes appends fields in stream byte
 * order, packageInfo and dependencyList use it to make whole records, and MemoryReader frames such
 * payloads as sections behind a package header for GenericReader to parse. On the file side,
 * TempDir owns a directory for as long as it lives, and small functions create and inspect paths.
 */
#ifndef TESTS_PKGUNPACK_DB_DBTEST_H
#define TESTS_PKGUNPACK_DB_DBTEST_H

// Helpers of the database, upgrade and script tests: temporary roots,
// small files, records built byte by byte, and a byte source in memory.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <pkgstream/pkgstream.h>

#include "context.h"

using Bytes = std::vector<unsigned char>;

// A fresh directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pkgdb.XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable copy that ends in NUL.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            abort();
        path_ = buffer.data();
    }
    ~TempDir()
    {
        // FTW_DEPTH visits the contents before their directory, since remove takes only empty
        // directories; FTW_PHYS keeps links from being followed out of the tree.
        nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    // A copy would remove the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    const char* c_str() const { return path_.c_str(); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The mode counts only when the file is created, and the umask still applies to it. A failed
// ASSERT leaves just this function; the caller goes on.
inline void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
}

inline std::string readFile(const std::string& path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Not "", so that a missing file and an empty one can be told apart.
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(fd);
    return text;
}

inline bool exists(const std::string& path)
{
    struct stat st;
    // lstat looks at the link itself, so a dangling link exists too.
    return lstat(path.c_str(), &st) == 0;
}

inline mode_t modeOf(const std::string& path)
{
    struct stat st;
    // The failure value has bits outside 07777 and so equals no mode returned below.
    if (lstat(path.c_str(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

inline void makeDirs(const std::string& path, mode_t mode = 0755)
{
    // The search starts at 1 to step over a leading slash: /a/b makes /a, then /a/b once no slash
    // is left. The result of mkdir is ignored, as a parent may already be there.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), mode);
        if (slash == std::string::npos)
            break;
    }
}

// Sets the creation mask for one test and restores it.
class Umask {
public:
    // umask returns the mask it replaces, so one call sets the new mask and saves the old.
    explicit Umask(mode_t mask) : old_(umask(mask)) {}
    ~Umask() { umask(old_); }

private:
    mode_t old_;
};

// Little-endian records, as the stream carries them.
struct RecordBytes {
    Bytes bytes;

    RecordBytes& u16(unsigned v)
    {
        // Shifting makes the order independent of the host: 0x1234 becomes 34 12.
        bytes.push_back((unsigned char)v);
        bytes.push_back((unsigned char)(v >> 8));
        return *this;
    }
    RecordBytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            bytes.push_back((unsigned char)(v >> (8 * i)));
        return *this;
    }
    // A 16-byte NUL-padded name; a longer text is cut to 16.
    RecordBytes& name(const std::string& s)
    {
        for (size_t i = 0; i < 16; i++)
            bytes.push_back(i < s.size() ? (unsigned char)s[i] : 0);
        return *this;
    }
    RecordBytes& text(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
};

inline Bytes packageInfo(const std::string& name, uint32_t version, uint32_t build)
{
    return RecordBytes().name(name).u32(version).u32(build).u32(0).u32(0).bytes;
}

struct Dependency {
    std::string name;
    uint32_t minimumVersion, minimumBuild, maximumVersion;
};

// A 2-byte count, then 16 + 4 * 4 = 32 bytes for each dependency, so two of them make 66 bytes.
inline Bytes dependencyList(const std::vector<Dependency>& dependencies)
{
    RecordBytes r;
    r.u16(unsigned(dependencies.size()));
    for (const Dependency& d : dependencies)
        r.name(d.name).u32(d.minimumVersion).u32(d.minimumBuild).u32(d.maximumVersion).u32(0);
    return r.bytes;
}

// A GenericReader over one package held in memory, with the given
// sections; every type given is accepted.
class MemoryReader : public GenericReader {
public:
    explicit MemoryReader(const std::vector<std::pair<unsigned, Bytes>>& sections) : GenericReader(0xBAD0F11E)
    {
        RecordBytes body;
        for (auto& [type, payload] : sections) {
            body.u16(type).u32(uint32_t(payload.size()));
            body.bytes.insert(body.bytes.end(), payload.begin(), payload.end());
            accept(type);
        }
        RecordBytes all;
        // The length covers the sections only, not the 8 bytes of this header.
        all.u32(0xBAD0F11E).u32(uint32_t(body.bytes.size()));
        data_ = all.bytes;
        data_.insert(data_.end(), body.bytes.begin(), body.bytes.end());
    }
    // One section of the given type made current.
    MemoryReader(unsigned type, const Bytes& payload) : MemoryReader(std::vector<std::pair<unsigned, Bytes>>{{type, payload}})
    {
        next();
    }

    void readData(void* buffer, unsigned n) override
    {
        // at_ never passes the end, so the subtraction can't wrap, while a sum of at_ and n would
        // need its own overflow check. A refused read leaves the position unchanged.
        if (n > data_.size() - at_)
            throw BadFile("read error");
        memcpy(buffer, data_.data() + at_, n);
        at_ += n;
    }
    void seek(unsigned n) override
    {
        if (n > data_.size() - at_)
            throw BadFile("read error");
        at_ += n;
    }

private:
    Bytes data_;
    size_t at_ = 0;
};

// The message of the InstallError that an action throws, or "" if none.
template <class Action> std::string installErrorOf(Action action)
{
    // Only InstallError is caught; another exception passes through and fails the test.
    try {
        action();
    } catch (const InstallError& e) {
        return e.what();
    }
    return "";
}

#endif
