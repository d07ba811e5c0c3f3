/*
 * Tests the installer's disk steps against a fake platform: reading the sfdisk listing into a
 * table, picking a disk, partitioning, making file systems and mounting them. A test fills the
 * fake's tables, calls one step and compares the recorded commands, the text written into pipes or
 * the screen. The tables are keyed by the full command text, so a changed option or redirection in
 * a step makes the fake play empty output or status 0 instead of what the case prepared. The last
 * test runs the steps after detection in one go.
 */
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "disks.h"
#include "errors.h"
#include "setup_fixture.h"
#include "test_support/error_of.h"
#include "test_support/files.h"

namespace {

// Key into the fake's output and unstartable tables, so it must match the command detectDisks
// opens to the letter. With any difference the pipe would print nothing, as on a machine without
// disks.
const char* const geometryCommand = "/sbin/sfdisk -g 2>/dev/tty9";

// Formats one disk line of the listing. It ends in a newline so that several calls can be joined
// with + into a listing of several disks.
std::string geometry(const char* device, unsigned cylinders, unsigned heads, unsigned sectors)
{
    char line[128];
    snprintf(line, sizeof line, "%s: %u cylinders, %u heads, %u sectors/track\n", device, cylinders, heads,
             sectors);
    return line;
}

// What one table slot should answer through its getters. bytesPerCylinder is heads * sectors *
// 512, so 255 heads and 63 sectors give 8225280.
struct Slot {
    const char* name;
    uint32_t cylinders;
    uint32_t bytesPerCylinder;
    bool twoPartitions;
    bool journal;
};

// A listing and what detectDisks makes of it. found tells whether there was output at all, not
// whether a disk was recognised: a single bad line gives true and an empty slot.
struct ListingCase {
    const char* what;
    std::string listing;
    bool found;
    std::vector<Slot> slots;   // the first ones; the rest must be empty
};

// Walks the limits of the parser and of the derived flags. Two partitions start at 1024 cylinders.
// The journal starts above 40 MiB: 80 cylinders of 524288 bytes are exactly 41943040 bytes and get
// none, while 81 do. A line that names no disk still uses up its slot, so after the warning
// /dev/hdc lands in slot 1.
TEST(DetectDisks, ReadsTheGeometryListing)
{
    const std::string hda = geometry("/dev/hda", 784, 255, 63);
    // Several cases guard against 32-bit wrap-around. 4294968320 is 2^32 + 1024 and would pass for
    // 1024 cylinders; 8388608 * 1 * 512 is 2^32 and would become 0, while one head fewer gives
    // 4294966784, which fits. The long device name keeps 31 characters, the five of "/dev/" and 26
    // digits.
    const ListingCase cases[] = {
        {"one partition, journal", hda, true, {{"/dev/hda", 784, 8225280, false, true}}},
        {"1023 cylinders", geometry("/dev/hda", 1023, 255, 63), true, {{"/dev/hda", 1023, 8225280, false, true}}},
        {"1024 cylinders", geometry("/dev/hda", 1024, 255, 63), true, {{"/dev/hda", 1024, 8225280, true, true}}},
        {"exactly 40 MiB", geometry("/dev/hda", 80, 16, 64), true, {{"/dev/hda", 80, 524288, false, false}}},
        {"a cylinder more", geometry("/dev/hda", 81, 16, 64), true, {{"/dev/hda", 81, 524288, false, true}}},
        {"over 4 GiB in 64 bits", geometry("/dev/hda", 65535, 255, 63), true,
         {{"/dev/hda", 65535, 8225280, true, true}}},
        {"a line not naming a device keeps its slot empty",
         "Warning: something\n" + geometry("/dev/hdc", 784, 255, 63), true,
         {{"", 0, 0, false, false}, {"/dev/hdc", 784, 8225280, false, true}}},
        {"a device line with too few values", "/dev/hda: 784 cylinders\n", true, {{"", 0, 0, false, false}}},
        {"four disks, a fifth line ignored",
         geometry("/dev/hda", 100, 16, 63) + geometry("/dev/hdb", 200, 16, 63) + geometry("/dev/hdc", 300, 16, 63) +
             geometry("/dev/hdd", 400, 16, 63) + geometry("/dev/sda", 500, 16, 63),
         true,
         {{"/dev/hda", 100, 516096, false, true},
          {"/dev/hdb", 200, 516096, false, true},
          {"/dev/hdc", 300, 516096, false, true},
          {"/dev/hdd", 400, 516096, false, true}}},
        {"a device word without the colon", "/dev/sda 784 cylinders, 255 heads, 63 sectors/track\n", true,
         {{"/dev/sda", 784, 8225280, false, true}}},
        {"a long device name cut to 31", geometry("/dev/0123456789012345678901234567890123", 10, 1, 1), true,
         {{"/dev/01234567890123456789012345", 10, 512, false, false}}},
        // No geometry to divide by: not a disk to partition.
        {"zero heads", geometry("/dev/hda", 1024, 0, 63), true, {{"", 0, 0, false, false}}},
        // Counts as the text shows them, or no disk: a sign or a count
        // beyond 32 bits would come out as another count.
        {"a negative count", "/dev/hda: -1 cylinders, 255 heads, 63 sectors/track\n", true,
         {{"", 0, 0, false, false}}},
        {"a count beyond 32 bits", "/dev/hda: 4294968320 cylinders, 255 heads, 63 sectors/track\n", true,
         {{"", 0, 0, false, false}}},
        {"more cylinders than the table can write", geometry("/dev/hda", 2147483648u, 1, 63), true,
         {{"", 0, 0, false, false}}},
        {"a cylinder of 4 GiB", geometry("/dev/hda", 1024, 8388608, 1), true, {{"", 0, 0, false, false}}},
        {"a cylinder just below 4 GiB", geometry("/dev/hda", 1024, 8388607, 1), true,
         {{"/dev/hda", 1024, 4294966784u, true, true}}},
        // Two partitions need a cylinder for the root beyond the 10 MiB
        // boot partition (1024 cylinders of 10240 bytes).
        {"no cylinder left for the root", geometry("/dev/hda", 1024, 20, 1), true, {{"", 0, 0, false, false}}},
        {"one cylinder left for the root", geometry("/dev/hda", 1025, 20, 1), true,
         {{"/dev/hda", 1025, 10240, true, false}}},
        {"no output", "", false, {}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFixture f;
        f.platform.output[geometryCommand] = c.listing;
        DiskTable table;
        EXPECT_EQ(detectDisks(f.platform, table), c.found);
        for (int i = 0; i < DiskTable::size; i++) {
            // Slots beyond those a case lists must be empty too, so a disk stored too far along
            // the table is caught.
            Slot expected = i < int(c.slots.size()) ? c.slots[i] : Slot{"", 0, 0, false, false};
            const DiskInfo& got = table.slots[i];
            EXPECT_STREQ(got.name(), expected.name) << "slot " << i;
            EXPECT_EQ(got.cylinders(), expected.cylinders) << "slot " << i;
            EXPECT_EQ(got.bytesPerCylinder(), expected.bytesPerCylinder) << "slot " << i;
            EXPECT_EQ(got.twoPartitions(), expected.twoPartitions) << "slot " << i;
            EXPECT_EQ(got.journal(), expected.journal) << "slot " << i;
        }
        // The pipe is opened once and closed again, also when the listing is empty or a line is
        // refused.
        EXPECT_EQ(f.platform.calls,
                  (std::vector<std::string>{"pipe-r " + std::string(geometryCommand),
                                            "close " + std::string(geometryCommand)}));
    }
}

// Without sysfs (or on a kernel that shows no ATA ports) the listing decides.
TEST(FindDisk, TakesTheFirstDiskAndNamesIt)
{
    // No links are made under /sys/block here, so no disk has a known port: /dev/hdc is taken
    // although /dev/hda follows it.
    SetupFixture f;
    f.platform.output[geometryCommand] = geometry("/dev/hdc", 784, 255, 63) + geometry("/dev/hda", 99, 255, 63);
    findDisk(f.installer);
    EXPECT_STREQ(f.installer.disk.name(), "/dev/hdc");
    EXPECT_EQ(f.shown(), "\nLooking for harddrives...\n\nFound harddrive on IDE Secondary master (disk E)\n");
}

// Where sysfs hangs a disk: the port's ataN and the SCSI address with the
// device as its id, as the kernel links /sys/block/NAME.
std::string sysfsLink(unsigned port, unsigned device, const char* name)
{
    // The host number is the port less one, and the device is the third number of the SCSI
    // address: port 12, device 0 gives ata12/host11/target11:0:0/11:0:0:0.
    char link[256];
    snprintf(link, sizeof link,
             "../devices/pci0000:00/0000:00:01.1/ata%u/host%u/target%u:0:%u/%u:0:%u:0/block/%s", port, port - 1,
             port - 1, device, port - 1, device, name);
    return link;
}

// Checks ataPosition on the path text alone; no link has to exist. Port 12 shows that a number of
// two digits is read whole. The refused paths lack at least one piece: the numbered ata port, the
// SCSI address or the block/NAME end.
TEST(AtaPosition, ReadsThePortAndTheDevice)
{
    struct Case {
        std::string path;
        bool found;
        unsigned port, device;
    } cases[] = {
        {sysfsLink(1, 0, "sda"), true, 1, 0},
        {sysfsLink(1, 1, "sdb"), true, 1, 1},
        {sysfsLink(12, 0, "sdc"), true, 12, 0},
        // Not on an ATA port: a USB stick, a virtual disk.
        {"../devices/pci0000:00/0000:00:1d.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdd", false, 0, 0},
        {"../devices/pci0000:00/0000:00:04.0/virtio1/block/vda", false, 0, 0},
        // Not the shape of a block device's path below its port.
        {"../devices/pci0000:00/0000:00:01.1/ata1/host0/target0:0:0/0:0:0:0", false, 0, 0},
        {"../devices/pci0000:00/0000:00:01.1/ata1/host0/block/sda", false, 0, 0},
        {"../devices/pci0000:00/0000:00:01.1/atapi/host0/target0:0:0/0:0:0:0/block/sda", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // 99 matches no expected value, so a port or device left unwritten on success shows up as
        // a mismatch.
        AtaPosition at{99, 99};
        EXPECT_EQ(ataPosition(c.path.c_str(), &at), c.found);
        if (c.found) {
            EXPECT_EQ(at.port, c.port);
            EXPECT_EQ(at.device, c.device);
        }
    }
}

// The kernel lists disks in its own order, not the order of their ports:
// the primary master is chosen by where sysfs hangs each disk.
TEST(FindDisk, TakesThePrimaryMaster)
{
    struct Disk {
        const char* name;
        unsigned port, device;   // port 0: not on an ATA port
    };
    // listed gives both the order of the sfdisk lines and the links to make. In one case sda sits
    // on port 2 and sdb on port 1, and sdb must win.
    struct Case {
        const char* what;
        std::vector<Disk> listed;
        const char* chosen;
    } cases[] = {
        {"two disks, the slave listed first", {{"sdb", 1, 1}, {"sda", 1, 0}}, "/dev/sda"},
        {"three disks", {{"sdc", 2, 0}, {"sdb", 1, 1}, {"sda", 1, 0}}, "/dev/sda"},
        {"four disks", {{"sdb", 1, 1}, {"sdc", 2, 0}, {"sda", 1, 0}, {"sdd", 2, 1}}, "/dev/sda"},
        {"names do not decide", {{"sda", 2, 0}, {"sdb", 1, 0}}, "/dev/sdb"},
        {"no primary master: the lowest port and device", {{"sdb", 2, 1}, {"sda", 2, 0}}, "/dev/sda"},
        {"a disk on no ATA port listed first", {{"sdb", 0, 0}, {"sda", 1, 0}}, "/dev/sda"},
        {"no disk on an ATA port: the listing's first", {{"sdb", 0, 0}, {"sda", 0, 0}}, "/dev/sdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFixture f;
        std::string listing;
        test_support::makeDirs(f.platform.path("/sys/block"));
        for (const Disk& d : c.listed) {
            listing += geometry(("/dev/" + std::string(d.name)).c_str(), 784, 255, 63);
            // Port 0 gives a path without an ataN part, so the disk is listed but has no position.
            std::string link = d.port ? sysfsLink(d.port, d.device, d.name)
                                      : "../devices/virtual/block/" + std::string(d.name);
            // The links dangle, since their targets are not created below the test's root. That is
            // enough, because readLink returns the text of a link without following it.
            ASSERT_EQ(symlink(link.c_str(), f.platform.path("/sys/block/" + std::string(d.name)).c_str()), 0);
        }
        f.platform.output[geometryCommand] = listing;
        findDisk(f.installer);
        EXPECT_STREQ(f.installer.disk.name(), c.chosen);
        EXPECT_NE(f.shown().find("Found harddrive on " + std::string(c.chosen) + "\n"), std::string::npos);
    }
}

// A command that cannot start has its own message, while one that starts and prints nothing, or
// whose first line names no device, counts as no disk found.
TEST(FindDisk, Failures)
{
    struct Case {
        const char* what;
        const char* listing;
        bool startable;
        const char* message;
    } cases[] = {
        {"no output", "", true, "no harddrives found"},
        {"sfdisk missing", "", false, "couldn't execute sfdisk"},
        // The first line names no disk: there is no device to partition.
        {"first line names no disk", "sfdisk: cannot open /dev/hda\n", true, "no harddrives found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFixture f;
        f.platform.output[geometryCommand] = c.listing;
        if (!c.startable)
            f.platform.unstartable.push_back(geometryCommand);
        EXPECT_EQ(test_support::errorOf<Failure>([&] { findDisk(f.installer); }), c.message);
        // A failed search must not leave a disk behind for the later steps to partition.
        EXPECT_TRUE(f.installer.disk.empty());
    }
}

// Whole device names are matched: /dev/hda1 comes back unchanged although it begins like /dev/hda.
TEST(DisplayName, NamesTheIdeDrives)
{
    const std::pair<const char*, const char*> names[] = {
        {"/dev/hda", "IDE Primary master (disk C)"},   {"/dev/hdb", "IDE Primary slave (disk D)"},
        {"/dev/hdc", "IDE Secondary master (disk E)"}, {"/dev/hdd", "IDE Secondary slave (disk F)"},
        {"/dev/sda", "/dev/sda"},                      {"/dev/hda1", "/dev/hda1"},
    };
    for (const auto& [device, shown] : names)
        EXPECT_STREQ(displayName(DiskInfo(device, 1, 1)), shown);
}

// Imitates the dump of sfdisk -d with the given number of entry lines. The heading names /dev/hda
// too, so counting each line with the device in it would give one entry too many.
std::string dumpOf(int entries)
{
    std::string dump = "# partition table of /dev/hda\nunit: cylinders\n\n";
    for (int i = 1; i <= entries; i++)
        dump += "/dev/hda" + std::to_string(i) + " : start=        1, size=  100, Id=83\n";
    return dump;
}

// The expected lines are start,size,type,flag in cylinders. The boot partition takes 10 MiB
// rounded up to whole cylinders: 10485760 / 516096 is 20.3, so 21, and the root gets 4000 - 21 =
// 3979. Old entries beyond the new ones are blanked with 0,0,0: four old entries and two new
// partitions give two such lines.
TEST(PartitionDisk, WritesTheLayoutAndBlanksOldEntries)
{
    struct Case {
        unsigned cylinders, heads, sectors;
        int oldEntries;
        std::string lines;
    } cases[] = {
        {784, 255, 63, 0, "0,784,83,*\n"},
        {784, 255, 63, 1, "0,784,83,*\n"},
        {784, 255, 63, 2, "0,784,83,*\n0,0,0\n"},
        {784, 255, 63, 4, "0,784,83,*\n0,0,0\n0,0,0\n0,0,0\n"},
        {1024, 255, 63, 0, "0,2,83,*\n2,1022,83,*\n"},
        {1024, 255, 63, 2, "0,2,83,*\n2,1022,83,*\n"},
        {1024, 255, 63, 3, "0,2,83,*\n2,1022,83,*\n0,0,0\n"},
        {1024, 255, 63, 4, "0,2,83,*\n2,1022,83,*\n0,0,0\n0,0,0\n"},
        // 10 MiB is exactly 20 cylinders of 512 KiB.
        {4000, 16, 64, 0, "0,20,83,*\n20,3980,83,*\n"},
        {4000, 16, 63, 0, "0,21,83,*\n21,3979,83,*\n"},
        // A cylinder near 4 GiB: one cylinder holds the boot partition.
        {1024, 8388607, 1, 0, "0,1,83,*\n1,1023,83,*\n"},
        {1025, 20, 1, 0, "0,1024,83,*\n1024,1,83,*\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cylinders) + " cylinders, old entries " + std::to_string(c.oldEntries));
        SetupFixture f;
        // The dump leaves standard output alone, as that must reach the pipe; the writing run has
        // nothing to read back and redirects it.
        const std::string dump = "/sbin/sfdisk -d -uC /dev/hda 2>/dev/tty9";
        const std::string write = "/sbin/sfdisk -q -uC /dev/hda >/dev/tty9 2>/dev/tty9";
        f.platform.output[dump] = dumpOf(c.oldEntries);
        partitionDisk(f.platform, DiskInfo("/dev/hda", c.cylinders, c.heads * c.sectors * 512));
        // The dump must be closed before the writing run opens, so that the two sfdisk runs do not
        // overlap.
        EXPECT_EQ(f.platform.calls,
                  (std::vector<std::string>{"pipe-r " + dump, "close " + dump, "pipe-w " + write, "close " + write}));
        EXPECT_EQ(f.platform.written[write], std::vector<std::string>{c.lines});
    }
}

TEST(PartitionDisk, SfdiskThatCannotStart)
{
    for (const char* command :
         {"/sbin/sfdisk -d -uC /dev/hda 2>/dev/tty9", "/sbin/sfdisk -q -uC /dev/hda >/dev/tty9 2>/dev/tty9"}) {
        SetupFixture f;
        f.platform.unstartable.push_back(command);
        EXPECT_EQ(test_support::errorOf<Failure>(
                      [&] { partitionDisk(f.platform, DiskInfo("/dev/hda", 784, 8225280)); }),
                  "couldn't execute sfdisk");
        // The fake adds an entry to written when a write pipe opens, so after either failure to
        // start the map is empty.
        EXPECT_TRUE(f.platform.written.empty() || f.platform.written.begin()->second == std::vector<std::string>{});
    }
}

// With 1024 cylinders /dev/hda1 is the boot partition and stays without -j, while the root on
// /dev/hda2 gets it. 1100 cylinders of 512 bytes mean two partitions by count, but 563200 bytes
// are far below 40 MiB, so neither has a journal.
TEST(FormatDisk, MakesFileSystemsWithJournalOnTheRootOnly)
{
    struct Case {
        unsigned cylinders, heads, sectors;
        std::vector<std::string> shell;
    } cases[] = {
        {784, 255, 63, {"shell /sbin/mke2fs -j /dev/hda1 >/dev/tty9 2>&1"}},
        {1024, 255, 63,
         {"shell /sbin/mke2fs /dev/hda1 >/dev/tty9 2>&1", "shell /sbin/mke2fs -j /dev/hda2 >/dev/tty9 2>&1"}},
        {80, 16, 64, {"shell /sbin/mke2fs /dev/hda1 >/dev/tty9 2>&1"}},
        {81, 16, 64, {"shell /sbin/mke2fs -j /dev/hda1 >/dev/tty9 2>&1"}},
        {1100, 1, 1,
         {"shell /sbin/mke2fs /dev/hda1 >/dev/tty9 2>&1", "shell /sbin/mke2fs /dev/hda2 >/dev/tty9 2>&1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cylinders);
        SetupFixture f;
        formatDisk(f.platform, DiskInfo("/dev/hda", c.cylinders, c.heads * c.sectors * 512));
        EXPECT_EQ(f.platform.calls, c.shell);
    }
}

// 1 << 8 is the wait status of a process that exited with 1. A command that could not start, for
// which runShell returns -1, must be reported like one that failed.
TEST(FormatDisk, FailingMke2fs)
{
    SetupFixture one;
    one.platform.statusOf["/sbin/mke2fs -j /dev/hda1 >/dev/tty9 2>&1"] = 1 << 8;
    EXPECT_EQ(test_support::errorOf<Failure>(
                  [&] { formatDisk(one.platform, DiskInfo("/dev/hda", 784, 8225280)); }),
              "mke2fs failed");

    SetupFixture first;
    first.platform.statusOf["/sbin/mke2fs /dev/hda1 >/dev/tty9 2>&1"] = 1 << 8;
    EXPECT_EQ(test_support::errorOf<Failure>(
                  [&] { formatDisk(first.platform, DiskInfo("/dev/hda", 1024, 8225280)); }),
              "mke2fs failed");
    // The root partition is not formatted once the boot partition has failed.
    EXPECT_EQ(first.platform.calls.size(), 1u);

    SetupFixture second;
    second.platform.statusOf["/sbin/mke2fs -j /dev/hda2 >/dev/tty9 2>&1"] = 1 << 8;
    EXPECT_EQ(test_support::errorOf<Failure>(
                  [&] { formatDisk(second.platform, DiskInfo("/dev/hda", 1024, 8225280)); }),
              "mke2fs failed on second partition");

    SetupFixture unstartable;
    unstartable.platform.unstartable.push_back("/sbin/mke2fs -j /dev/hda1 >/dev/tty9 2>&1");
    EXPECT_EQ(test_support::errorOf<Failure>(
                  [&] { formatDisk(unstartable.platform, DiskInfo("/dev/hda", 784, 8225280)); }),
              "mke2fs failed");
}

// The second partition is tried as the root first. If it mounts, the first one goes to /mnt/boot;
// if not, the first one is tried as the root. Once /dev/hda2 has mounted there is no falling back
// to the plain layout, so a failing boot partition ends the step.
TEST(MountTarget, TriesTheRootPartitionThenThePlainLayout)
{
    struct Case {
        const char* what;
        std::vector<std::string> mountable;
        std::vector<std::string> mounts;
        const char* failure;   // "" when it mounts
    } cases[] = {
        {"two partitions", {"/dev/hda2", "/dev/hda1"},
         {"mount /dev/hda2 /mnt ext2 0x0", "mkdir /mnt/boot 0755", "mount /dev/hda1 /mnt/boot ext2 0x0"}, ""},
        {"one partition", {"/dev/hda1"}, {"mount /dev/hda2 /mnt ext2 0x0", "mount /dev/hda1 /mnt ext2 0x0"}, ""},
        {"nothing mounts", {}, {"mount /dev/hda2 /mnt ext2 0x0", "mount /dev/hda1 /mnt ext2 0x0"},
         "couldn't mount filesystem"},
        {"boot partition does not mount", {"/dev/hda2"},
         {"mount /dev/hda2 /mnt ext2 0x0", "mkdir /mnt/boot 0755", "mount /dev/hda1 /mnt/boot ext2 0x0"},
         "couldn't mount boot filesystem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFixture f;
        f.platform.mountable = c.mountable;
        // The layout is the mounts' decision, whatever the geometry says.
        DiskInfo disk("/dev/hda", 784, 8225280);
        // errorOf gives an empty string when nothing is thrown, which is how the cases that mount
        // are told.
        EXPECT_EQ(test_support::errorOf<Failure>([&] { mountTarget(f.platform, disk, "/mnt"); }), c.failure);
        EXPECT_EQ(f.platform.calls, c.mounts);
    }
}

// Sets installer.disk by hand in place of an earlier findDisk. No dump is prepared, so there are
// no old entries to blank. The order matters: file systems are made before they are mounted, and
// the files in /mnt/etc come after the mounts, or they would end up outside the new root.
TEST(PrepareDisk, PartitionsFormatsMountsAndConfigures)
{
    SetupFixture f;
    f.installer.disk = DiskInfo("/dev/hda", 1024, 8225280);
    f.platform.mountable = {"/dev/hda2", "/dev/hda1"};
    prepareDisk(f.installer);
    EXPECT_EQ(f.shown(), "Creating partition...\nFormatting disk...\n");
    // mkdir /mnt/etc is recorded before each of the two files. The second call finds the directory
    // already there, and that error must not stop the step.
    EXPECT_EQ(f.platform.calls,
              (std::vector<std::string>{
                  "pipe-r /sbin/sfdisk -d -uC /dev/hda 2>/dev/tty9",
                  "close /sbin/sfdisk -d -uC /dev/hda 2>/dev/tty9",
                  "pipe-w /sbin/sfdisk -q -uC /dev/hda >/dev/tty9 2>/dev/tty9",
                  "close /sbin/sfdisk -q -uC /dev/hda >/dev/tty9 2>/dev/tty9",
                  "shell /sbin/mke2fs /dev/hda1 >/dev/tty9 2>&1",
                  "shell /sbin/mke2fs -j /dev/hda2 >/dev/tty9 2>&1",
                  "mount /dev/hda2 /mnt ext2 0x0",
                  "mkdir /mnt/boot 0755",
                  "mount /dev/hda1 /mnt/boot ext2 0x0",
                  "mkdir /mnt/etc 0755",
                  "chmod /mnt/etc/lilo.conf 0644",
                  "mkdir /mnt/etc 0755",
                  "chmod /mnt/etc/fstab 0644",
              }));
    EXPECT_TRUE(test_support::exists(f.platform.path("/mnt/etc/lilo.conf")));
    EXPECT_TRUE(test_support::exists(f.platform.path("/mnt/etc/fstab")));
}

} // namespace
