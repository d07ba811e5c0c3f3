// Feeds arbitrary bytes to pkgunpack's readers of its package database:
// the input up to its first NUL is a package's version file, the rest its
// files list. Both are written under a root made once per process and
// read back through the installer's own functions (readVersion,
// loadOldFiles, loadInstalledFiles). What must hold:
//  - the version pair is what scanf's "%u %u" makes of the text;
//  - every name read from the files list is a line of it without its line
//    break, NUL-terminated at its length, at most 255 bytes, never holding
//    a line break or a NUL; lines too long for a name or holding a NUL give
//    none; both readers give the same names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "context.h"
#include "database.h"
#include "rootfs.h"
#include "scratch_directory.h"

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        fprintf(stderr, "broken: %s\n", what);
        abort();
    }
}

// ROOT/var/pdb/pkg, made once; the package's files are rewritten per input.
const std::string& rootDirectory()
{
    static const ScratchDirectory root("fuzz-package-database");
    static const bool made = [] {
        for (const char* sub : {"/var", "/var/pdb", "/var/pdb/pkg"})
            require(mkdir((root.path() + sub).c_str(), 0700) == 0, "the database directories");
        return true;
    }();
    (void)made;
    return root.path();
}

void writeFile(const std::string& path, std::string_view text)
{
    FILE* file = fopen(path.c_str(), "wb");
    require(file && fwrite(text.data(), 1, text.size(), file) == text.size() && fclose(file) == 0,
            "a database file written");
}

// The names a files list holds: each line but its line break, when it fits
// a name and holds no NUL, and names something.
std::set<std::string> namesOf(std::string_view text)
{
    std::set<std::string> names;
    while (!text.empty()) {
        size_t end = text.find('\n');
        size_t length = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(0, length);
        text.remove_prefix(length);
        if (line.size() > 256 || line.find('\0') != std::string_view::npos || line == "\n")
            continue;
        names.emplace(line.substr(0, line.size() > 1 ? line.size() - 1 : 1));
    }
    return names;
}

std::set<std::string> checkedNames(const StringSet& set)
{
    std::set<std::string> names;
    for (const char* name : set.list()) {
        size_t length = strnlen(name, 256);
        require(length < 256, "a name NUL-terminated within 256 bytes");
        require(length > 0, "a name is not empty");
        require(!memchr(name, '\n', length), "a name holds no line break");
        names.emplace(name, length);
    }
    require(names.size() == set.size(), "each name once");
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string version(input.substr(0, split));
    std::string_view files = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const std::string& root = rootDirectory();
    writeFile(root + "/var/pdb/pkg/version", version);
    writeFile(root + "/var/pdb/pkg/files", files);

    InstallContext context(root.c_str());
    require(context.root.isOpen(), "the root opens");
    VersionRecord read = readVersion(context.root, "pkg");
    unsigned expectedVersion = 0, expectedBuild = 0;
    if (sscanf(version.c_str(), "%u %u", &expectedVersion, &expectedBuild) < 1)
        expectedVersion = expectedBuild = 0;
    require(read.version == expectedVersion && read.build == expectedBuild, "the version pair as scanf reads it");
    require(read.installed() == (read.version != 0 || read.build != 0), "installed when either number is set");

    snprintf(context.name, sizeof context.name, "pkg");
    loadOldFiles(context, context.root);
    std::set<std::string> expected = namesOf(files);
    require(checkedNames(context.oldFiles) == expected, "the old files are the list's names");

    StringSet installed;
    loadInstalledFiles(installed, (root + "/var/pdb").c_str());
    require(checkedNames(installed) == expected, "the installed files are the list's names");
    return 0;
}
