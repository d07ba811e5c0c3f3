/*
 * Takes the target disk from sfdisk's listing to a mounted, formatted root. findDisk parses the
 * geometry lines into a table and stores its choice in installer.disk; prepareDisk then
 * partitions, formats and mounts that disk and writes its configuration. The layout flags set in
 * the DiskInfo constructor steer partitioning and formatting alike, so both see the same layout.
 * Commands run through Platform, their results passed through checkInterrupt.
 */
#include "disks.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>

#include "boot_config.h"
#include "errors.h"
#include "signals.h"

DiskInfo::DiskInfo(const char* name, uint32_t cylinders, uint32_t bytesPerCylinder)
    : cylinders_(cylinders), bytesPerCylinder_(bytesPerCylinder)
{
    snprintf(name_, sizeof name_, "%s", name);
    twoPartitions_ = cylinders > 1023;
    // Multiplied in 64 bits: 784 cylinders of 8225280 bytes are 6448619520, more than 32 bits
    // hold. Exactly 40 MiB gets no journal.
    journal_ = uint64_t(cylinders) * bytesPerCylinder > 41943040;
}

// For a device outside the table the result points into disk and is valid only as long as disk is.
const char* displayName(const DiskInfo& disk)
{
    static const struct {
        const char* device;
        const char* shown;
    } names[] = {
        {"/dev/hda", "IDE Primary master (disk C)"},
        {"/dev/hdb", "IDE Primary slave (disk D)"},
        {"/dev/hdc", "IDE Secondary master (disk E)"},
        {"/dev/hdd", "IDE Secondary slave (disk F)"},
    };
    for (const auto& n : names)
        if (strcmp(disk.name(), n.device) == 0)
            return n.shown;
    return disk.name();
}

// The smallest number of cylinders that holds 10 MiB.
static uint64_t bootCylinders(uint32_t bytesPerCylinder)
{
    // Division rounded up, 10485759 being 10 MiB less one: cylinders of 8225280 bytes give 2. The
    // divisor must not be 0, which parseGeometry ensures before it calls this.
    return (uint64_t(bytesPerCylinder) + 10485759) / bytesPerCylinder;
}

// "/dev/hda: 784 cylinders, 255 heads, 63 sectors/track"
static DiskInfo parseGeometry(const char* line)
{
    if (strncmp(line, "/dev/", 5) != 0)
        return DiskInfo();
    char device[128];
    unsigned long long cylinders, heads, sectors;
    int number[3];
    // Each %n notes where a number starts, for the sign check below, and does not count in the
    // result, so a full match is 4. In the example above the first number starts at offset 10.
    if (sscanf(line, "%127s %n%llu %*s %n%llu %*s %n%llu", device, &number[0], &cylinders, &number[1], &heads,
               &number[2], &sectors) != 4)
        return DiskInfo();
    // Counts as the text shows them: a sign, or a count beyond 32 bits,
    // would come out as some other count.
    for (int at : number)
        if (line[at] == '-')
            return DiskInfo();
    // partitionDisk handles cylinders as int, hence the lower limit. Heads and sectors within 32
    // bits keep their product within 64.
    if (cylinders > INT_MAX || heads > UINT32_MAX || sectors > UINT32_MAX)
        return DiskInfo();
    // A geometry without size, or one beyond 32 bits a cylinder, gives no
    // layout (and nothing sound to divide by). So does a disk of two
    // partitions whose boot partition would leave no cylinder for the root.
    uint64_t sectorsPerCylinder = heads * sectors;
    // The last test keeps the multiplication by 512 within 32 bits: 255 heads of 63 sectors give
    // 16065, and 8225280 bytes.
    if (cylinders == 0 || sectorsPerCylinder == 0 || sectorsPerCylinder > UINT32_MAX / 512)
        return DiskInfo();
    uint32_t bytesPerCylinder = uint32_t(sectorsPerCylinder * 512);
    if (cylinders > 1023 && bootCylinders(bytesPerCylinder) >= cylinders)
        return DiskInfo();
    size_t length = strlen(device);
    // The colon came along with the name. It has to go, as the name serves as a device path and as
    // the prefix of partition names.
    if (length > 0 && device[length - 1] == ':')
        device[length - 1] = '\0';
    return DiskInfo(device, uint32_t(cylinders), bytesPerCylinder);
}

bool detectDisks(Platform& platform, DiskTable& table)
{
    table = DiskTable();
    auto listing = checkInterrupt(platform.openPipe("/sbin/sfdisk -g 2>/dev/tty9", PipeMode::read));
    if (!listing)
        throw Failure("couldn't execute sfdisk");
    char line[128];
    int lines = 0;
    // The count is tested first, so no line is read beyond the last slot. A line that names no
    // disk still takes its slot and counts, so a true result does not promise a usable disk.
    while (lines < DiskTable::size && listing->readLine(line, sizeof line))
        table.slots[lines++] = parseGeometry(line);
    checkInterrupt(listing->close());
    return lines > 0;
}

bool ataPosition(const char* devicePath, AtaPosition* position)
{
    // ".../0000:00:01.1/ata1/host0/target0:0:1/0:0:1:0/block/sdb": the
    // port is ata1; the address host:channel:id:lun gives the device as
    // its id, 0 for the master and 1 for the slave.
    const char* port = strstr(devicePath, "/ata");
    unsigned number, host, channel, id, lun;
    int end = 0;
    // end stays 0 unless the slash after the number matched, which rules out a name that merely
    // begins with ata and digits.
    if (!port || sscanf(port, "/ata%u/%n", &number, &end) != 1 || end == 0)
        return false;
    const char* block = strstr(port, "/block/");
    if (!block)
        return false;
    const char* address = block;
    // Steps back to the start of the path component before "/block/", "0:0:1:0" in the example.
    while (address > port && address[-1] != '/')
        address--;
    end = 0;
    // The four numbers must fill the component exactly, up to "/block/". The example gives port 1,
    // device 1.
    if (sscanf(address, "%u:%u:%u:%u%n", &host, &channel, &id, &lun, &end) != 4 || address + end != block)
        return false;
    *position = AtaPosition{number, id};
    return true;
}

// The disk that a person means by the first one: the primary master, the
// lowest ATA port and device that sysfs shows. The listing's order is the
// kernel's partition table order, which is not the order of the ports.
// Where sysfs places no disk on an ATA port, the listing's first one.
static int primaryMaster(Platform& platform, const DiskTable& table)
{
    int chosen = 0;
    bool found = false;
    AtaPosition lowest{};
    for (int i = 0; i < DiskTable::size; i++) {
        const DiskInfo& disk = table.slots[i];
        if (disk.empty() || strncmp(disk.name(), "/dev/", 5) != 0)
            continue;
        char path[80], link[256];
        snprintf(path, sizeof path, "/sys/block/%s", disk.name() + 5);
        // One byte is kept back for the terminator added below, as a link's text comes without
        // one.
        ssize_t length = platform.readLink(path, link, sizeof link - 1);
        if (length <= 0)
            continue;
        link[length] = '\0';
        AtaPosition at;
        if (!ataPosition(link, &at))
            continue;
        // The port decides first, then the device: a slave on ata1 goes before a master on ata2,
        // even when listed later.
        if (!found || at.port < lowest.port || (at.port == lowest.port && at.device < lowest.device)) {
            chosen = i;
            lowest = at;
            found = true;
        }
    }
    return chosen;
}

void findDisk(Installer& installer)
{
    static DiskTable table;
    Console& console = installer.console;
    console.print("\n");
    console.startBusy("Looking for harddrives...");
    if (!detectDisks(installer.platform, table))
        throw Failure("no harddrives found");
    int chosen = primaryMaster(installer.platform, table);
    // A chosen line that names no disk leaves no device to partition.
    if (table.slots[chosen].empty())
        throw Failure("no harddrives found");
    console.stopBusy();
    installer.disk = table.slots[chosen];
    console.print("\nFound harddrive on %s\n", displayName(installer.disk));
}

static std::unique_ptr<ChildPipe> startSfdisk(Platform& platform, const char* command, PipeMode mode)
{
    auto sfdisk = checkInterrupt(platform.openPipe(command, mode));
    if (!sfdisk)
        throw Failure("couldn't execute sfdisk");
    return sfdisk;
}

// The format may use both numbers, one or none; printf ignores surplus arguments.
static void writeTableLine(ChildPipe& sfdisk, const char* format, int first, int second = 0)
{
    char line[64];
    int length = snprintf(line, sizeof line, format, first, second);
    checkInterrupt(sfdisk.write(line, size_t(length)));
}

// Runs sfdisk twice: a dump to count the entries of the old table, then a write of the new one,
// with sizes in cylinders (-uC).
void partitionDisk(Platform& platform, const DiskInfo& disk)
{
    char command[128];
    snprintf(command, sizeof command, "/sbin/sfdisk -d -uC %s 2>/dev/tty9", disk.name());
    int entries = 0;
    {
        // The block ends the dump before the second sfdisk opens the disk for writing.
        auto dump = startSfdisk(platform, command, PipeMode::read);
        char line[256];
        while (checkInterrupt(dump->readLine(line, sizeof line)))
            if (strncmp(line, "/dev/", 5) == 0)
                entries++;
        checkInterrupt(dump->close());
    }

    snprintf(command, sizeof command, "/sbin/sfdisk -q -uC %s >/dev/tty9 2>/dev/tty9", disk.name());
    auto table = startSfdisk(platform, command, PipeMode::write);
    int made;
    if (disk.twoPartitions()) {
        // With 2000 cylinders of 8225280 bytes boot is 2, and the lines are "0,2,83,*" and
        // "2,1998,83,*": the root starts where the boot partition ends and takes the rest.
        int boot = int(bootCylinders(disk.bytesPerCylinder()));
        writeTableLine(*table, "0,%d,83,*\n", boot);
        writeTableLine(*table, "%d,%d,83,*\n", boot, int(disk.cylinders()) - boot);
        made = 2;
    } else {
        writeTableLine(*table, "0,%d,83,*\n", int(disk.cylinders()));
        made = 1;
    }
    // Old entries beyond ours are blanked, so none survives.
    for (int i = made; i < entries; i++)
        writeTableLine(*table, "0,0,0\n", 0);
    // sfdisk reads its table up to the end of input, which this close supplies.
    checkInterrupt(table->close());
}

static void makeFileSystem(Platform& platform, const DiskInfo& disk, bool withJournal, int partition,
                           const char* failure)
{
    char command[128];
    snprintf(command, sizeof command, "/sbin/mke2fs %s%s%d >/dev/tty9 2>&1", withJournal ? "-j " : "",
             disk.name(), partition);
    if (checkInterrupt(platform.runShell(command)) != 0)
        throw Failure(failure);
}

void formatDisk(Platform& platform, const DiskInfo& disk)
{
    // Partition 1 is the root only on a disk with one partition. As a boot partition it never gets
    // a journal, which matches the ext2 that writeFstab names for /boot.
    makeFileSystem(platform, disk, disk.journal() && !disk.twoPartitions(), 1, "mke2fs failed");
    if (disk.twoPartitions())
        makeFileSystem(platform, disk, disk.journal(), 2, "mke2fs failed on second partition");
}

// Tells the layout by trying: if partition 2 mounts, it is the root and partition 1 goes on its
// boot directory; otherwise partition 1 is the root. This relies on partitionDisk having blanked
// old entries. A root with a journal can be mounted as ext2 too.
void mountTarget(Platform& platform, const DiskInfo& disk, const char* root)
{
    char boot[80], bootPartition[80], rootPartition[80];
    snprintf(rootPartition, sizeof rootPartition, "%s2", disk.name());
    snprintf(bootPartition, sizeof bootPartition, "%s1", disk.name());
    if (checkInterrupt(platform.mount(rootPartition, root, "ext2", 0)) == 0) {
        snprintf(boot, sizeof boot, "%s/boot", root);
        // Made after the root is mounted, so that the directory lies on the new disk and not
        // hidden beneath the mount.
        platform.makeDirectory(boot, 0755);
        if (checkInterrupt(platform.mount(bootPartition, boot, "ext2", 0)) != 0)
            throw Failure("couldn't mount boot filesystem");
    } else if (checkInterrupt(platform.mount(bootPartition, root, "ext2", 0)) != 0) {
        throw Failure("couldn't mount filesystem");
    }
}

// The order matters: each step needs the one before, and the two configuration files reach the new
// disk only because it is already mounted at "/mnt".
void prepareDisk(Installer& installer)
{
    Console& console = installer.console;
    Platform& platform = installer.platform;
    console.startBusy("Creating partition...");
    partitionDisk(platform, installer.disk);
    console.stopBusy();
    console.startBusy("Formatting disk...");
    formatDisk(platform, installer.disk);
    console.stopBusy();
    mountTarget(platform, installer.disk, "/mnt");
    writeLiloConf(platform, installer.disk, "/mnt");
    writeFstab(platform, installer.disk, "/mnt");
}
