/*
 * Checks the exact text that modeString and entryLine produce, from heads filled in by hand and
 * without any stream. The fixture pins the time zone so that printed times are the same
 * everywhere. In the entry line test one head is changed step by step, so each check also depends
 * on the fields set before it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "stream_lister.h"

namespace {

class StreamListerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(StreamListerTest, ModeStrings)
{
    // The first letter comes from the type bits, and ? stands for none, as in 04755. A set-ID or
    // sticky bit takes the place of the execute letter: small if execute is set too, capital if
    // not, so 0104644 gives rwS for the owner.
    const struct { uint16_t mode; const char* text; } cases[] = {
        {0100644, "-rw-r--r--"}, {040755, "drwxr-xr-x"}, {0120777, "lrwxrwxrwx"},
        {020620, "crw--w----"},  {060640, "brw-r-----"}, {010600, "prw-------"},
        {04755, "?rwsr-xr-x"},   {0104644, "-rwSr--r--"}, {0102755, "-rwxr-sr-x"},
        {0102745, "-rwxr-Sr-x"}, {041777, "drwxrwxrwt"}, {041776, "drwxrwxrwT"},
        {0140755, "srwxr-xr-x"}, {0107777, "-rwsrwsrwt"}, {0, "?---------"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modeString(c.mode), c.text) << std::oct << c.mode;
}

TEST_F(StreamListerTest, EntryLinesShowSizeDevicesLinksAndMarks)
{
    PackageInfo package{"base", 0x0205660B, 1027324608};
    EntryHead head;
    head.time = 1027324608;   // 2002-07-22 07:56:48 UTC
    // Equal to the package's own version and build, so the first lines get no mark.
    head.version = package.version;
    head.build = package.build;

    head.mode = 0100755;
    head.user = 0;
    head.group = 100;
    head.dataSize = 123456;
    EXPECT_EQ(entryLine(head, "bin/ls", "", 0, package),
              "-rwxr-xr-x 0/100          123456 2002-07-22 07:56 bin/ls");

    head.mode = 060644;
    // Not shown for a device: the size column holds the device number instead, 0x0301 as 3,1.
    head.dataSize = 4;
    EXPECT_EQ(entryLine(head, "dev/hda1", "", 0x0301, package),
              "brw-r--r-- 0/100             3,1 2002-07-22 07:56 dev/hda1");

    head.mode = 0120777;
    head.dataSize = 13;
    EXPECT_EQ(entryLine(head, "lib/libz.so.1", "libz.so.1.1.3", 0, package),
              "lrwxrwxrwx 0/100              13 2002-07-22 07:56 lib/libz.so.1 -> libz.so.1.1.3");

    // Kept from an earlier release: its own version is shown.
    head.mode = 0100644;
    head.dataSize = 0;
    // The lowest byte is 0x0A against 0x0B in the package, hence 2.5.10 and not 2.5.11.
    head.version = 0x0205660A;
    head.build = 1000;
    EXPECT_EQ(entryLine(head, "etc/motd", "", 0, package),
              "-rw-r--r-- 0/100               0 2002-07-22 07:56 etc/motd [version 2.5.10 build 1000]");
    head.version = package.version;   // same version, other build: also marked
    EXPECT_EQ(entryLine(head, "etc/motd", "", 0, package),
              "-rw-r--r-- 0/100               0 2002-07-22 07:56 etc/motd [version 2.5.11 build 1000]");

    // A head left at its defaults is shown as a removal, although its version differs from the
    // package's too.
    EntryHead removal;
    EXPECT_EQ(entryLine(removal, "bin/old", "", 0, package),
              "?--------- 0/0                 0 1970-01-01 00:00 bin/old [removal]");

    // Names are shown escaped.
    EXPECT_EQ(entryLine(removal, "a\nb", "", 0, package),
              "?--------- 0/0                 0 1970-01-01 00:00 a\\nb [removal]");
}

}  // namespace
