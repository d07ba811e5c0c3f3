/*
 * Opens the files to install, checks them against the protocol's limits and keeps each descriptor
 * and size in files_ for the sessions to read from. A refused path ends open with a message naming
 * it, and the destructor closes whatever was opened until then. Since open appends to files_, it
 * expects one call on a fresh object.
 */
#include "served_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <netproto/packet.h>

static constexpr unsigned maxNameLength = 31;
static constexpr uint64_t maxSize = 2147483647;
static constexpr uint64_t maxPackets = 65535;

bool isScriptName(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".scr") == 0;
}

ServedFiles::~ServedFiles()
{
    for (auto& file : files_)
        if (file.descriptor >= 0)
            close(file.descriptor);
}

uint64_t ServedFiles::packetCount() const
{
    uint64_t count = 1 + 1 + (endsWithScript() ? 0 : 1);
    // Adding maxPayloadSize - 1 rounds the division up: a single one-byte file that is no script
    // makes 3 + 1 + 1 = 5 packets.
    for (auto& file : files_)
        count += 1 + (uint64_t(file.size) + net::maxPayloadSize - 1) / net::maxPayloadSize;
    return count;
}

bool ServedFiles::open(const std::vector<std::string>& paths, std::string& problem)
{
    for (size_t i = 0; i < paths.size(); i++) {
        ServedFile file;
        file.path = paths[i];
        size_t slash = file.path.find_last_of('/');
        file.name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
        file.script = isScriptName(file.name);
        auto refuse = [&](const std::string& why) {
            problem = file.path + ": " + why;
            return false;
        };
        if (file.name.empty() || file.name.size() > maxNameLength)
            return refuse("the name must have 1 to 31 characters");
        // The announcement gives the name a line of its own, which a newline would break. As
        // unsigned char, bytes above 0x7f do not compare as negative and pass.
        for (unsigned char c : file.name)
            if (c < ' ' || c == 0x7f)
                return refuse("the name holds a control character");
        if (file.script && i + 1 != paths.size())
            return refuse("a configuration script (.scr) must be the last file");
        file.descriptor = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.descriptor < 0)
            return refuse(strerror(errno));
        // Stored before the remaining checks, so that the destructor closes the descriptor even if
        // one of them refuses the file.
        files_.push_back(file);
        struct stat status;
        if (fstat(file.descriptor, &status) < 0)
            return refuse(strerror(errno));
        if (!S_ISREG(status.st_mode))
            return refuse("not a regular file");
        if (status.st_size == 0)
            return refuse("empty (an empty announcement ends the list of files)");
        if (uint64_t(status.st_size) > maxSize)
            return refuse("larger than 2147483647 bytes");
        files_.back().size = uint32_t(status.st_size);
    }
    // Session numbers these packets from 1 in a 16-bit field, so a longer installation would reuse
    // numbers.
    if (packetCount() > maxPackets) {
        problem = "the files take " + std::to_string(packetCount()) +
                  " packets, more than the 65535 of one installation";
        return false;
    }
    return true;
}
