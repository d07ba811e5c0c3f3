/*
 * Runs the three jobs of the command line: showing geometry, dumping a table and writing one.
 * runSfdisk parses the arguments into a Command and passes control to one function per job, each
 * of which opens its own Disk and returns the exit status. Streams and system paths come in as
 * parameters; only sfdiskMain ties them to the real ones. When writing, the whole input is read
 * and checked before the sector changes.
 */
#include "program.h"

#include <cerrno>
#include <cstring>

#include "cylinder_input.h"
#include "disk.h"
#include "disk_list.h"
#include "dump.h"
#include "mbr.h"

namespace {

enum class Mode { usage, geometry, dump, write };

// The mode stays usage until the whole line has been accepted, so an early return from the parser
// means a usage error. devices points into argv and owns nothing.
struct Command {
    Mode mode = Mode::usage;
    char** devices = nullptr;
    int deviceCount = 0;
};

Command parseCommandLine(int argc, char** argv)
{
    bool g = false, d = false, q = false, cylinders = false;
    Command c;
    int i = 1;
    // Options end at the first argument without a dash; a lone "-" is refused like an unknown
    // option.
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (strcmp(argv[i], "-g") == 0)
            g = true;
        else if (strcmp(argv[i], "-d") == 0)
            d = true;
        else if (strcmp(argv[i], "-q") == 0)
            q = true;
        else if (strcmp(argv[i], "-uC") == 0)
            cylinders = true;
        else
            return c;
    }
    c.devices = argv + i;
    c.deviceCount = argc - i;
    // An option after a device is refused rather than taken for a device name.
    for (int k = 0; k < c.deviceCount; k++)
        if (c.devices[k][0] == '-')
            return c;
    // Only -g works without -uC, and it takes any number of devices, including none. "-d /dev/sda"
    // is therefore a usage error, as are two devices with -d or -q.
    if (g && !d && !q && !cylinders)
        c.mode = Mode::geometry;
    else if (d && !g && !q && cylinders && c.deviceCount == 1)
        c.mode = Mode::dump;
    else if (q && !g && !d && cylinders && c.deviceCount == 1)
        c.mode = Mode::write;
    return c;
}

int usage(std::FILE* err)
{
    fputs("usage: sfdisk -g [DEVICE...]\n"
          "       sfdisk -d -uC DEVICE\n"
          "       sfdisk -q -uC DEVICE < lines \"start,size,type,bootable\" in cylinders\n",
          err);
    return 1;
}

// Prints errno, so it has to be called straight after the call that failed, before anything else
// can change it.
int failure(std::FILE* err, const char* device, const char* what)
{
    fprintf(err, "sfdisk: %s: %s: %s\n", device, what, strerror(errno));
    return 1;
}

int showGeometry(std::FILE* out, std::FILE* err, const char* device)
{
    Disk disk;
    if (!disk.open(device, false))
        return failure(err, device, "cannot open");
    Geometry g = disk.geometry();
    fprintf(out, "%s: %u cylinders, %u heads, %u sectors/track\n", device, unsigned(g.cylinders),
            unsigned(g.heads), unsigned(g.sectors));
    return 0;
}

int listAllDisks(std::FILE* out, std::FILE* err, const SystemPaths& paths)
{
    std::FILE* partitions = fopen(paths.partitions, "re");
    if (!partitions)
        return failure(err, paths.partitions, "cannot read");
    int status = 0, found = 0;
    char line[160], name[32], device[96];
    while (fgets(line, sizeof line, partitions)) {
        if (!listedDiskOfLine(line, name, sizeof name))
            continue;
        // Counted before the disk is opened: a listed disk that fails gives status 1, but not the
        // "no disks found" message.
        found++;
        snprintf(device, sizeof device, "%s/%s", paths.devices, name);
        // The OR keeps an earlier failure while the remaining disks are still shown.
        status |= showGeometry(out, err, device);
    }
    fclose(partitions);
    if (found == 0) {
        fputs("sfdisk: no disks found\n", err);
        return 1;
    }
    return status;
}

int dump(std::FILE* out, std::FILE* err, const char* device)
{
    Disk disk;
    uint8_t sector[sectorBytes];
    if (!disk.open(device, false))
        return failure(err, device, "cannot open");
    if (!disk.readFirstSector(sector))
        return failure(err, device, "cannot read the first sector");
    if (!printDump(out, device, sector)) {
        fprintf(err, "sfdisk: %s: does not contain a recognized partition table\n", device);
        return 1;
    }
    return 0;
}

// Every input line before anything is written: a refused line leaves the
// disk as it was.
bool readTable(std::FILE* in, std::FILE* err, const char* device, CylinderInput& input, PartitionTable& table)
{
    char line[256];
    while (fgets(line, sizeof line, in)) {
        // A missing newline is allowed only at the end of the input; elsewhere the line did not
        // fit, and its rest would be read as another partition.
        if (!strchr(line, '\n') && !feof(in)) {
            fprintf(err, "sfdisk: %s: an input line is too long, nothing written\n", device);
            return false;
        }
        // The reason is kept in input.error() and reported after the loop.
        if (!input.addLine(line))
            break;
    }
    // fgets returns null for a read error as well as at the end, and a table cut short by an error
    // must not be written.
    if (ferror(in)) {
        fprintf(err, "sfdisk: %s: cannot read the input: %s, nothing written\n", device, strerror(errno));
        return false;
    }
    // The order matters: finish runs only when no line was refused, and error() is read after it
    // so that an overlap is reported too.
    if (input.error()[0] || !input.finish(table)) {
        fprintf(err, "sfdisk: %s: %s, nothing written\n", device, input.error());
        return false;
    }
    return true;
}

// The sector is read first because writeTable replaces only the entries and the signature; the
// other bytes go back as they were. Input without any partition line is accepted and empties all
// four slots.
int writeFromInput(std::FILE* in, std::FILE* err, const char* device)
{
    Disk disk;
    uint8_t sector[sectorBytes];
    if (!disk.open(device, true))
        return failure(err, device, "cannot open");
    if (!disk.readFirstSector(sector))
        return failure(err, device, "cannot read the first sector");
    // The same geometry turns cylinders into sectors and fills the CHS fields, so the two agree.
    Geometry geometry = disk.geometry();
    CylinderInput input(geometry);
    PartitionTable table;
    if (!readTable(in, err, device, input, table))
        return 1;
    writeTable(sector, table, geometry);
    if (!disk.writeFirstSector(sector))
        return failure(err, device, "cannot write the partition table");
    // An image file has no kernel partitions to refresh, so it is finished once written.
    if (disk.isBlockDevice() && !disk.rereadTable()) {
        fprintf(err, "sfdisk: %s: the table is written, but the kernel still uses the old one (%s); "
                     "reboot before using the disk\n", device, strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int runSfdisk(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err, const SystemPaths& paths)
{
    Command c = parseCommandLine(argc, argv);
    switch (c.mode) {
    case Mode::geometry: {
        if (c.deviceCount == 0)
            return listAllDisks(out, err, paths);
        int status = 0;
        // A device that fails does not stop the ones after it, but the status stays 1.
        for (int i = 0; i < c.deviceCount; i++)
            status |= showGeometry(out, err, c.devices[i]);
        return status;
    }
    case Mode::dump:
        return dump(out, err, c.devices[0]);
    case Mode::write:
        return writeFromInput(in, err, c.devices[0]);
    case Mode::usage:
        break;
    }
    return usage(err);
}

int sfdiskMain(int argc, char** argv)
{
    int status = runSfdisk(argc, argv, stdin, stdout, stderr, SystemPaths());
    // A write that failed before the last one shows only in the error flag.
    if (fflush(stdout) != 0 || ferror(stdout))
        status = 1;
    return status;
}
