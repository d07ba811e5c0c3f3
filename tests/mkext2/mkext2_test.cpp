// The real binary on sparse image files, read back by e2fsprogs (e2fsck
// -fn, dumpe2fs, debugfs) and, where this machine lets root use loop
// devices, by the kernel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "case_name.h"
#include <test_support/program_run.h>
#include "test_support/temp_dir.h"

namespace {

using test_support::Outcome;
using test_support::run;
using test_support::TempDir;

constexpr uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

Outcome mkext2(const std::vector<std::string>& args)
{
    // MKEXT2_BIN is set by the build and names the program under test.
    std::vector<std::string> command = {MKEXT2_BIN};
    command.insert(command.end(), args.begin(), args.end());
    return run(command);
}

// A sparse file of bytes, or one filled with fill.
std::string makeImage(const TempDir& dir, const std::string& name, uint64_t bytes, int fill = -1)
{
    const std::string path = dir / name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0) << path;
    // A negative fill asks for a sparse file: ftruncate only sets the size, so images of several
    // GiB read as zeros and take hardly any room.
    if (fill < 0) {
        EXPECT_EQ(ftruncate(fd, off_t(bytes)), 0);
    } else {
        // Written a MiB at a time, the last chunk cut to what is left: an image of 56 KiB is a
        // single short write. The counter still moves by a whole chunk, which ends the loop.
        std::vector<char> chunk(MiB, char(fill));
        for (uint64_t done = 0; done < bytes; done += chunk.size())
            EXPECT_EQ(write(fd, chunk.data(), std::min<uint64_t>(chunk.size(), bytes - done)),
                      ssize_t(std::min<uint64_t>(chunk.size(), bytes - done)));
    }
    close(fd);
    return path;
}

std::vector<std::string> lines(const std::string& text)
{
    // A newline at the very end adds no empty line, and empty text gives no lines, so the size can
    // be used to count messages.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A text shorter than the prefix compares as different, so it needs no check of its own.
bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// e2fsck -fn exits 0 and says nothing but its passes and the summary.
void expectClean(const std::string& image)
{
    // With -f the check runs even if the superblock says clean, and -n answers no to every
    // question, so the image is not repaired behind the test's back.
    Outcome fsck = run({"e2fsck", "-fn", image});
    EXPECT_EQ(fsck.status, 0) << fsck.out << fsck.err;
    int passes = 0, summaries = 0;
    // Every line has to be one of the two known kinds. Anything else is a complaint and fails the
    // test even when the exit status is 0.
    for (const std::string& line : lines(fsck.out)) {
        // "Pass " takes up positions 0 to 4, so the digit is at 5 and the colon at 6; the size is
        // checked before either is read.
        if (startsWith(line, "Pass ") && line.size() > 6 && line[5] >= '1' && line[5] <= '5' && line[6] == ':')
            passes++;
        else if (line.find(" files (") != std::string::npos && line.find(" blocks") != std::string::npos)
            summaries++;
        else
            ADD_FAILURE() << "e2fsck says: " << line;
    }
    EXPECT_EQ(passes, 5);
    EXPECT_EQ(summaries, 1);
    // On standard error only the line with the program's own name and version may appear.
    for (const std::string& line : lines(fsck.err))
        EXPECT_TRUE(startsWith(line, "e2fsck ")) << "e2fsck says: " << line;
}

// dumpe2fs -h as "field" -> "value".
std::map<std::string, std::string> superblockFields(const std::string& image)
{
    Outcome dump = run({"dumpe2fs", "-h", image});
    EXPECT_EQ(dump.status, 0) << dump.err;
    std::map<std::string, std::string> fields;
    for (const std::string& line : lines(dump.out)) {
        // Splits at the first colon only, since a value such as a time has colons of its own.
        // Lines without one are no fields.
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t value = line.find_first_not_of(" \t", colon + 1);
        // A field with nothing after its colon is kept with an empty value, so it can be told from
        // a missing one by count.
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

// A set, so the order in which the words are printed does not matter.
std::set<std::string> words(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out.insert(word);
    return out;
}

// "N M" for each "Backup superblock at N" and "Inode table at N-M".
std::string dumpedList(const std::string& image, const std::string& key)
{
    Outcome dump = run({"dumpe2fs", image});
    EXPECT_EQ(dump.status, 0) << dump.err;
    std::string list;
    for (const std::string& line : lines(dump.out)) {
        size_t at = line.find(key);
        if (at == std::string::npos)
            continue;
        // Keeps the digits and hyphens right after the key and drops the rest of the line: "5-516
        // (+4)" becomes "5-516".
        std::string number = line.substr(at + key.size());
        number = number.substr(0, number.find_first_not_of("0123456789-"));
        list += (list.empty() ? "" : " ") + number;
    }
    return list;
}

std::string debugfs(const std::string& image, const std::string& request, bool writable = false)
{
    std::vector<std::string> command = {"debugfs"};
    // Without -w debugfs opens the image read-only, so looking at it cannot change it.
    if (writable)
        command.push_back("-w");
    command.insert(command.end(), {"-R", request, image});
    Outcome out = run(command);
    EXPECT_EQ(out.status, 0) << request << ": " << out.err;
    return out.out;
}

// A row with journal set and journalBlocks 0 is a device too small for the journal asked for. The
// inodes are those of all groups together, and backups is the list in the form dumpedList returns.
struct ImageCase {
    const char* name;
    uint64_t bytes;
    bool journal;
    uint32_t blockSize, blocks, inodes, inodeSize, journalBlocks;
    const char* backups;
};

// Backups follow from the groups that hold a copy: 64 MiB has 8 groups of 8192 blocks starting at
// block 1, so groups 1, 3, 5 and 7 give 8193, 24577, 40961 and 57345. With 24 groups, group 9
// joins them.
const ImageCase imageCases[] = {
    {"floppy", 1 * MiB, false, 1024, 1024, 128, 256, 0, ""},
    {"floppy asked for a journal", 1 * MiB, true, 1024, 1024, 128, 256, 0, ""},
    {"two MiB journal", 2 * MiB, true, 1024, 2048, 256, 256, 1024, ""},
    {"eight MiB", 8 * MiB, false, 1024, 8192, 2048, 256, 0, ""},
    {"short last group dropped", 8 * MiB + 100 * KiB, true, 1024, 8193, 2048, 256, 1024, ""},
    {"short last group kept", 9 * MiB + 3 * KiB, false, 1024, 9219, 2304, 256, 0, "8193"},
    {"sixty four MiB journal", 64 * MiB, true, 1024, 65536, 16384, 256, 4096, "8193 24577 40961 57345"},
    {"last group of three blocks", 512 * MiB + 12 * KiB, false, 4096, 131072, 32768, 256, 0, "32768 98304"},
    {"six hundred MiB journal", 600 * MiB, true, 4096, 153600, 38400, 256, 4096, "32768 98304"},
    {"three GiB", 3 * GiB, false, 4096, 786432, 196608, 256, 0, "32768 98304 163840 229376 294912"},
    {"three GiB and a block dropped, journal", 3 * GiB + 5000, true, 4096, 786432, 196608, 256, 16384,
     "32768 98304 163840 229376 294912"},
};

class ImageTable : public testing::TestWithParam<ImageCase> {};

TEST_P(ImageTable, MakesACleanFileSystemOfTheExpectedLayout)
{
    const ImageCase& c = GetParam();
    TempDir dir;
    const std::string image = makeImage(dir, "disk.img", c.bytes);
    std::vector<std::string> args;
    if (c.journal)
        args.push_back("-j");
    args.push_back(image);
    Outcome made = mkext2(args);
    ASSERT_EQ(made.status, 0) << made.err;
    // A journal that does not fit is no failure: the program says so on standard error, makes the
    // file system without one and still exits 0.
    if (c.journal && c.journalBlocks == 0)
        EXPECT_NE(made.err.find("too small for a journal"), std::string::npos) << made.err;
    else
        EXPECT_EQ(made.err, "");
    expectClean(image);

    // Indexing a missing field gives an empty string, so a field that is not printed fails its
    // comparison below and shows by its name.
    std::map<std::string, std::string> sb = superblockFields(image);
    EXPECT_TRUE(startsWith(sb["Filesystem revision #"], "1 ")) << sb["Filesystem revision #"];
    EXPECT_EQ(sb["Filesystem state"], "clean");
    EXPECT_EQ(sb["Block size"], std::to_string(c.blockSize));
    EXPECT_EQ(sb["Block count"], std::to_string(c.blocks));
    EXPECT_EQ(sb["Inode count"], std::to_string(c.inodes));
    EXPECT_EQ(sb["Inode size"], std::to_string(c.inodeSize));
    // The 5 percent are rounded down: 9219 blocks reserve 460.
    EXPECT_EQ(sb["Reserved block count"], std::to_string(uint64_t(c.blocks) * 5 / 100));
    std::set<std::string> features = {"filetype", "sparse_super"};
    if (c.journalBlocks > 0)
        features.insert("has_journal");
    // The sets must be equal, so a feature too many fails just like a missing one.
    EXPECT_EQ(words(sb["Filesystem features"]), features) << sb["Filesystem features"];
    if (c.journalBlocks > 0) {
        EXPECT_EQ(sb["Journal inode"], "8");
        EXPECT_EQ(sb["Total journal blocks"], std::to_string(c.journalBlocks));
        // A start of 0 marks an empty journal with nothing to replay.
        EXPECT_EQ(sb["Journal start"], "0");
    } else {
        // Asks with count, because indexing would itself add the field to the map.
        EXPECT_EQ(sb.count("Journal inode"), 0u);
    }
    const std::string uuid = sb["Filesystem UUID"];
    EXPECT_EQ(uuid.size(), 36u);
    // Groups of 8, 4 and 4 digits with their hyphens put the version digit at position 14; version
    // 4 is a random UUID.
    EXPECT_EQ(uuid[14], '4') << uuid;
    EXPECT_NE(made.out.find(uuid), std::string::npos) << "the summary shows another UUID:\n" << made.out;
    EXPECT_EQ(dumpedList(image, "Backup superblock at "), c.backups);

    // The root holds lost+found, with its spare blocks.
    std::map<std::string, std::vector<std::string>> root;
    // Each entry is split into words and filed under its name, the last word. Position 0 is then
    // the inode, 1 the mode in octal and 5 the size.
    for (const std::string& line : lines(debugfs(image, "ls -l /"))) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string w; in >> w;)
            f.push_back(w);
        // An entry has inode, mode, a third column, owner, group, size, date, time and name;
        // shorter lines are not entries.
        if (f.size() >= 9)
            root[f.back()] = f;
    }
    ASSERT_EQ(root.size(), 3u) << debugfs(image, "ls -l /");
    EXPECT_EQ(root["."][0], "2");
    // The root is its own parent, so both entries name inode 2.
    EXPECT_EQ(root[".."][0], "2");
    EXPECT_EQ(root["."][1], "40755");
    EXPECT_EQ(root["lost+found"][0], "11");
    EXPECT_EQ(root["lost+found"][1], "40700");
    // That is 12 blocks of 1024 bytes or 4 blocks of 4096.
    EXPECT_EQ(root["lost+found"][5], c.blockSize == 1024 ? "12288" : "16384");

    // debugfs writes a file into it; still clean, and the file reads back.
    const std::string source = makeImage(dir, "hostname", 0);
    {
        FILE* f = fopen(source.c_str(), "w");
        ASSERT_TRUE(f);
        fputs("router-17\n", f);
        fclose(f);
    }
    // The write takes an inode and a block from the new file system's bitmaps, so the second check
    // covers them in use and not just as they were made.
    debugfs(image, "write " + source + " f", true);
    EXPECT_EQ(debugfs(image, "cat /f"), "router-17\n");
    expectClean(image);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageTable, testing::ValuesIn(imageCases), CaseName());

std::vector<uint8_t> readAt(const std::string& path, uint64_t offset, uint64_t size)
{
    std::vector<uint8_t> bytes(size);
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    // A short read fails the test, so zeros left in the buffer cannot pass for zeros on the disk.
    EXPECT_EQ(pread(fd, bytes.data(), size, off_t(offset)), ssize_t(size));
    close(fd);
    return bytes;
}

// Returns the size when there is nothing but zeros from there on, and the callers compare with the
// size to test for that.
size_t firstNonZero(const std::vector<uint8_t>& bytes, size_t from = 0)
{
    for (size_t i = from; i < bytes.size(); i++)
        if (bytes[i] != 0)
            return i;
    return bytes.size();
}

struct GarbageCase {
    const char* name;
    uint64_t bytes;
    bool journal;
};

const GarbageCase garbageCases[] = {
    {"small", 9 * MiB, false},
    {"small journal", 64 * MiB, true},
    {"default journal", 600 * MiB, true},
};

class GarbageDisk : public testing::TestWithParam<GarbageCase> {};

// A used disk is not zero: inode tables and the journal must be written.
TEST_P(GarbageDisk, ZeroesWhatMustBeZero)
{
    const GarbageCase& c = GetParam();
    TempDir dir;
    // The garbage is really written, unlike the sparse images above, where a block that was never
    // zeroed would still read as zero.
    const std::string image = makeImage(dir, "used.img", c.bytes, 0xA5);
    Outcome made = c.journal ? mkext2({"-j", image}) : mkext2({image});
    ASSERT_EQ(made.status, 0) << made.err;
    expectClean(image);

    std::map<std::string, std::string> sb = superblockFields(image);
    // The sizes come from the image itself, and stoull throws if a field is missing.
    const uint64_t blockSize = std::stoull(sb["Block size"]), inodeSize = std::stoull(sb["Inode size"]);
    std::istringstream tables(dumpedList(image, "Inode table at "));
    bool first = true;
    // The step clears first after one round, so only the table of group 0 has its used inodes
    // skipped.
    for (std::string range; tables >> range; first = false) {
        // The first stoull stops at the hyphen: "5-516" gives 5, and the part after the hyphen
        // 516. Both ends belong to the table, hence the + 1 below.
        const uint64_t from = std::stoull(range), to = std::stoull(range.substr(range.find('-') + 1));
        std::vector<uint8_t> table = readAt(image, from * blockSize, (to - from + 1) * blockSize);
        const size_t reserved = first ? 11 * inodeSize : 0;   // inodes 1..11 of group 0
        EXPECT_EQ(firstNonZero(table, reserved), table.size()) << "inode table " << range;
    }
    // With an empty list the loop above would check nothing and still pass.
    EXPECT_GT(dumpedList(image, "Inode table at ").size(), 0u);

    // The boot block too: nothing is left of what was there.
    EXPECT_EQ(firstNonZero(readAt(image, 0, 1024)), 1024u);

    if (c.journal) {
        const std::string journal = dir / "journal";
        // Inode 8 has no name in any directory, so it is addressed by number in angle brackets.
        debugfs(image, "dump <8> " + journal);
        struct stat st;
        ASSERT_EQ(stat(journal.c_str(), &st), 0);
        ASSERT_EQ(uint64_t(st.st_size), std::stoull(sb["Total journal blocks"]) * blockSize);
        std::vector<uint8_t> bytes = readAt(journal, 0, uint64_t(st.st_size));
        EXPECT_EQ(bytes[0], 0xC0);
        EXPECT_EQ(bytes[3], 0x98);
        // The first 1024 bytes hold the journal's superblock; all blocks after it must be zero, or
        // old data could be taken for log records.
        EXPECT_EQ(firstNonZero(bytes, 1024), bytes.size()) << "journal not zero past its superblock";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GarbageDisk, testing::ValuesIn(garbageCases), CaseName());

TEST(Mkext2, GivesEachFileSystemItsOwnUuid)
{
    TempDir dir;
    // Two images of the same size and content, so the UUID cannot come from the input alone.
    const std::string a = makeImage(dir, "a.img", 2 * MiB), b = makeImage(dir, "b.img", 2 * MiB);
    ASSERT_EQ(mkext2({a}).status, 0);
    ASSERT_EQ(mkext2({b}).status, 0);
    EXPECT_NE(superblockFields(a)["Filesystem UUID"], superblockFields(b)["Filesystem UUID"]);
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;   // @img: a good image, @small: one too small, @dir: a directory
    const char* message;
};

// Each message is a part of the expected line. The small image has 56 KiB, which are the 57344
// bytes named, below the smallest size accepted.
const RefusedCase refusedCases[] = {
    {"no arguments", {}, "usage: "},
    {"journal flag alone", {"-j"}, "usage: "},
    {"flag after the device", {"@img", "-j"}, "usage: "},
    {"other flag", {"-q", "@img"}, "usage: "},
    {"size after the device", {"-j", "@img", "4096"}, "usage: "},
    {"device too small", {"-j", "@small"}, "57344 bytes is too small for a file system"},
    {"missing device", {"@dir/none"}, "No such file or directory"},
    {"directory", {"@dir"}, "Block device required"},
};

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, ExitsOneWithALineAndLeavesTheDiskAlone)
{
    TempDir dir;
    // Both images consist of the letter Q, so any byte written with another value shows in the
    // count at the end.
    const std::string image = makeImage(dir, "disk.img", 2 * MiB, 'Q');
    const std::string small = makeImage(dir, "small.img", 56 * KiB, 'Q');
    std::vector<std::string> args;
    // Works on a copy of each argument, since the table is constant. Only @dir keeps what follows
    // it: "@dir/none" becomes a path inside the temporary directory.
    for (std::string arg : GetParam().args) {
        if (startsWith(arg, "@img"))
            arg = image;
        else if (startsWith(arg, "@small"))
            arg = small;
        else if (startsWith(arg, "@dir"))
            arg = dir.path() + arg.substr(4);
        args.push_back(arg);
    }
    Outcome out = mkext2(args);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "");
    // One line even for the usage text, and nothing on standard output.
    EXPECT_EQ(lines(out.err).size(), 1u) << out.err;
    EXPECT_NE(out.err.find(GetParam().message), std::string::npos) << out.err;
    // Both images are counted in every case, also where the command line names neither.
    for (const std::string& path : {image, small}) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        std::vector<uint8_t> bytes = readAt(path, 0, uint64_t(st.st_size));
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'Q'), st.st_size) << path << " was written";
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, Refused, testing::ValuesIn(refusedCases), CaseName());

// Loop devices and mounts need root; mounts happen in a private mount
// namespace, on the test's own image only.
const char* kernelUnavailable()
{
    // Gives the reason to skip, or null when the tests can run. The last step tries out the
    // namespace itself, because root inside a container may still be refused it.
    if (geteuid() != 0)
        return "needs root";
    if (access("/dev/loop-control", F_OK) != 0)
        return "no loop devices here";
    if (run({"unshare", "--mount", "--propagation", "private", "true"}).status != 0)
        return "unshare of a mount namespace is refused here";
    return nullptr;
}

// The type is what mount is asked for, apart from whether a journal was made: a file system with a
// journal must also mount as ext2.
struct MountCase {
    const char* name;
    uint64_t bytes;
    bool journal;
    const char* type;
};

const MountCase mountCases[] = {
    {"ext2", 64 * MiB, false, "ext2"},
    {"journal as ext2", 64 * MiB, true, "ext2"},
    {"journal as ext3", 64 * MiB, true, "ext3"},
    {"large inodes as ext3", 600 * MiB, true, "ext3"},
};

class KernelMount : public testing::TestWithParam<MountCase> {};

// The kernel mounts it read-write, files and directories are written,
// and the file system is still clean after the unmount.
TEST_P(KernelMount, WritesFilesAndStaysClean)
{
    if (const char* reason = kernelUnavailable())
        GTEST_SKIP() << reason;
    const MountCase& c = GetParam();
    TempDir dir;
    const std::string image = makeImage(dir, "disk.img", c.bytes);
    const std::string point = dir / "mnt";
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    ASSERT_EQ((c.journal ? mkext2({"-j", image}) : mkext2({image})).status, 0);
    // With set -e the first failing command ends the script and its status reaches the test. The
    // random file has 48 * 64 KiB, or 3072 blocks of 1024 bytes, which is past the 268 that direct
    // and indirect pointers reach. The shell leaves the mount before umount, as a working
    // directory there would keep it busy.
    const std::string script = std::string("set -e; mount -t ") + c.type + " -o loop '" + image + "' '" + point +
                               "'; cd '" + point + "'; mkdir -p etc/deep/er; "
                               "dd if=/dev/urandom of=etc/deep/er/random bs=64k count=48 status=none; "
                               "for i in $(seq 1 300); do echo $i > etc/f$i; done; "
                               "sha256sum etc/deep/er/random > sum; cd /; umount '" + point + "'";
    // The mount lives in this namespace only and goes away with its last process, even if the
    // script stops half way.
    Outcome mounted = run({"unshare", "--mount", "--propagation", "private", "sh", "-c", script});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    expectClean(image);
    // Read by debugfs straight from the image, so the kernel is not its own witness.
    EXPECT_EQ(debugfs(image, "cat /etc/f300"), "300\n");
    const std::string copy = dir / "random";
    debugfs(image, "dump /etc/deep/er/random " + copy);
    const std::string sum = debugfs(image, "cat /sum");
    // The output of sha256sum has the file's path next to the sum. Putting the copy at the same
    // relative path lets the two outputs be compared as whole strings.
    Outcome check = run({"sh", "-c", "cd '" + dir.path() + "' && mkdir etc etc/deep etc/deep/er && "
                                     "mv random etc/deep/er/ && sha256sum etc/deep/er/random"});
    EXPECT_EQ(check.out, sum);
}

INSTANTIATE_TEST_SUITE_P(Types, KernelMount, testing::ValuesIn(mountCases), CaseName());

// A block device: its size comes from the kernel, and while it is mounted
// it is refused.
TEST(Mkext2, FormatsABlockDeviceAndRefusesAMountedOne)
{
    if (const char* reason = kernelUnavailable())
        GTEST_SKIP() << reason;
    TempDir dir;
    const std::string image = makeImage(dir, "disk.img", 64 * MiB + 4096);   // the loop device is 64 MiB
    const std::string point = dir / "mnt";
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    Outcome attach = run({"losetup", "--find", "--show", "--sizelimit", std::to_string(64 * MiB), image});
    ASSERT_EQ(attach.status, 0) << attach.err;
    // With --show losetup prints the device it picked, followed by a newline that must not end up
    // in the name.
    const std::string loop = attach.out.substr(0, attach.out.find('\n'));
    // A failed ASSERT returns from the test at once, and the destructor then still frees the loop
    // device. An empty name means there is nothing left to detach.
    struct Detach {
        std::string device;
        ~Detach()
        {
            if (!device.empty())
                run({"losetup", "-d", device});
        }
    } detach{loop};

    Outcome made = mkext2({"-j", loop});
    ASSERT_EQ(made.status, 0) << made.err;
    // The 65536 blocks of 1024 bytes are the 64 MiB of the loop device; the image behind it is 4
    // blocks longer.
    EXPECT_NE(made.out.find("65536 blocks"), std::string::npos) << made.out;
    // A command on the left of && may fail without ending a script under set -e, so the umount
    // still runs after the refusal. Standard output stays empty only if the program printed
    // nothing and did not succeed.
    const std::string script = "set -e; mount -t ext2 '" + loop + "' '" + point + "'; '" + MKEXT2_BIN + "' '" +
                               loop + "' && echo formatted; umount '" + point + "'";
    Outcome busy = run({"unshare", "--mount", "--propagation", "private", "sh", "-c", script});
    EXPECT_EQ(busy.out, "");
    EXPECT_NE(busy.err.find("Device or resource busy"), std::string::npos) << busy.err;
    // Detached by hand before the image file itself is checked; clearing the name keeps the
    // destructor from doing it again.
    run({"losetup", "-d", loop});
    detach.device.clear();
    expectClean(image);
    EXPECT_EQ(superblockFields(image)["Block count"], "65536");
}

} // namespace
