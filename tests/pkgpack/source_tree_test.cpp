// The limits of a single entry, at their exact boundaries: a stat result
// is described or refused. (Files of 4 GiB − 1 bytes cannot be packed in
// a test's time, so the boundary is checked here.)
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include "failure.h"
#include "source_tree.h"
#include "test_support/temp_dir.h"

namespace {

using namespace test_support;

// One case: change edits a stat result that starts as an empty regular file with mode 0644, and
// refusal is a part of the expected message.
struct Limit {
    const char* label;
    void (*change)(struct stat&);
    const char* refusal;   // nullptr: accepted
};

// Mostly pairs on either side of a limit. Size and time must fit 32 bits without a sign, so
// 4294967295 passes and 4294967296 does not. Owner and group must fit 16 bits, and the minor
// device number passes at 255 but not at 256.
const Limit limits[] = {
    {"size 4 GiB - 1", [](struct stat& st) { st.st_size = 0xFFFFFFFFLL; }, nullptr},
    {"size 4 GiB", [](struct stat& st) { st.st_size = 0x100000000LL; }, "file of 4294967296 bytes is too large"},
    {"owner 65535", [](struct stat& st) { st.st_uid = 65535; st.st_gid = 65535; }, nullptr},
    {"owner 65536", [](struct stat& st) { st.st_uid = 65536; }, "owner 65536:0 does not fit"},
    {"group 65536", [](struct stat& st) { st.st_gid = 65536; }, "owner 0:65536 does not fit"},
    {"time 0", [](struct stat& st) { st.st_mtime = 0; }, nullptr},
    {"time 2^32 - 1", [](struct stat& st) { st.st_mtime = 0xFFFFFFFFLL; }, nullptr},
    {"time 2^32", [](struct stat& st) { st.st_mtime = 0x100000000LL; }, "modification time 4294967296 is outside"},
    {"time -1", [](struct stat& st) { st.st_mtime = -1; }, "modification time -1 is outside"},
    {"device 3,255", [](struct stat& st) { st.st_mode = S_IFBLK | 0644; st.st_rdev = makedev(3, 255); }, nullptr},
    {"device 3,256",
     [](struct stat& st) { st.st_mode = S_IFCHR | 0644; st.st_rdev = makedev(3, 256); },
     "device number 3,256 does not fit"},
    {"socket", [](struct stat& st) { st.st_mode = S_IFSOCK | 0755; }, "is a socket"},
};

TEST(SourceTree, EachLimitOfAnEntryAtItsBoundary)
{
    TempDir temp;
    // With no owner given here, the ids of the stat result count, which the owner and group cases
    // rely on.
    SourceTree tree(temp.path(), std::nullopt);
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.label);
        // Cleared for each case, so no change carries over into the next.
        struct stat st {};
        st.st_mode = S_IFREG | 0644;
        limit.change(st);
        if (!limit.refusal) {
            EXPECT_NO_THROW(tree.describe(st, "x"));
            continue;
        }
        try {
            tree.describe(st, "x");
            ADD_FAILURE() << "accepted";
        } catch (const PackError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("x: ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(limit.refusal), std::string::npos) << e.what();
        }
    }
}

TEST(SourceTree, DescribeCarriesModeOwnerTimeAndSize)
{
    TempDir temp;
    struct stat st {};
    // All mode bits must come through: S_IFREG is 0100000, and with the set-user-ID, set-group-ID
    // and sticky bits the result is 0107755.
    st.st_mode = S_IFREG | 07755;
    st.st_uid = 1000;
    st.st_gid = 100;
    st.st_mtime = 1027324608;
    st.st_size = 0xFFFFFFFFLL;
    EntryHead head = SourceTree(temp.path(), std::nullopt).describe(st, "x");
    EXPECT_EQ(head.mode, 0107755);
    EXPECT_EQ(head.user, 1000);
    EXPECT_EQ(head.group, 100);
    EXPECT_EQ(head.time, 1027324608u);
    EXPECT_EQ(head.dataSize, 0xFFFFFFFFu);

    // --owner replaces any owner, also one the format could not hold.
    st.st_uid = 100000;
    // 100000 is over the 65535 limit and would be refused without the override. With it, the user
    // becomes 12 and the group changes from 100 to 34.
    head = SourceTree(temp.path(), Owner{12, 34}).describe(st, "x");
    EXPECT_EQ(head.user, 12);
    EXPECT_EQ(head.group, 34);
}

TEST(SourceTree, OwnerOption)
{
    EXPECT_EQ(parseOwner("0:0").uid, 0);
    EXPECT_EQ(parseOwner("65535:7").uid, 65535);
    EXPECT_EQ(parseOwner("65535:7").gid, 7);
    // Both numbers are required, each from 0 to 65535, with one colon between them and no sign,
    // blank or third field. Names are not looked up.
    for (const char* bad : {"", "0", "0:", ":0", "65536:0", "0:65536", "root:root", "-1:0", "1:2:3", " 1:2"})
        EXPECT_THROW(parseOwner(bad), PackError) << bad;
}

}  // namespace
