/*
 * Tests the rules for package names and for entry names, and the escaping used to show a name. A
 * helper turns a check that throws into a string, empty when the name was accepted, so good and
 * bad names are tested by comparing text.
 */
#include <gtest/gtest.h>

#include "failure.h"
#include "names.h"

namespace {

// Takes a plain function pointer, so a check with further parameters needs a wrapper such as
// checkPackage. An exception other than PackError passes through and fails the test.
std::string refusal(void (*check)(const std::string&), const std::string& name)
{
    try {
        check(name);
    } catch (const PackError& e) {
        return e.what();
    }
    return "";
}

void checkPackage(const std::string& name) { checkPackageName(name, "package name"); }

TEST(Names, PackageNames)
{
    for (const char* good : {"base", "a", "abcdefghijklmnop", "lib-c_2.1+x", "a&b", "x*y"})
        EXPECT_EQ(refusal(checkPackage, good), "") << good;

    // The second name has 17 characters, one more than the longest good name above. If a bad name
    // were accepted, the message would be "" and the search for the phrase would fail.
    const struct { std::string name; const char* message; } bad[] = {
        {"", "package name is empty"},
        {"abcdefghijklmnopq", "longer than 16 characters"},
        {"two\nlines", "line break"},
        {"tab\there", "control character"},
        {"a/b", "not usable as a database directory name"},
        {".", "not usable as a database directory name"},
        {"..", "not usable as a database directory name"},
        {".hidden", "not usable as a database directory name"},
        {"my pkg", "not usable as a database directory name"},
    };
    for (const auto& c : bad) {
        std::string message = refusal(checkPackage, c.name);
        EXPECT_NE(message.find(c.message), std::string::npos) << printable(c.name) << ": " << message;
    }
}

TEST(Names, EntryNames)
{
    // 200 + 1 + 54 = 255 bytes; one more "b" below makes the 256 that are refused.
    std::string longest = std::string(200, 'a') + "/" + std::string(54, 'b');   // 255 bytes
    for (const std::string& good : {std::string("bin"), std::string("usr/lib/libz.so.1"), longest,
                                    std::string("..hidden/x"), std::string("a b/c")})
        EXPECT_EQ(refusal(checkEntryName, good), "") << good;

    // Dots are judged by whole path component: "etc/.." is refused, while "..hidden/x" is accepted
    // above.
    const struct { std::string name; const char* message; } bad[] = {
        {longest + "b", "name of 256 bytes is too long"},
        {"etc/new\nline", "line break"},
        {"etc/\x7f", "control character"},
        {"/etc/passwd", "not a relative path"},
        {"etc/", "not a relative path"},
        {"etc//passwd", "not a relative path"},
        {"etc/./passwd", "not a relative path"},
        {"../etc/passwd", "not a relative path"},
        {"etc/..", "not a relative path"},
        {"", "not a relative path"},
    };
    for (const auto& c : bad) {
        std::string message = refusal(checkEntryName, c.name);
        EXPECT_NE(message.find(c.message), std::string::npos) << printable(c.name) << ": " << message;
    }
}

TEST(Names, PrintableEscapesControlCharactersAndBackslashes)
{
    EXPECT_EQ(printable("plain/name.txt"), "plain/name.txt");
    // Newline and tab have short forms, and other control characters become three octal digits:
    // 0x7f is 127, octal 177. The backslash is doubled so that an escape cannot be confused with a
    // name that really contains a backslash.
    EXPECT_EQ(printable("a\nb\tc\\d\x01\x7f"), "a\\nb\\tc\\\\d\\001\\177");
    EXPECT_EQ(printable("caf\xc3\xa9"), "caf\xc3\xa9");   // UTF-8 stays readable
}

}  // namespace
