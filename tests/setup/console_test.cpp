#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "setup_fixture.h"
#include "signals.h"

namespace {

TEST(Console, AskYesNoTakesOnlyYAndNInEitherCase)
{
    struct Case {
        const char* keys;
        bool answer;
        const char* shown;
    } cases[] = {
        {"y", true, "Continue? [y/n]:y\n"},
        {"Y", true, "Continue? [y/n]:y\n"},
        {"n", false, "Continue? [y/n]:n\n"},
        {"N", false, "Continue? [y/n]:n\n"},
        {"\n5x y", true, "Continue? [y/n]:\a\a\a\ay\n"},
        {"qN", false, "Continue? [y/n]:\an\n"},
        {"", false, "Continue? [y/n]:n\n"},     // the end of input declines
        {"ab", false, "Continue? [y/n]:\a\an\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SetupFixture f(c.keys);
        EXPECT_EQ(f.console.askYesNo("Continue?"), c.answer);
        EXPECT_EQ(f.shown(), c.shown);
    }
}

TEST(Console, WaitForKeyRingsForOtherKeys)
{
    struct Case {
        const char* keys;
        const char* shown;
        int left;   // keys not read
    } cases[] = {
        {"\n", "", 0},
        {"ab\nc", "\a\a", 1},
        {"", "", 0},
        {"xyz", "\a\a\a", 0},   // the end of input ends the wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SetupFixture f(c.keys);
        f.console.waitForKey('\n');
        EXPECT_EQ(f.shown(), c.shown);
        char rest[8];
        EXPECT_EQ(read(f.keys.fd(), rest, sizeof rest), c.left);
    }
}

// The floppy prompts end the installation when no key can come: the wait
// tells the key from the end of input.
TEST(Console, WaitForKeyTellsTheKeyFromTheEndOfInput)
{
    struct Case {
        const char* keys;
        bool key;
    } cases[] = {{"\n", true}, {"ab\n", true}, {"", false}, {"ab", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SetupFixture f(c.keys);
        EXPECT_EQ(f.console.waitForKey('\n'), c.key);
    }
}

// Ctrl-C pressed after the question is shown but before its key is read
// ends the question at once; it is not left waiting for the next key.
TEST(Console, CtrlCBeforeTheReadEndsTheQuestionWithoutAKey)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);   // nothing typed, and the keyboard stays open
    test_support::MemoryFile screen;
    Console console(ends[0], screen.file());
    alarm(10);                  // a lost Ctrl-C would wait for ever
    interrupted = 1;
    EXPECT_THROW(console.askYesNo("Continue?"), Interrupt);
    EXPECT_THROW(console.waitForKey('\n'), Interrupt);
    alarm(0);
    interrupted = 0;
    close(ends[0]);
    close(ends[1]);
}

TEST(Console, WelcomeAndRestore)
{
    SetupFixture f;
    f.console.terminal().restoreTerminal();   // never raw: the sequence all the same
    f.console.showWelcome("CD-ROM installation");
    EXPECT_EQ(f.shown(), "\033[?25h\017"
                         "\033[?25l\033[H\033[2JWelcome to Tarvolin Router Software CD-ROM installation\n"
                         "Press Ctrl-C to abort\n");
}

} // namespace
