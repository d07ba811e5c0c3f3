#ifndef INSTALLSERVER_SERVED_FILES_H
#define INSTALLSERVER_SERVED_FILES_H

#include <cstdint>
#include <string>
#include <vector>

// The files one installation receives, opened and checked once at start
// against what the protocol can carry.
struct ServedFile {
    std::string path;
    std::string name;   // as announced: the last component of path
    uint32_t size = 0;
    int descriptor = -1;
    bool script = false;
};

class ServedFiles {
public:
    ServedFiles() = default;
    ~ServedFiles();
    ServedFiles(const ServedFiles&) = delete;
    ServedFiles& operator=(const ServedFiles&) = delete;

    // Opens every path; false with a message in problem when one cannot
    // be served.
    bool open(const std::vector<std::string>& paths, std::string& problem);

    const std::vector<ServedFile>& files() const { return files_; }
    // Payload packets one installation takes: the offer, each
    // announcement and its data packets, the end of files and, when no
    // script ends the list, the closing end of files.
    uint64_t packetCount() const;
    bool endsWithScript() const { return !files_.empty() && files_.back().script; }

private:
    std::vector<ServedFile> files_;
};

// Whether the client takes a file of this name for the configuration
// script: longer than ".scr" and ending in it.
bool isScriptName(const std::string& name);

#endif
