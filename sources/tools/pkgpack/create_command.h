#ifndef PKGPACK_CREATE_COMMAND_H
#define PKGPACK_CREATE_COMMAND_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// pkgpack create, as given on the command line.
struct CreateOptions {
    std::string output;
    std::optional<std::string> jobs;   // compressing threads; default: every core we may use
    std::string name;
    std::string version;
    std::optional<std::string> build;
    std::vector<std::string> depends;
    std::optional<std::string> oninstall;
    std::optional<std::string> onuninstall;
    std::optional<std::string> description;
    std::optional<std::string> owner;
    std::optional<std::string> since;
    std::vector<std::string> removals;
    bool append = false;
    bool dumb = false;
    std::optional<std::string> sign;   // the secret key that signs the package
    std::string directory;
};

// The most compressing threads -j gives: each holds a few blocks in memory.
constexpr unsigned maxWorkers = 64;

// Checks everything, packs the tree and puts the package in place; on
// any failure (PackError) the output is left as it was.
// packageLimit: bytes a package may hold after its header.
void createPackage(const CreateOptions& options, uint64_t packageLimit = 0xFFFFFFFF);

// The body of a script file, at most 16,383 bytes and free of NUL bytes.
std::string readScript(const std::string& path, const char* which);

#endif
