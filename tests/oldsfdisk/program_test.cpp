// The program's decisions on image files of the test: command lines, the
// geometry listing from a partitions file and a device directory of the
// test, and the table written, refused and dumped.
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "program.h"
#include "test_support/files.h"
#include "test_support/memory_file.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::readFile;
using test_support::TempDir;

// The sector that holds the table (the images are sparse and large).
std::string firstSector(const std::string& path)
{
    // The string is sized first because fread writes straight into its storage. A file that cannot
    // be opened or holds fewer than 512 bytes yields the marker text instead, which cannot equal a
    // real 512-byte sector.
    std::string sector(512, '\0');
    std::FILE* f = fopen(path.c_str(), "rb");
    if (!f || fread(sector.data(), 1, sector.size(), f) != sector.size())
        sector = "<unreadable>";
    if (f)
        fclose(f);
    return sector;
}

struct Result {
    int status;
    std::string out, err;
};

// One test's private world: a temporary directory with an invented partitions file and device
// directory. The members are built in the order declared, so dir must stay ahead of the two
// strings made from it. paths keeps raw pointers into those strings, so they must not be changed
// afterwards, and a copied Program would still point into the original.
struct Program {
    TempDir dir;
    SystemPaths paths;
    std::string partitions = dir / "partitions";
    std::string devices = dir / "dev";

    Program()
    {
        // The directory has to exist before image("dev/sda", ...) can create a file in it; the
        // partitions file is left to the tests that need one.
        test_support::makeDirectory(devices);
        paths.partitions = partitions.c_str();
        paths.devices = devices.c_str();
    }

    // Makes the file empty and then stretches it with truncate, so 600 << 20 gives 629145600 bytes
    // that read as zeros without being stored. The name may contain a directory, as in "dev/sda".
    std::string image(const char* name, off_t bytes)
    {
        std::string path = dir / name;
        test_support::writeFile(path, "");
        EXPECT_EQ(truncate(path.c_str(), bytes), 0);
        return path;
    }

    // Calls runSfdisk in this process with files in place of the standard streams. args is taken
    // by value because argv needs writable char pointers, and those stay valid as long as the
    // copies are left alone.
    Result run(std::vector<std::string> args, const std::string& input = "")
    {
        std::vector<char*> argv{const_cast<char*>("sfdisk")};
        for (std::string& a : args)
            argv.push_back(a.data());
        // The null entry ends argv as in a real main and is left out of the count: for {"-g"} the
        // vector holds three pointers and argc is 2.
        argv.push_back(nullptr);
        std::string inputPath = dir / "input";
        test_support::writeFile(inputPath, input);
        std::FILE* in = fopen(inputPath.c_str(), "r");
        test_support::MemoryFile out, err;
        int status = runSfdisk(int(argv.size() - 1), argv.data(), in, out.file(), err.file(), paths);
        fclose(in);
        return {status, out.text(), err.text()};
    }
};

const char usageText[] = "usage: sfdisk -g [DEVICE...]\n"
                         "       sfdisk -d -uC DEVICE\n"
                         "       sfdisk -q -uC DEVICE < lines \"start,size,type,bootable\" in cylinders\n";

TEST(Program, OnlyTheInstallersCommandLines)
{
    Program p;
    std::string disk = p.image("disk.img", 64 << 20);
    // Near misses of the three accepted forms: a missing or doubled device, a missing unit option,
    // two modes at once, a wrong unit or letter case, and a long option.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"-x"},
        {"-d", disk},
        {"-q", disk},
        {"-uC", disk},
        {"-d", "-uC"},
        {"-d", "-uC", disk, disk},
        {"-q", "-uC", disk, "-x"},
        {"-g", "-uC"},
        {"-g", "-d", "-uC", disk},
        {"-d", "-q", "-uC", disk},
        {"-q", "-uS", disk},
        {"-q", "-uc", disk},
        {"--dump", "-uC", disk},
        {"-l", disk},
        {disk},
    };
    // Taken before the loop, so that one comparison at the end covers the whole list of refused
    // commands.
    const std::string before = firstSector(disk);
    for (const auto& args : refused) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        // The input is a line that a proper -q command accepts, as the end of this test shows. The
        // command line alone is therefore the reason for the refusal, and a wrongly accepted -q
        // would alter the sector.
        Result r = p.run(args, "0,10,83,*\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usageText);
    }
    EXPECT_EQ(firstSector(disk), before);

    // The options in either order.
    EXPECT_EQ(p.run({"-uC", "-q", disk}, "0,10,83,*\n").status, 0);
    EXPECT_EQ(p.run({"-uC", "-d", disk}).status, 0);
}

TEST(Program, GeometryOfTheKernelsDisks)
{
    Program p;
    // With 16 heads and 63 sectors a cylinder has 1008 sectors. 600 MiB are 1228800 sectors, or
    // 1219 whole cylinders, and 64 MiB are 131072 sectors, or 130; the remainder is dropped.
    p.image("dev/sda", 600 << 20);
    p.image("dev/hdb", 64 << 20);
    // sr0 and sda1 get images too, so their absence from the listing shows that they were passed
    // over by name and not because opening them failed. vda is listed without an image to provoke
    // the error.
    p.image("dev/sr0", 64 << 20);
    p.image("dev/sda1", 64 << 20);
    test_support::writeFile(p.partitions, "major minor  #blocks  name\n\n"
                                          "   8        0     614400 sda\n"
                                          "   8        1      65536 sda1\n"
                                          "  11        0      65536 sr0\n"
                                          "   3       64      65536 hdb\n"
                                          " 254        0      65536 vda\n");
    Result r = p.run({"-g"});
    // Disks come out in the order of the partitions file. The failure on vda goes to the error
    // stream and sets the status to 1 but does not suppress the other disks.
    EXPECT_EQ(r.out, p.devices + "/sda: 1219 cylinders, 16 heads, 63 sectors/track\n" + p.devices +
                         "/hdb: 130 cylinders, 16 heads, 63 sectors/track\n");
    EXPECT_EQ(r.err, "sfdisk: " + p.devices + "/vda: cannot open: No such file or directory\n");
    EXPECT_EQ(r.status, 1);

    test_support::writeFile(p.partitions, "major minor  #blocks  name\n\n   3       64      65536 hdb\n");
    r = p.run({"-g"});
    EXPECT_EQ(r.out, p.devices + "/hdb: 130 cylinders, 16 heads, 63 sectors/track\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // A partitions file that can be read but names no suitable disk is a failure of its own,
    // distinct from the unreadable file tested next.
    test_support::writeFile(p.partitions, "major minor  #blocks  name\n\n  11        0      65536 sr0\n");
    r = p.run({"-g"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sfdisk: no disks found\n");
    EXPECT_EQ(r.status, 1);

    unlink(p.partitions.c_str());
    r = p.run({"-g"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sfdisk: " + p.partitions + ": cannot read: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Program, GeometryOfTheDevicesGiven)
{
    Program p;
    // One sector short of a cylinder: the size rounds down to 0 cylinders and is still listed as a
    // result.
    std::string small = p.image("small.img", 1007 * 512);
    std::string big = p.image("big.img", 600 << 20);
    // The missing image stands between two good ones, so the line for the big one proves that the
    // run goes on after an error.
    Result r = p.run({"-g", small, p.dir / "missing.img", big});
    EXPECT_EQ(r.out, small + ": 0 cylinders, 16 heads, 63 sectors/track\n" + big +
                         ": 1219 cylinders, 16 heads, 63 sectors/track\n");
    EXPECT_EQ(r.err, "sfdisk: " + p.dir / "missing.img" + ": cannot open: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
    // A directory can be opened for reading, so this message must come from a check of the file's
    // type.
    r = p.run({"-g", p.dir.path()});
    EXPECT_EQ(r.err, "sfdisk: " + p.dir.path() + ": cannot open: Block device required\n");
}

TEST(Program, WritesDumpsAndRefuses)
{
    Program p;
    std::string disk = p.image("disk.img", 600 << 20);
    // The lines ahead of the partitions in a dump; for an empty table they are the entire output.
    const std::string dumpHead = "label: dos\nlabel-id: 0x00000000\ndevice: " + disk +
                                 "\nunit: sectors\nsector-size: 512\n\n";

    // A fresh image is all zeros and so has no table signature, which makes the dump fail.
    Result r = p.run({"-d", "-uC", disk});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sfdisk: " + disk + ": does not contain a recognized partition table\n");

    // The partitions fill the disk exactly, 21 + 1198 = 1219 cylinders. The first one gives up the
    // first track, where the table lies: it starts at sector 63 and has 21 * 1008 - 63 = 21105
    // sectors. The second starts at 21 * 1008 = 21168 and has 1198 * 1008 = 1207584.
    r = p.run({"-q", "-uC", disk}, "0,21,83,*\n21,1198,83,*\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    const std::string written = firstSector(disk);
    r = p.run({"-d", "-uC", disk});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dumpHead + disk + "1 : start=          63, size=       21105, type=83, bootable\n" + disk +
                         "2 : start=       21168, size=     1207584, type=83, bootable\n");

    // The first case is one cylinder over the disk's 1219. In the second, cylinders 0 to 9 meet 5
    // to 14. In the third, a line of zeros uses up a slot as well, so the fifth line is refused
    // although it describes no partition.
    const struct {
        const char* input;
        const char* message;
    } refusals[] = {
        {"0,1220\n", "line 1: ends beyond the disk's 1219 cylinders"},
        {"0,10\n5,10\n", "partitions 1 and 2 overlap"},
        {"0,1,83\n0,0,0\n0,0,0\n0,0,0\n0,0,0\n", "line 5: more than 4 partitions"},
        {"x\n", "line 1: bad start 'x'"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.input);
        r = p.run({"-q", "-uC", disk}, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "sfdisk: " + disk + ": " + c.message + ", nothing written\n");
        // The good table from above must survive the refusal, so input has to be checked to its
        // end before the sector is written.
        EXPECT_EQ(firstSector(disk), written);
    }
    // The 300 blanks make the line too long while its fields stay valid, so length is the sole
    // reason to refuse it.
    r = p.run({"-q", "-uC", disk}, "0,1,83" + std::string(300, ' ') + "\n");
    EXPECT_EQ(r.err, "sfdisk: " + disk + ": an input line is too long, nothing written\n");
    EXPECT_EQ(firstSector(disk), written);

    // No line: every slot emptied, the signature kept.
    r = p.run({"-q", "-uC", disk}, "");
    EXPECT_EQ(r.status, 0);
    // A sector without the signature would have given an empty output, as at the start of this
    // test.
    EXPECT_EQ(p.run({"-d", "-uC", disk}).out, dumpHead);
}

TEST(Program, DisksTooSmallForATable)
{
    Program p;
    // One byte less than a sector, so the read of the table comes up short in both modes.
    std::string tiny = p.image("tiny.img", 511);
    for (const char* mode : {"-d", "-q"}) {
        Result r = p.run({mode, "-uC", tiny}, "0,0,0\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "sfdisk: " + tiny + ": cannot read the first sector: Input/output error\n");
    }
    // The refused write must not have lengthened the file to a full sector either.
    EXPECT_EQ(readFile(tiny), std::string(511, '\0'));
    std::string missing = p.dir / "missing.img";
    EXPECT_EQ(p.run({"-q", "-uC", missing}, "0,0,0\n").err,
              "sfdisk: " + missing + ": cannot open: No such file or directory\n");
    // Opening for writing must not create the device file.
    EXPECT_FALSE(test_support::exists(missing));
}

} // namespace
