// The program entry, the Error text, and an Error raised in a button
// handler carried across the platform's dispatch to the entry's handler.
#include "entry.h"
#include "fake_system_error.h"
#include "fake_window.h"
#include "framework/error.h"
#include "framework/pending_exception.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One message box as the entry asked for it. The defaulted comparison lets a test match the whole
// list of boxes at once, so an extra or missing box fails as well as a wrong text.
struct Box {
    std::string text, caption;
    unsigned style;
    bool operator==(const Box &) const = default;
};

// Stands in for the system under floppywriterMain: a test sets what createMutex answers and what
// the wizard does, then reads back the names, boxes, lines and runs recorded here.
class FakeEntry : public EntrySystem {
public:
    Mutex mutex = MutexCreated;
    std::function<void()> wizard = [] {};
    std::vector<std::string> mutexNames, lines;
    std::vector<Box> boxes;
    int runs = 0;

    Mutex createMutex(const char *name) override { return mutexNames.push_back(name), mutex; }
    void messageBox(const char *text, const char *caption, unsigned style) override
    {
        boxes.push_back({text, caption, style});
    }
    void printLine(const char *line) override { lines.push_back(line); }
    // Counted before the call, so a wizard that throws still shows as run.
    void runWizard() override { ++runs, wizard(); }
};

// The system's message brings its own line break, so the code lands on a second line. With an
// empty message the code follows the prefix directly, with no blank line between.
TEST(Error, CarriesTheSystemMessageAndTheCode)
{
    fake_system::lastError = 1814;
    fake_system::message = "The specified resource name cannot be found in the image file.\r\n";
    EXPECT_STREQ(Error("CreateDialog").what(),
                 "CreateDialog: The specified resource name cannot be found in the image file.\r\nError code: 1814");
    fake_system::message = "";
    EXPECT_STREQ(Error("GetDlgItem (130)").what(), "GetDlgItem (130): Error code: 1814");
    // An exception may be copied on its way to a handler, so the copy must carry the full text.
    Error copy = Error("LockResource()");
    EXPECT_STREQ(copy.what(), "LockResource(): Error code: 1814");
}

TEST(Entry, RunsTheWizardUnderANamedMutex)
{
    FakeEntry entry;
    EXPECT_EQ(floppywriterMain(entry), 0);
    EXPECT_EQ(entry.mutexNames, std::vector<std::string>{"SingleZADUREZIZInstanceMutex"});
    EXPECT_EQ(entry.runs, 1);
    EXPECT_TRUE(entry.boxes.empty());
    EXPECT_TRUE(entry.lines.empty());
}

TEST(Entry, SecondCopyShowsItsBoxAndLeaves)
{
    FakeEntry entry;
    entry.mutex = EntrySystem::MutexExists;
    EXPECT_EQ(floppywriterMain(entry), 0);
    EXPECT_EQ(entry.runs, 0);
    EXPECT_EQ(entry.boxes, (std::vector<Box>{{alreadyRunningText, "Error", 0}}));
}

// Each way to fail must end in one printed line and one box, with exit code 0 all the same. The
// thrown 42 has no what() to show, so it gets fixed texts, and its line and box differ by more
// than the "Exc: " prefix.
TEST(Entry, FailuresEndInTheExceptionBox)
{
    fake_system::lastError = 5;
    fake_system::message = "Access denied.\r\n";
    struct Case {
        EntrySystem::Mutex mutex;
        std::function<void()> wizard;
        std::string line, text;
    } cases[] = {
        {EntrySystem::MutexFailed, [] {}, "Exc: CreateMutex() failed: Access denied.\r\nError code: 5",
         "CreateMutex() failed: Access denied.\r\nError code: 5"},
        {EntrySystem::MutexCreated, [] { throw Error("CreateDialog"); },
         "Exc: CreateDialog: Access denied.\r\nError code: 5", "CreateDialog: Access denied.\r\nError code: 5"},
        {EntrySystem::MutexCreated, [] { throw std::bad_alloc(); }, "Exc: std::bad_alloc", "std::bad_alloc"},
        {EntrySystem::MutexCreated, [] { throw 42; }, "Unknown exc", "Unknown exception in main thread"},
    };
    for (auto &c : cases) {
        FakeEntry entry;
        entry.mutex = c.mutex;
        entry.wizard = c.wizard;
        EXPECT_EQ(floppywriterMain(entry), 0);
        EXPECT_EQ(entry.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(entry.boxes, (std::vector<Box>{{c.text, "Exception", 0x10}}));
    }
}

// The platform calls the dialog procedure from frames that are not ours:
// nothing may unwind through them.
using DialogProc = int (*)(void *dialog, unsigned long command);
// Being noexcept, it ends the test program through std::terminate if an exception leaves the
// procedure, so a leak cannot pass unnoticed.
extern "C" int platformDispatch(DialogProc procedure, void *dialog, unsigned long command) noexcept
{
    return procedure(dialog, command);
}

// At namespace scope because dialogProcedure is a plain function pointer and can capture nothing.
// The guard there fills it and raise() in the test empties it.
PendingException pending;

// Gives 1 when the command returns normally. When it throws, guard keeps the exception in pending
// and gives the fallback 0.
int dialogProcedure(void *dialog, unsigned long command) noexcept
{
    auto *wizard = static_cast<Wizard *>(dialog);
    return pending.guard([&] { return wizard->command(command), 1; }, 0);
}

TEST(Entry, ErrorInAButtonHandlerReachesTheEntryAcrossDispatch)
{
    fake_system::lastError = 1813;
    fake_system::message = "The specified resource type cannot be found in the image file.\r\n";
    FakeEntry entry;
    FakeWindow window;
    // Without text 161 the window's text() throws an Error with the wizard's own prefix, from
    // inside the button handler.
    window.textResources.erase(161);
    // Neither of the procedure's two results, so the 0 expected below proves that the dispatch
    // returned normally before the error was raised again.
    int result = -1;
    bool passedOn = false;
    entry.wizard = [&] {
        Wizard wizard(window);
        wizard.start();
        result = platformDispatch(dialogProcedure, &wizard, control::middleButton);  // "Yes"
        pending.raise();  // as the message loop does after each dispatch
        passedOn = true;
    };
    EXPECT_EQ(floppywriterMain(entry), 0);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(passedOn);
    const std::string text =
        "FindResource() TEXT_INSTRUCTIONS: The specified resource type cannot be found in the image file.\r\n"
        "Error code: 1813";
    EXPECT_EQ(entry.boxes, (std::vector<Box>{{text, "Exception", 0x10}}));
    EXPECT_EQ(entry.lines, std::vector<std::string>{"Exc: " + text});
    // Outside floppywriterMain nothing here would catch a second throw, so it would fail the test.
    pending.raise();  // raised once, then forgotten
}

}  // namespace
