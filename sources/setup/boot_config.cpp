/*
 * Writes the boot loader configuration and the file system table into root/etc. Each writer opens
 * a ConfigFile, sends it line after line and ends with close, which is where an earlier write
 * error finally becomes a Failure. The partition numbers and file system types written here must
 * agree with what partitionDisk and formatDisk put on the disk.
 */
#include "boot_config.h"

#include <cstdarg>
#include <cstdio>

#include "errors.h"

namespace {

// A configuration file being written: creates root/etc, opens root/name,
// and remembers whether every write went through.
class ConfigFile {
public:
    ConfigFile(Platform& platform, const char* root, const char* name, const char* failure)
        : platform_(platform), failure_(failure)
    {
        char etc[80];
        snprintf(etc, sizeof etc, "%s/etc", root);
        snprintf(path_, sizeof path_, "%s/etc/%s", root, name);
        // The result is not looked at: the directory may already exist, and a missing one makes
        // the open below fail.
        platform_.makeDirectory(etc, 0755);
        file_ = platform_.openFile(path_, "w");
        if (!file_)
            throw Failure(failure_);
    }
    ~ConfigFile()
    {
        // Still open only when close was not reached.
        if (file_)
            fclose(file_);
    }
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    void line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list arguments;
        va_start(arguments, format);
        if (vfprintf(file_, format, arguments) < 0)
            good_ = false;
        va_end(arguments);
    }

    // The data reach the file system at the close at the latest: a full
    // disk may show only there.
    void close()
    {
        int closed = fclose(file_);
        // Cleared before the throw below, so that the destructor does not close the stream a
        // second time.
        file_ = nullptr;
        if (!good_ || closed != 0)
            throw Failure(failure_);
        platform_.changeMode(path_, 0644);
    }

private:
    Platform& platform_;
    const char* failure_;
    char path_[80];
    FILE* file_;
    // Once false it stays false, so line needs no check at each call.
    bool good_ = true;
};

// A disk with a boot partition has its root on partition 2, otherwise partition 1 is the root.
int rootPartition(const DiskInfo& disk)
{
    return disk.twoPartitions() ? 2 : 1;
}

} // namespace

void writeLiloConf(Platform& platform, const DiskInfo& disk, const char* root)
{
    ConfigFile file(platform, root, "lilo.conf", "couldn't make lilo config file");
    file.line("boot=%s\n", disk.name());
    file.line("map=/boot/map\n");
    file.line("install=/boot/boot.b\n");
    file.line("image=/boot/vmlinuz\n");
    file.line("  label=Linux\n");
    // With 2000 cylinders on /dev/hda this gives root=/dev/hda2, with 784 it gives root=/dev/hda1.
    file.line("  root=%s%d\n", disk.name(), rootPartition(disk));
    file.line("  read-only\n");
    file.close();
}

void writeFstab(Platform& platform, const DiskInfo& disk, const char* root)
{
    ConfigFile file(platform, root, "fstab", "couldn't make fstab");
    // Follows the same flag by which formatDisk gives the root file system its journal.
    const char* rootType = disk.journal() ? "ext3" : "ext2";
    file.line("%s%d  /     %s defaults 1 1\n", disk.name(), rootPartition(disk), rootType);
    if (disk.twoPartitions())
        file.line("%s1  /boot ext2 defaults 1 2\n", disk.name());
    file.line("none /proc proc defaults 0 0\n");
    file.line("none /dev/pts devpts gid=5,mode=620 0 0\n");
    file.close();
}
