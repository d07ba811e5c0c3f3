#include "floppy_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

#include <pkgformat/floppy_part.h>
#include <pkgstream/bytes.h>

#include "errors.h"
#include "progress_bar.h"
#include "signals.h"

namespace {

const char* const logConsole = "/dev/tty9";
const unsigned pipeChunk = 4096;

// Whether the header's data fit in its file and on a floppy. Checked
// before the part's buffer is allocated: the size comes from the header,
// which may be damaged.
bool dataFits(const PartHeader& header, FILE* part)
{
    struct stat st;
    if (fstat(fileno(part), &st) != 0)
        return false;
    uint64_t needed = header.fileBytes();
    return needed <= uint64_t(st.st_size) && needed <= floppyFileCapacity;
}

} // namespace

const char* ordinal(unsigned n)
{
    static char text[80];
    static const char* const first[] = {"1st", "2nd", "3rd"};
    if (n >= 1 && n <= 3)
        snprintf(text, sizeof text, "%s", first[n - 1]);
    else
        snprintf(text, sizeof text, "%uth", n);
    return text;
}

unsigned groupCount(const PartHeader& header, uint32_t bytes)
{
    uint64_t blocks = (uint64_t(bytes) + header.blockSize - 1) / header.blockSize;
    return unsigned((blocks + header.dataBlocks() - 1) / header.dataBlocks());
}

GroupBuffers::GroupBuffers(const PartHeader& header)
    : storage(header.groupFileBytes()), crcs(header.groupBlocks)
{
    for (unsigned b = 0; b < header.groupBlocks; b++)
        blocks.push_back(storage.data() + size_t(b) * header.blockSize);
}

void readGroup(FILE* part, const PartHeader& header, GroupBuffers& group)
{
    const unsigned payload = header.payloadBytes();
    for (unsigned b = 0; b < header.groupBlocks; b++) {
        unsigned char crc[blockCrcSize];
        if (checkInterrupt(fread(group.blocks[b], 1, payload, part)) != payload)
            throw BadFloppy();
        if (checkInterrupt(fread(crc, 1, sizeof crc, part)) != sizeof crc)
            throw BadFloppy();
        group.crcs[b] = get32(crc);
    }
}

void verifyGroup(Platform& platform, const PartHeader& header, GroupBuffers& group)
{
    const unsigned payload = header.payloadBytes();
    unsigned bad = header.groupBlocks;
    for (unsigned b = 0; b < header.groupBlocks; b++) {
        if (payloadCrc(group.blocks[b], payload) == group.crcs[b])
            continue;
        if (bad != header.groupBlocks)
            throw BadFloppy();
        bad = b;
    }
    if (bad >= header.dataBlocks())
        return;   // no bad block, or only the parity block
    if (header.parityBlocks != 1)
        throw BadFloppy();
    if (FILE* log = platform.openFile(logConsole, "a")) {
        fprintf(log, "Recovering bad block #%d\n", int(bad));
        fclose(log);
    }
    rebuildBlock(group.blocks.data(), header.groupBlocks, bad, payload);
}

void checkHeader(const PartHeader& header, const PartHeader& accepted, const SetPosition& position)
{
    if (header.magic != partMagic)
        throw BadFloppy();
    // The header has no check value of its own: once a part is accepted,
    // a header that describes another set is a damaged one.
    if (accepted.magic == partMagic &&
        (header.totalBytes != accepted.totalBytes || header.partCount != accepted.partCount ||
         header.blockSize != accepted.blockSize || header.groupBlocks != accepted.groupBlocks))
        throw BadFloppy();
    if (header.partCount <= position.part || header.partCount > maxParts)
        throw BadFloppy();
    if (!header.describesData() || header.groupFileBytes() > maxGroupBytes)
        throw BadFloppy();
    // Nothing past the announced size, and no size that the announced
    // floppies could not carry.
    if (position.delivered + header.dataBytes > header.totalBytes ||
        header.totalBytes > uint64_t(header.partCount) * floppyFileCapacity)
        throw BadFloppy();
}

void readPart(Installer& installer, FILE* part, InstallerPipe& pipe, const SetPosition& position)
{
    Console& console = installer.console;
    ProgressBar bar(70, 100, console.out());
    unsigned steps = 0;

    unsigned char raw[partHeaderSize];
    if (checkInterrupt(fread(raw, 1, sizeof raw, part)) != sizeof raw)
        throw BadFloppy();
    const PartHeader header = decodePartHeader(raw);
    checkHeader(header, installer.header, position);

    console.print("Installing part %d of %d...\n", header.partNumber + 1, header.partCount);
    bar.drawFrame();
    const unsigned total = groupCount(header, header.dataBytes) + 2;
    bar.setTotal(total);

    if (!dataFits(header, part))
        throw BadFloppy();
    std::vector<unsigned char> data(header.dataBytes);
    GroupBuffers group(header);

    size_t filled = 0;
    while (filled < data.size()) {
        readGroup(part, header, group);
        bar.update(++steps);
        verifyGroup(installer.platform, header, group);
        for (unsigned b = 0; b < header.dataBlocks() && filled < data.size(); b++) {
            size_t n = std::min<size_t>(header.payloadBytes(), data.size() - filled);
            memcpy(data.data() + filled, group.blocks[b], n);
            filled += n;
        }
    }

    for (size_t written = 0; written < data.size();) {
        size_t n = std::min<size_t>(pipeChunk, data.size() - written);
        if (!checkInterrupt(pipe.write(data.data() + written, n)))
            pipe.fail("installation error");
        written += n;
        // The second half of the part moves the bar on, one step a chunk.
        if ((data.size() - written) * 2 < data.size())
            bar.update(++steps);
    }
    bar.update(total);
    // Only a part that was read whole speaks for the set: a floppy that
    // failed leaves no header behind to refuse the good one with.
    installer.header = header;
}

PartFile openPart(Installer& installer, unsigned index)
{
    Console& console = installer.console;
    Platform& platform = installer.platform;
    char path[80];
    snprintf(path, sizeof path, "/floppy/tarvolin.t%2.2u", index);
    for (;;) {
        console.print("Please insert %s installation floppy.\n", ordinal(index + 2));
        console.print("Press ENTER when ready\n");
        // At the end of input nobody can change the floppy: the loop would
        // never end, so it ends as Ctrl-C ends it.
        if (!console.waitForKey('\n'))
            throw Interrupt();
        console.print("\n");
        // Read-only: a write-protected floppy refuses a writable mount.
        if (checkInterrupt(platform.mount("/dev/fd0", "/floppy", "vfat", MS_RDONLY)) != 0) {
            console.print("ERROR: No floppy, or bad floppy\n");
            console.print("\n");
            continue;
        }
        PartFile file(platform.openFile(path, "r"));
        int openError = errno;
        checkInterrupt(file.get());
        if (file)
            return file;
        if (openError != ENOENT)
            throw Failure("Installation error");
        console.print("Wrong floppy!\n");
        checkInterrupt(platform.umount("/floppy"));
        console.print("\n");
    }
}

void installFromFloppies(Installer& installer)
{
    InstallerPipe pipe(installer.platform);
    SetPosition position;
    while (position.part < installer.header.partCount) {
        installer.console.print("\n");
        PartFile file = openPart(installer, position.part);
        try {
            readPart(installer, file.get(), pipe, position);
            position.part++;
            position.delivered += installer.header.dataBytes;
        } catch (const BadFloppy&) {
            installer.console.print("\nERROR: bad floppy, please replace it.\n");
        }
        file.reset();
        installer.platform.umount("/floppy");
    }
    // Closing the pipe tells pkgunpack that the stream is complete.
    if (position.delivered != installer.header.totalBytes) {
        char message[80];
        snprintf(message, sizeof message, "floppy set incomplete: %llu of %u bytes",
                 (unsigned long long)position.delivered, unsigned(installer.header.totalBytes));
        throw Failure(message);
    }
    pipe.close();
}
