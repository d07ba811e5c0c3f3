/*
 * Checks which lines of a kernel partition listing (major, minor, blocks, name) count as whole
 * disks. Each line goes to listedDiskOfLine(), whose result and copied name are compared with the
 * row.
 */
#include <gtest/gtest.h>

#include "disk_list.h"

namespace {

TEST(DiskList, WholeIdeScsiAndVirtioDisksOnly)
{
    const struct {
        const char* line;
        // The accepted names are hd, sd or vd followed by lowercase letters only, and there may be
        // several, as in sdaa. A trailing digit, a capital or a missing letter is refused.
        const char* disk;   // "" when not listed
    } cases[] = {
        {"   3        0     614400 hda\n", "hda"},
        {"   3       64     614400 hdb", "hdb"},
        {"   8        0   67108864 sda\n", "sda"},
        {"  65      160   67108864 sdaa\n", "sdaa"},
        {" 254        0  268435456 vda\n", "vda"},
        {"   3        1     614368 hda1\n", ""},
        {"   8       17      10240 sdb1\n", ""},
        {"  11        0    1048575 sr0\n", ""},
        {"   7        0      65536 loop0\n", ""},
        {"   1        0       4096 ram0\n", ""},
        {"   2        0       1440 fd0\n", ""},
        {" 259        0  500107608 nvme0n1\n", ""},
        {" 179        0   31166976 mmcblk0\n", ""},
        {"   8        0   67108864 sdA\n", ""},
        {"   8        0   67108864 sd\n", ""},
        {"major minor  #blocks  name\n", ""},
        {"\n", ""},
        {"8 0 sda\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        char name[32] = "untouched";
        bool listed = listedDiskOfLine(c.line, name, sizeof name);
        EXPECT_EQ(listed, c.disk[0] != '\0');
        // The buffer is compared only for a listed disk, so the test sets no rule for what a
        // refused line leaves in it.
        if (listed) {
            EXPECT_STREQ(name, c.disk);
        }
    }
}

} // namespace
