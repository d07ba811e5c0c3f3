/*
 * These tests have writeLiloConf and writeFstab write below "/mnt" on a fake platform, then read
 * the files back through the paths it maps. One table gives the exact text expected for several
 * disks. Another test makes the files impossible to open or write and checks the message of the
 * Failure that is thrown.
 */
#include <string>

#include <gtest/gtest.h>

#include "boot_config.h"
#include "errors.h"
#include "setup_fixture.h"
#include "test_support/error_of.h"
#include "test_support/files.h"

namespace {

using test_support::readFile;

// One disk and the files expected for it. A null lilo means that its text is not compared, though
// the file must still exist with the right mode.
struct Layout {
    const char* what;
    DiskInfo disk;
    const char* lilo;
    const char* fstab;
};

const Layout layouts[] = {
    {"two partitions with journal", DiskInfo("/dev/hda", 1024, 8225280),
     "boot=/dev/hda\n"
     "map=/boot/map\n"
     "install=/boot/boot.b\n"
     "image=/boot/vmlinuz\n"
     "  label=Linux\n"
     "  root=/dev/hda2\n"
     "  read-only\n",
     "/dev/hda2  /     ext3 defaults 1 1\n"
     "/dev/hda1  /boot ext2 defaults 1 2\n"
     "none /proc proc defaults 0 0\n"
     "none /dev/pts devpts gid=5,mode=620 0 0\n"},
    {"one partition without journal", DiskInfo("/dev/hdb", 80, 524288),
     "boot=/dev/hdb\n"
     "map=/boot/map\n"
     "install=/boot/boot.b\n"
     "image=/boot/vmlinuz\n"
     "  label=Linux\n"
     "  root=/dev/hdb1\n"
     "  read-only\n",
     "/dev/hdb1  /     ext2 defaults 1 1\n"
     "none /proc proc defaults 0 0\n"
     "none /dev/pts devpts gid=5,mode=620 0 0\n"},
    {"one partition with journal", DiskInfo("/dev/hda", 784, 8225280), nullptr,
     "/dev/hda1  /     ext3 defaults 1 1\n"
     "none /proc proc defaults 0 0\n"
     "none /dev/pts devpts gid=5,mode=620 0 0\n"},
};

TEST(BootConfig, WritesBothFilesByteForByteOnceWithMode0644)
{
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        SetupFixture f;
        // With this mask a newly created file would get at most mode 0600, so the expected 0644
        // shows that the mode is set explicitly.
        test_support::Umask mask(077);
        // The second run finds both files in place and must replace their contents; appending
        // would double the text.
        for (int run = 0; run < 2; run++) {
            writeLiloConf(f.platform, l.disk, "/mnt");
            writeFstab(f.platform, l.disk, "/mnt");
        }
        if (l.lilo) {
            EXPECT_EQ(readFile(f.platform.path("/mnt/etc/lilo.conf")), l.lilo);
        }
        EXPECT_EQ(readFile(f.platform.path("/mnt/etc/fstab")), l.fstab);
        EXPECT_EQ(test_support::modeOf(f.platform.path("/mnt/etc/lilo.conf")), 0644u);
        EXPECT_EQ(test_support::modeOf(f.platform.path("/mnt/etc/fstab")), 0644u);
        EXPECT_EQ(test_support::modeOf(f.platform.path("/mnt/etc")), 0700u);   // 0755 under the mask
    }
}

// The files' opens, and their writes on a full disk, fail alike.
class FullDisk : public FakePlatform {
public:
    using FakePlatform::FakePlatform;
    // /dev/full opens normally but fails each write with ENOSPC. As stdio buffers the text, the
    // error may not appear until the stream is flushed or closed, so the writers have to check for
    // it there as well.
    FILE* openFile(const char*, const char* mode) override { return fopen("/dev/full", mode); }
};

TEST(BootConfig, FailsWhenAFileCannotBeMadeOrWritten)
{
    test_support::TempDir directory;
    FullDisk full(directory.path());
    DiskInfo disk("/dev/hda", 1024, 8225280);
    EXPECT_EQ(test_support::errorOf<Failure>([&] { writeLiloConf(full, disk, "/mnt"); }),
              "couldn't make lilo config file");
    EXPECT_EQ(test_support::errorOf<Failure>([&] { writeFstab(full, disk, "/mnt"); }), "couldn't make fstab");
    // A file that could not be written must not go on to have its mode set.
    EXPECT_TRUE(full.callsStartingWith("chmod").empty());

    SetupFixture f;
    // With a regular file at /mnt/etc, no directory can be made there and no file opened below it.
    // Here the failure comes before any writing, yet the messages are the same as for the full
    // disk.
    test_support::writeFile(f.platform.path("/mnt/etc"), "a file where the directory belongs");
    EXPECT_EQ(test_support::errorOf<Failure>([&] { writeLiloConf(f.platform, disk, "/mnt"); }),
              "couldn't make lilo config file");
    EXPECT_EQ(test_support::errorOf<Failure>([&] { writeFstab(f.platform, disk, "/mnt"); }), "couldn't make fstab");
}

} // namespace
