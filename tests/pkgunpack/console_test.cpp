/*
 * Checks the exact bytes that a progress bar and a terminal restore write, by handing each an
 * in-memory file instead of the console. A bar has to draw its frame before updates show; after
 * that a redraw comes only when the filled column count grows, and finishing ends the line once.
 */
#include <string>

#include <gtest/gtest.h>

#include "progress_bar.h"
#include "terminal_state.h"
#include "test_support/memory_file.h"

namespace {

using test_support::MemoryFile;

const std::string frame70 = "[" + std::string(70, ' ') + "]";

// A redraw returns to the line start and writes the run from column one again, not just the added
// cells; \x0e and \x0f switch the character set on and off around it.
std::string filled(unsigned n)
{
    return "\r[\x0e" + std::string(n, 'a') + "\x0f";
}

TEST(ProgressBar, WritesNothingBeforeItsFrame)
{
    MemoryFile out;
    {
        ProgressBar bar(70, 110, out.file());
        bar.update(50);
        bar.update(110);
        bar.finish();
    }
    EXPECT_EQ(out.text(), "");
}

TEST(ProgressBar, FillsOnlyNewColumns)
{
    MemoryFile out;
    ProgressBar bar(70, 100, out.file());
    bar.setTotal(110);
    bar.drawFrame();
    EXPECT_EQ(out.text(), frame70);
    bar.update(0);     // 0 columns: not more than none
    bar.update(1);     // 70/110: 0 columns
    bar.update(2);     // 140/110: 1 column
    bar.update(2);     // no new column
    bar.update(100);   // 7000/110 = 63
    bar.update(50);    // going back draws nothing
    bar.update(105);   // 66
    bar.update(110);   // 70
    bar.update(500);   // capped at the width, nothing new
    bar.finish();
    bar.finish();      // the line ends once
    EXPECT_EQ(out.text(), frame70 + filled(1) + filled(63) + filled(66) + filled(70) + "\n");
}

TEST(ProgressBar, EndsItsLineWhenItGoes)
{
    MemoryFile out;
    {
        ProgressBar bar(3, 3, out.file());
        bar.drawFrame();
        bar.update(2);
    }
    // 2 * 3 / 3 gives 2 columns, and the newline comes from the destructor. The literal is split
    // after \x0e because a following a would be read as another hex digit.
    EXPECT_EQ(out.text(), "[   ]" + std::string("\r[\x0e" "aa\x0f") + "\n");
}

TEST(ProgressBar, ComputesInUnsignedIntegers)
{
    struct Case {
        unsigned width, total, value, columns;
    } cases[] = {
        {70, 110, 63, 40},   // 4410/110 = 40.09
        {70, 110, 109, 69},  // 7630/110 = 69.36
        {10, 3, 1, 3},       // 10/3 = 3.33
        {10, 3, 3, 10},
    };
    for (const Case& c : cases) {
        MemoryFile out;
        ProgressBar bar(c.width, c.total, out.file());
        bar.drawFrame();
        bar.update(c.value);
        EXPECT_EQ(bar.filled(), c.columns) << c.width << " " << c.total << " " << c.value;
    }
}

TEST(TerminalState, RestoreWithoutRawModeWritesTheSequence)
{
    MemoryFile out;
    TerminalState terminal(-1, out.file());
    terminal.restoreTerminal();
    EXPECT_EQ(out.text(), "\x1b[?25h\x0f");
    EXPECT_FALSE(terminal.raw());
}

} // namespace
