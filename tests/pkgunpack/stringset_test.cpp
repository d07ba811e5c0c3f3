/*
 * These tests pin down how StringSet behaves and also its table: the hash values, the bucket
 * counts and the order in which strings are listed. Strings go in through insert, are chained in
 * the bucket given by the hash modulo the bucket count, and come out through list or sortedList.
 * The expected numbers depend on the starting 11 buckets and on the growth rule, so a change to
 * either, or to the hash, changes them.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "stringset.h"

namespace {

TEST(StringSet, HoldsEachStringOnce)
{
    StringSet set;
    set.insert("bin/bash");
    set.insert("bin/bash");
    EXPECT_EQ(set.size(), 1u);
    EXPECT_TRUE(set.contains("bin/bash"));
    EXPECT_FALSE(set.contains("bin/bas"));
    EXPECT_FALSE(set.contains("bin/bash2"));
    EXPECT_FALSE(set.contains(""));
}

// remove must cope with strings that are not there, the empty one and one already removed
// included, without lowering the size.
TEST(StringSet, RemovingAnAbsentStringChangesNothing)
{
    StringSet set;
    set.insert("a");
    set.insert("b");
    set.remove("c");
    set.remove("");
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains("a"));
    EXPECT_TRUE(set.contains("b"));
    set.remove("a");
    EXPECT_EQ(set.size(), 1u);
    EXPECT_FALSE(set.contains("a"));
    set.remove("a");
    EXPECT_EQ(set.size(), 1u);
}

// 11 buckets hold 5 strings (11/2 + 11/16); the 6th insertion grows the
// table to 23, decided before the string is looked for.
TEST(StringSet, GrowsOnTheSixthInsertionAlsoWhenPresent)
{
    for (bool sixthPresent : {false, true}) {
        SCOPED_TRACE(sixthPresent ? "sixth already present" : "sixth new");
        StringSet set;
        for (const char* s : {"a", "b", "c", "d", "e"})
            set.insert(s);
        EXPECT_EQ(set.bucketCount(), 11u);
        set.insert(sixthPresent ? "c" : "f");
        EXPECT_EQ(set.bucketCount(), 23u);
        EXPECT_EQ(set.size(), sixthPresent ? 5u : 6u);
        // Growth moves strings to other buckets, so lookups are repeated afterwards. "a" hashes to
        // 97, which is bucket 9 of 11 but bucket 5 of 23.
        for (const char* s : {"a", "b", "c", "d", "e"})
            EXPECT_TRUE(set.contains(s)) << s;
    }
}

TEST(StringSet, BucketCountsFollowTwiceNPlusOne)
{
    StringSet set;
    // Starts with the count of the empty set and adds an entry only when the count changes. 191
    // buckets hold 95 + 11 = 106 strings, so the 107th insertion grows the table to 383, which
    // holds 191 + 23 = 214 and so suffices for all 200.
    std::vector<uint32_t> seen{set.bucketCount()};
    for (int i = 0; i < 200; i++) {
        set.insert("name" + std::to_string(i));
        if (set.bucketCount() != seen.back())
            seen.push_back(set.bucketCount());
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{11, 23, 47, 95, 191, 383}));
    EXPECT_EQ(set.size(), 200u);
    for (int i = 0; i < 200; i++)
        ASSERT_TRUE(set.contains("name" + std::to_string(i))) << i;
}

// Each step shifts the hash left by one and xors in the next byte as a signed value. "ab" gives
// 0xC2 ^ 0x62 = 0xA0, and a byte from 0x80 up sets all the upper bits.
TEST(StringSet, HashTakesBytesSignExtended)
{
    struct Case {
        std::string text;
        uint32_t hash;
    } cases[] = {
        {"", 0},
        {"\xE9", 0xFFFFFFE9u},
        {"a", 0x61},
        {"ab", (0x61u << 1) ^ 0x62u},
        {"\x80" "a", (0xFFFFFF80u << 1) ^ 0x61u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringSet::hash(c.text), c.hash) << c.text;
    // Without sign extension the hash would be 233, which falls in bucket 2.
    EXPECT_EQ(StringSet::hash("\xE9") % 11, 3u);
}

// A chain walk must compare whole strings: "\xE9" and the strings sharing
// its bucket are told apart.
TEST(StringSet, StringsOfOneBucketStayApart)
{
    StringSet set;
    std::vector<std::string> inBucket3{"\xE9"};
    // Finds the one-byte strings 3, 14 and 25. With "\xE9" that makes four, few enough that the
    // table keeps its 11 buckets and all of them share one chain.
    for (int c = 1; c < 128 && inBucket3.size() < 4; c++) {
        std::string s(1, char(c));
        if (StringSet::hash(s) % 11 == 3)
            inBucket3.push_back(s);
    }
    ASSERT_EQ(inBucket3.size(), 4u);
    for (const std::string& s : inBucket3)
        set.insert(s);
    EXPECT_TRUE(set.contains("\xE9"));
    set.remove(inBucket3[1]);
    EXPECT_FALSE(set.contains(inBucket3[1]));
    EXPECT_TRUE(set.contains(inBucket3[0]));
    EXPECT_TRUE(set.contains(inBucket3[2]));
    EXPECT_TRUE(set.contains(inBucket3[3]));
    EXPECT_EQ(set.size(), 3u);
}

TEST(StringSet, ListsBucketsInIndexOrderAndChainsFromTheHead)
{
    StringSet set;
    // "\x0e" and "\x03" share bucket 3 (14 mod 11), "\x01" is in bucket 1.
    set.insert("\x0e");
    set.insert("\x01");
    set.insert("\x03");
    // Bucket 1 comes before bucket 3 although its string was inserted later. Within bucket 3 the
    // earlier insertion comes first, so new strings join the end of the chain.
    std::vector<const char*> all = set.list();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[0], "\x01");
    EXPECT_STREQ(all[1], "\x0e");
    EXPECT_STREQ(all[2], "\x03");
}

TEST(StringSet, SortedListIsBytewiseAscending)
{
    StringSet set;
    for (const char* s : {"usr/lib", "bin", "usr", "\xE9t\xE9", "bin/ls", "Zeta"})
        set.insert(s);
    std::vector<const char*> sorted = sortedList(set);
    // Copied into strings because comparing vectors of const char* would compare addresses and not
    // text.
    std::vector<std::string> texts(sorted.begin(), sorted.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Zeta", "bin", "bin/ls", "usr", "usr/lib", "\xE9t\xE9"}));
}

TEST(StringSet, ClearKeepsTheBucketsAndEmpties)
{
    StringSet set;
    for (int i = 0; i < 20; i++)
        set.insert(std::to_string(i));
    // 47 by now: the table grew at the 6th and the 13th insertion.
    uint32_t buckets = set.bucketCount();
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_EQ(set.bucketCount(), buckets);
    EXPECT_FALSE(set.contains("3"));
    EXPECT_TRUE(set.list().empty());
    set.insert("3");
    EXPECT_TRUE(set.contains("3"));
}

} // namespace
