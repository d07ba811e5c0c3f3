/*
 * Runs the formatter from command line to exit status. The layout is planned from the size of the
 * opened device, and the checks for size, random numbers and room for the journal all come before
 * formatter.write, the step that fills the device. Once openDevice has succeeded, each way out
 * closes fd.
 */
#include "program.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "device.h"
#include "formatter.h"
#include "layout.h"
#include "random_bytes.h"

bool parseArguments(int argc, char** argv, Arguments& arguments)
{
    arguments = Arguments();
    if (argc == 3 && strcmp(argv[1], "-j") == 0) {
        arguments.journal = true;
        arguments.device = argv[2];
    } else if (argc == 2) {
        arguments.device = argv[1];
    }
    // This also refuses a lone -j, which the argc == 2 case took for the device, and a command
    // line that matched neither form, where device is still null.
    return arguments.device && arguments.device[0] != '\0' && arguments.device[0] != '-';
}

static void printSummary(FILE* out, const char* device, const Layout& l, const uint8_t* uuid)
{
    fprintf(out, "%s: ext2, %u blocks of %u bytes (%u reserved), %u inodes of %u bytes, %u group%s\n", device,
            l.blocksCount, l.blockSize, l.reservedBlocks, l.inodesCount(), l.inodeSize, l.groupCount,
            l.groupCount == 1 ? "" : "s");
    fprintf(out, "UUID: ");
    for (int i = 0; i < 16; i++)
        fprintf(out, i == 4 || i == 6 || i == 8 || i == 10 ? "-%02x" : "%02x", uuid[i]);
    fputc('\n', out);
    const char* separator = "Superblock copies at blocks ";
    // Group 0 holds the primary superblock, so the list starts at 1. For 13 groups of 8192 blocks
    // with first data block 1 it reads 8193, 24577, 40961, 57345, 73729.
    for (uint32_t g = 1; g < l.groupCount; g++) {
        if (l.hasSuperblock(g)) {
            fprintf(out, "%s%u", separator, l.groupStart(g));
            separator = ", ";
        }
    }
    // With more than one group, group 1 has put a copy on the line, so the line needs its end.
    if (l.groupCount > 1)
        fputc('\n', out);
    if (l.journalBlocks > 0)
        fprintf(out, "Journal: %u blocks\n", l.journalBlocks);
    fflush(out);
}

int runMkext2(int argc, char** argv, FILE* out, FILE* err)
{
    const char* name = argc > 0 ? argv[0] : "mke2fs";
    if (const char* slash = strrchr(name, '/'))
        name = slash + 1;
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        fprintf(err, "usage: %s [-j] DEVICE\n", name);
        return 1;
    }
    const char* device = arguments.device;

    int fd = -1;
    uint64_t bytes = 0;
    if (int error = openDevice(device, fd, bytes)) {
        fprintf(err, "%s: %s: %s\n", name, device, strerror(error));
        return 1;
    }
    Layout layout;
    LayoutResult result = planLayout(bytes, arguments.journal, layout);
    if (result != LayoutResult::ok) {
        fprintf(err, "%s: %s: %llu bytes is too %s for a file system\n", name, device, (unsigned long long)bytes,
                result == LayoutResult::tooSmall ? "small" : "large");
        close(fd);
        return 1;
    }
    if (arguments.journal && layout.journalBlocks == 0)
        fprintf(err, "%s: %s: too small for a journal, made without one\n", name, device);

    // The first 16 bytes become the UUID, the other 16 the hash seed.
    uint8_t random[32];
    if (!randomBytes(random, sizeof random)) {
        fprintf(err, "%s: no random numbers for the UUID\n", name);
        close(fd);
        return 1;
    }
    random[6] = uint8_t((random[6] & 0x0F) | 0x40);   // UUID version 4: random
    // The top two bits become binary 10, the RFC 4122 variant, so the fourth group of the UUID
    // starts with 8, 9, a or b.
    random[8] = uint8_t((random[8] & 0x3F) | 0x80);
    Formatter formatter(layout, random, random + 16, uint32_t(time(nullptr)));
    if (!formatter.plan()) {
        fprintf(err, "%s: %s: no room for the journal\n", name, device);
        close(fd);
        return 1;
    }
    printSummary(out, device, layout, random);
    int error = formatter.write(fd);
    // close can report a write failure of its own; an earlier error from write is kept, being the
    // first cause.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        fprintf(err, "%s: %s: %s\n", name, device, strerror(error));
        return 1;
    }
    fprintf(out, "Done: %u blocks and %u inodes free\n", formatter.freeBlocks(), formatter.freeInodes());
    return 0;
}
