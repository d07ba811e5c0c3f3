// Feeds arbitrary bytes to pkgunpack's scan of the files in use as the
// maps file of a process: PROC/1/maps under a directory made once per
// process, read through scanFilesInUse. What must hold: every path taken
// is the word after a non-zero inode (the fifth word) of a line of the
// file, lines read as fgets reads them (at most 255 bytes at a time),
// NUL-terminated within 256 bytes; and nothing else is taken.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "context.h"
#include "files_in_use.h"
#include "scratch_directory.h"

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        fprintf(stderr, "broken: %s\n", what);
        abort();
    }
}

// PROC/1, made once; its maps file is rewritten per input.
const std::string& procDirectory()
{
    static const ScratchDirectory proc("fuzz-maps-lines");
    static const bool made = mkdir((proc.path() + "/1").c_str(), 0700) == 0;
    require(made, "a process directory");
    return proc.path();
}

// The words of a piece as scanf's %s splits them, up to a NUL.
std::vector<std::string> words(std::string_view piece)
{
    std::vector<std::string> found;
    size_t at = 0;
    piece = piece.substr(0, piece.find('\0'));
    for (;;) {
        while (at < piece.size() && isspace(static_cast<unsigned char>(piece[at])))
            at++;
        if (at == piece.size())
            return found;
        size_t start = at;
        while (at < piece.size() && !isspace(static_cast<unsigned char>(piece[at])))
            at++;
        found.emplace_back(piece.substr(start, at - start));
    }
}

// The paths a maps file gives: per read of fgets into 256 bytes, the word
// after the inode when the inode (the fifth word, as scanf's %u reads it)
// is not 0.
std::set<std::string> pathsOf(std::string_view text)
{
    std::set<std::string> paths;
    while (!text.empty()) {
        size_t end = text.find('\n');
        size_t length = std::min(end == std::string_view::npos ? text.size() : end + 1, size_t(255));
        std::vector<std::string> word = words(text.substr(0, length));
        text.remove_prefix(length);
        // %u takes the fifth word's leading number; %s goes on from there.
        unsigned inode = 0;
        int used = 0;
        if (word.size() < 5 || sscanf(word[4].c_str(), "%u%n", &inode, &used) != 1 || inode == 0)
            continue;
        if (size_t(used) < word[4].size())
            paths.insert(word[4].substr(size_t(used), 255));
        else if (word.size() >= 6)
            paths.insert(word[5].substr(0, 255));
    }
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view maps(reinterpret_cast<const char*>(data), size);
    const std::string& proc = procDirectory();
    FILE* file = fopen((proc + "/1/maps").c_str(), "wb");
    require(file && fwrite(maps.data(), 1, maps.size(), file) == maps.size() && fclose(file) == 0,
            "the maps file written");

    StringSet set;
    try {
        scanFilesInUse(set, proc.c_str());
    } catch (const InstallError& e) {
        fprintf(stderr, "broken: %s\n", e.what());
        abort();
    }
    std::set<std::string> taken;
    for (const char* path : set.list()) {
        size_t length = strnlen(path, 256);
        require(length < 256, "a path NUL-terminated within 256 bytes");
        taken.emplace(path, length);
    }
    require(taken == pathsOf(maps), "the paths are the sixth words of lines with an inode");
    return 0;
}
