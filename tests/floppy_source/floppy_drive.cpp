/*
 * Simulates the floppy drive and the installer's surroundings, and makes the part files the tests
 * feed in. Streams from streamBytes are cut by cutIntoParts and queued by floppiesOf; each mount
 * of /dev/fd0 then takes one slot from the queue and lays its files out under the target, and
 * umount clears them. After a run, the fixture's readers give the screen, the pipe's bytes and the
 * log console.
 */
#include "floppy_drive.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

#include <pkgformat/floppy_part.h>

#include "installer_pipe.h"
#include "part_writer.h"
#include "test_support/files.h"

int FloppyDrive::mount(const char* source, const char* target, const char* type, unsigned long flags)
{
    if (std::string(source) != "/dev/fd0")
        return FakePlatform::mount(source, target, type, flags);
    if (floppies.empty())
        throw std::runtime_error("the installer asked for one floppy more than the test has");
    std::optional<Floppy> floppy = floppies.front();
    // The slot is used up even when the mount fails, so a retry gets the next floppy.
    floppies.pop_front();
    // An empty slot leaves nothing mountable, so the mount fails and *floppy below is not reached.
    mountable = floppy ? std::vector<std::string>{"/dev/fd0 /floppy"} : std::vector<std::string>{};
    int result = FakePlatform::mount(source, target, type, flags);
    if (result == 0)
        for (const auto& [name, contents] : *floppy) {
            std::string file = path(std::string(target) + "/" + name);
            if (contents == linkLoop) {
                if (symlink(name.c_str(), file.c_str()) != 0)
                    throw std::runtime_error("symlink " + file);
            } else
                test_support::writeFile(file, contents);
        }
    return result;
}

int FloppyDrive::umount(const char* target)
{
    // Files left behind would appear to be on the next floppy too.
    for (const std::string& name : test_support::listDirectory(path(target)))
        remove(path(std::string(target) + "/" + name).c_str());
    return FakePlatform::umount(target);
}

// Members are built in declaration order, so screen, absent from this list, exists before console
// takes its file.
FloppyFixture::FloppyFixture(const std::string& typed)
    : drive(directory.path()), keys(typed), console(keys.fd(), screen.file()), installer(drive, console)
{
    for (const char* machineDirectory : {"mnt", "floppy", "dev"})
        test_support::makeDirectory(directory / machineDirectory);
    test_support::writeFile(directory / "dev/tty9", "");
}

std::vector<std::string> FloppyFixture::transcript()
{
    std::vector<std::string> lines;
    std::string text = shown();
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Only '\n' splits lines, so a bar redrawn after '\r' is dropped as one line; empty lines
        // are kept.
        if (line.empty() || line[0] != '[')
            lines.push_back(line);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string FloppyFixture::delivered()
{
    auto& runs = drive.written[InstallerPipe::command];
    // An empty result means the pipe was opened but got no bytes, unlike "<no pipe>".
    return runs.empty() ? "<no pipe>" : runs.at(0);
}

std::string FloppyFixture::logConsole()
{
    return test_support::readFile(directory / "dev/tty9");
}

std::vector<std::string> cutIntoParts(const std::string& stream, uint32_t partBytes, bool parity)
{
    return cutIntoParts(stream, partBytes, shippedLayout(parity));
}

std::vector<std::string> cutIntoParts(const std::string& stream, uint32_t partBytes, PartHeader layout)
{
    layout.totalBytes = uint32_t(stream.size());
    // Rounds up: 300000 bytes in parts of 130944 make 3, the last holding 38112.
    layout.partCount = uint16_t((stream.size() + partBytes - 1) / partBytes);
    // Opened once and not rewound between parts, so they must be written in ascending order.
    FILE* in = fmemopen(const_cast<char*>(stream.data()), stream.size(), "rb");
    PartWriter writer(layout);
    std::vector<std::string> parts;
    for (unsigned part = 0; part < layout.partCount; part++) {
        PartHeader header = layout;
        header.partNumber = uint16_t(part);
        header.dataBytes = uint32_t(std::min<size_t>(partBytes, stream.size() - size_t(part) * partBytes));
        char* bytes = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&bytes, &size);
        writer.write(header, in, "stream", out, "part");
        // Closing flushes the stream and settles bytes and size; the buffer is then ours to free.
        fclose(out);
        parts.emplace_back(bytes, size);
        free(bytes);
    }
    fclose(in);
    return parts;
}

std::deque<std::optional<Floppy>> floppiesOf(const std::vector<std::string>& parts)
{
    std::deque<std::optional<Floppy>> floppies;
    for (size_t i = 0; i < parts.size(); i++)
        floppies.push_back(Floppy{{partFileName(unsigned(i)), parts[i]}});
    return floppies;
}

std::string streamBytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 7;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. Equal seeds give equal bytes.
        byte = char(state >> 24);
    }
    return bytes;
}
