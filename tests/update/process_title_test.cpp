/*
 * Builds argument and environment strings in one buffer, lets setProcessTitle overwrite them, and
 * compares the whole area byte for byte. The title may use the strings that lie back to back from
 * argv[0] on, and one final terminator must remain. The guard behind the area shows whether a
 * write ran past its end.
 */
#include "process_title.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Argument and environment strings back to back in one buffer, as the
// kernel lays them out for a new program, with a guard after them.
class Layout {
public:
    Layout(std::initializer_list<const char *> args, std::initializer_list<const char *> env)
    {
        // Offsets rather than pointers, because appending may move the buffer. Pointers are taken
        // only after the guard is in and the buffer no longer grows.
        std::vector<std::size_t> argOffsets, envOffsets;
        for (const char *a : args) {
            argOffsets.push_back(buffer_.size());
            buffer_.append(a).push_back('\0');
        }
        for (const char *e : env) {
            envOffsets.push_back(buffer_.size());
            buffer_.append(e).push_back('\0');
        }
        used_ = buffer_.size();
        buffer_.append("GUARD");
        for (auto o : argOffsets)
            argv_.push_back(buffer_.data() + o);
        argv_.push_back(nullptr);
        for (auto o : envOffsets)
            envp_.push_back(buffer_.data() + o);
        envp_.push_back(nullptr);
    }
    void set(const char *title)
    {
        // The size minus one leaves the closing null pointer out of the argument count.
        setProcessTitle(argv_.data(), static_cast<int>(argv_.size()) - 1, envp_.data(), title);
    }
    std::string area() const { return buffer_.substr(0, used_); }
    std::string guard() const { return buffer_.substr(used_); }
    char **argv() { return argv_.data(); }

    std::string buffer_;
    std::size_t used_ = 0;

private:
    // These point into buffer_, so a copied Layout would still refer to the strings of the one it
    // was copied from.
    std::vector<char *> argv_, envp_;
};

using namespace std::string_literals;

TEST(UpdateProcessTitle, ShortTitleReplacesOnlyTheProgramName)
{
    Layout l({"/sbin/update-daemon", "-f", "1"}, {"HOME=/"});
    l.set("update (sync)");
    // The name has 19 characters and the title 13, so six bytes are cleared in front of the old
    // terminator, seven zeros in all. "\0001" is a zero byte and then the digit 1, as an octal
    // escape takes at most three digits; the s suffix keeps the embedded zeros.
    EXPECT_EQ(l.area(), "update (sync)\0\0\0\0\0\0\0-f\0001\0HOME=/\0"s);
    EXPECT_STREQ(l.argv()[0], "update (sync)");
    EXPECT_EQ(l.guard(), "GUARD");
}

TEST(UpdateProcessTitle, TitleAsLongAsTheNameFitsExactly)
{
    Layout l({"abcdefghijklm", "-d"}, {});
    l.set("update (sync)");
    EXPECT_EQ(l.area(), "update (sync)\0-d\0"s);
}

TEST(UpdateProcessTitle, LongTitleSpreadsOverArgumentsAndEnvironment)
{
    Layout l({"update", "-f", "1"}, {"A=1", "TERM=linux"});
    l.set("bdflush (daemon)");
    // The area is everything up to the last string's terminator, which stays.
    EXPECT_EQ(l.area(), "bdflush (daemon)\0\0\0\0\0\0\0\0\0\0\0"s);
    EXPECT_STREQ(l.argv()[0], "bdflush (daemon)");
    EXPECT_EQ(l.guard(), "GUARD");
}

TEST(UpdateProcessTitle, TitleLongerThanTheAreaIsCutAndStaysTerminated)
{
    Layout l({"upd", "-d"}, {"X=1"});
    l.set("update (bdflush)");
    // The area is 4+3+4 = 11 bytes, which leaves room for ten characters and the terminator.
    EXPECT_EQ(l.area(), "update (bd\0"s);
    EXPECT_EQ(l.guard(), "GUARD");
}

TEST(UpdateProcessTitle, AreaEndsAtTheFirstStringThatDoesNotFollowOn)
{
    Layout l({"up", "-f", "1"}, {"A=1"});
    // Move the last argument elsewhere: neither it nor the environment
    // after it belongs to the area any longer.
    static char elsewhere[] = "1";
    l.argv()[2] = elsewhere;
    l.set("update (sync)");
    // Only "up" and "-f" still follow on, 6 bytes, so five characters fit. The literal is split so
    // that the digit 1 is not read as part of the escape before it.
    EXPECT_EQ(l.area(), "updat\0" "1\0A=1\0"s);
    EXPECT_STREQ(elsewhere, "1");
}

TEST(UpdateProcessTitle, EnvironmentFollowsDirectlyOnTheProgramName)
{
    Layout l({"up"}, {"A=1", "B=22"});
    l.set("update (sync)");
    // 3+4+5 = 12 bytes give eleven characters and the terminator, even with no argument between
    // name and environment.
    EXPECT_EQ(l.area(), "update (syn\0"s);
}

}  // namespace
