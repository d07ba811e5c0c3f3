// The wizard's decisions through its window: screens, transitions, skip,
// cancel, failures and retries, one track per idle turn, the progress.
#include "fake_system_error.h"
#include "fake_window.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Drives a Wizard against a FakeWindow that records texts, buttons, pictures, events and drive
// traffic, then compares the record with what each screen should show. Button presses go in
// through command() and copying advances only through idle(), so a test decides exactly how many
// tracks have been handled. The wizard has to be started before its first command; the fixture
// does that in its constructor, while tests that need a different or altered window build their
// own pair. Writes, reads, closes and notifications add up over a window's life, so expected
// counts include earlier attempts unless a test clears them.
constexpr unsigned long left = control::leftButton, middle = control::middleButton,
                        right = control::rightButton;

// The constructor body runs after both members exist, so each test begins on the agreement screen.
// The default of seven floppies is what the disk numbers and skip counts below rely on.
class WizardTest : public testing::Test {
protected:
    explicit WizardTest(unsigned floppies = 7) : window(floppies) { wizard.start(); }

    void press(const std::vector<unsigned long> &ids)
    {
        for (auto id : ids)
            wizard.command(id);
    }
    // Empty-queue turns until the wizard leaves the copying screen.
    unsigned copyUntilDone()
    {
        // Counts the turns for which idle() returned true. A good floppy gives 321: one to open
        // the drive, 160 writes and 160 reads. The turn that leaves the copying screen still
        // returns true, so it is counted too.
        unsigned turns = 0;
        while (wizard.idle())
            if (++turns > 1000)
                ADD_FAILURE() << "copying does not end";
        return turns;
    }
    // ASSERT_TRUE leaves only this helper, not the calling test, and requires a function returning
    // void. The first turn after Start opens the drive, so n turns handle n - 1 tracks.
    void turns(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            ASSERT_TRUE(wizard.idle());
    }

    // The wizard keeps using this window, so the window is declared first: it is built before the
    // wizard and destroyed after it.
    FakeWindow window;
    Wizard wizard{window};
};

// One row of the screen table: the presses that lead to a screen and everything the window should
// then show. The strings left, middle and right are expected captions; inside the struct they hide
// the button ids of the same names.
struct Screen {
    std::vector<unsigned long> presses;  // after the agreement screen
    Wizard::State state;
    std::string message, title, left, middle, right;
    int picture;  // 0: the long text area shows instead
};

// googletest prints the parameter with this when a case fails. It must stay in the same namespace
// as Screen to be found.
std::ostream &operator<<(std::ostream &out, const Screen &s)
{
    return out << s.presses.size() << " presses: " << s.message;
}

class Screens : public WizardTest, public testing::WithParamInterface<Screen> {};

// The second string is what the fake window reports as the caption of a button that is not shown,
// so one comparison checks both visibility and text.
const std::string caption = "Tarvolin Voravo Vidid v1.1", hidden = "(hidden)";

// Each left press on an insert screen moves one floppy on. Three skips lead from disk #1 to #4,
// whose copying picture is 150 + 4 = 154; seven skips use up the set and reach the complete
// screen.
INSTANTIATE_TEST_SUITE_P(
    Wizard, Screens,
    testing::Values(
        Screen{{}, Wizard::Agreement, "Do you agree with terms mentioned above?", caption, hidden, "Yes", "No", 0},
        Screen{{middle}, Wizard::Instructions, "", caption, hidden, "Continue", "Exit", 0},
        Screen{{middle, middle}, Wizard::InsertDisk, "Insert disk #1 in drive A:", "Insert disk #1 in drive A:",
               "Skip Floppy", "Start", "Exit", 150},
        Screen{{middle, middle, middle}, Wizard::Copying, "Copying disk #1...", "Copying disk #1...", hidden,
               hidden, "Cancel", 151},
        Screen{{middle, middle, left}, Wizard::InsertDisk, "Insert disk #2 in drive A:",
               "Insert disk #2 in drive A:", "Skip Floppy", "Start", "Exit", 150},
        Screen{{middle, middle, left, left, left, middle}, Wizard::Copying, "Copying disk #4...",
               "Copying disk #4...", hidden, hidden, "Cancel", 154},
        Screen{{middle, middle, left, left, left, left, left, left, left}, Wizard::Complete,
               "TR Voravo Vidid: process complete", "TR Voravo Vidid: process complete", hidden, hidden, "Exit",
               150}));

TEST_P(Screens, ShowsItsControls)
{
    const Screen &s = GetParam();
    press(s.presses);
    EXPECT_EQ(wizard.state(), s.state);
    EXPECT_EQ(window.message(), s.message);
    EXPECT_EQ(window.title, s.title);
    EXPECT_EQ(window.button(control::leftButton), s.left);
    EXPECT_EQ(window.button(control::middleButton), s.middle);
    EXPECT_EQ(window.button(control::rightButton), s.right);
    EXPECT_EQ(window.visible[control::picture], s.picture != 0);
    EXPECT_EQ(window.visible[control::longText], s.picture == 0);
    if (s.picture) {
        EXPECT_EQ(window.picture, s.picture);
    }
    // The range is 160 writes plus 160 verifying reads for one floppy, and it is already set on
    // screens that show no copying.
    EXPECT_EQ(window.progressMax, 320u);
    EXPECT_EQ(window.progress, 0u);
    EXPECT_EQ(window.quits, 0);
    // This holds for the copying rows too, because Start only changes the screen and the drive is
    // opened by the first idle turn.
    EXPECT_FALSE(wizard.driveOpen());
}

TEST_F(WizardTest, LongTextShowsTheAgreementThenTheInstructions)
{
    EXPECT_EQ(window.texts[control::longText], "licence\r\n");
    press({middle});
    EXPECT_EQ(window.texts[control::longText], "instructions\r\n");
}

TEST_F(WizardTest, ExitQuitsOnEveryScreenButCopying)
{
    // Copying is left out because its right button cancels instead of quitting. Each case gets a
    // new window, so a quit count of 1 belongs to that case alone.
    struct Case {
        std::vector<unsigned long> presses;
        Wizard::State state;
    };
    const Case cases[] = {{{}, Wizard::Agreement},
                          {{middle}, Wizard::Instructions},
                          {{middle, middle}, Wizard::InsertDisk},
                          {{middle, middle, left, left, left, left, left, left, left}, Wizard::Complete}};
    for (const Case &c : cases) {
        FakeWindow w;
        Wizard wz(w);
        wz.start();
        for (auto id : c.presses)
            wz.command(id);
        ASSERT_EQ(wz.state(), c.state);
        wz.command(right);
        EXPECT_EQ(w.quits, 1) << c.state;
    }
}

TEST_F(WizardTest, SkippingEveryFloppyCompletesWithoutDriveOrBeep)
{
    press({middle, middle});
    for (int i = 0; i < 7; ++i) {
        // Checked before every skip, so a set that ends too early fails here and not only at the
        // final state.
        EXPECT_EQ(wizard.state(), Wizard::InsertDisk);
        press({left});
    }
    EXPECT_EQ(wizard.state(), Wizard::Complete);
    EXPECT_TRUE(window.drive.opened.empty());
    EXPECT_EQ(window.notifications, 0);
    // The set ended at the first missing image, id 207.
    EXPECT_EQ(std::count(window.events.begin(), window.events.end(), "resource 207"), 1);
    // Images are numbered from 200, so seven floppies use 200 to 206. The lookup that fails at 207
    // must be the last; going on to 208 would mean the set does not end at the first gap.
    EXPECT_EQ(std::count(window.events.begin(), window.events.end(), "resource 208"), 0);
}

TEST_F(WizardTest, EachIdleTurnCopiesOneTrackAndTheProgressRunsTo320)
{
    press({middle, middle, middle});
    EXPECT_TRUE(window.drive.opened.empty());  // Start opens nothing yet
    ASSERT_TRUE(wizard.idle());
    EXPECT_EQ(window.drive.opened.size(), 1u);
    EXPECT_TRUE(window.drive.writes.empty());  // the first track goes on the next turn
    for (unsigned turn = 1; turn <= 320; ++turn) {
        ASSERT_TRUE(wizard.idle());
        // Writes stop growing at 160 and the remaining turns are reads. At turn 161, done is 160
        // and one read is expected.
        unsigned done = std::min(turn, 160u);
        ASSERT_EQ(window.drive.writes.size(), done);
        ASSERT_EQ(window.drive.reads.size(), turn - done);
        // Turn 320 is excluded because the last read also brings up the next insert screen, which
        // has already reset the progress and the message. The message turns to verifying at turn
        // 160, with the last write, one turn before the first read.
        if (turn < 320) {
            ASSERT_EQ(window.progress, turn);
            ASSERT_EQ(window.message(), turn < 160 ? "Copying disk #1..." : "Verifying disk #1...") << turn;
            ASSERT_EQ(window.title, window.message());
        }
    }
    EXPECT_TRUE(window.drive.disk == window.images[0]);
    EXPECT_EQ(wizard.state(), Wizard::InsertDisk);
    EXPECT_EQ(window.message(), "Insert disk #2 in drive A:");
    EXPECT_EQ(window.progress, 0u);
    EXPECT_EQ(window.drive.closes, 1);
    EXPECT_EQ(window.notifications, 1);
    EXPECT_EQ(window.events.back(), "notify 0");  // after the next screen is up
    EXPECT_FALSE(wizard.idle());  // nothing to do: the loop sleeps
}

TEST_F(WizardTest, WholeSetEndsOnTheCompleteScreenWithABeepBehindIt)
{
    press({middle, middle});
    for (unsigned disk = 0; disk < 7; ++disk) {
        // A new blank floppy for each disk keeps the previous image from being mistaken for a
        // fresh write. The size is 160 tracks of 9216 bytes.
        window.drive.insert(std::vector<std::uint8_t>(1474560, 0));  // a blank floppy
        // One press is enough for each disk: after a good floppy the wizard is already on the next
        // insert screen.
        press({middle});
        EXPECT_EQ(window.picture, int(151 + disk));
        EXPECT_EQ(copyUntilDone(), 321u);
        ASSERT_TRUE(window.drive.disk == window.images[disk]) << disk;
    }
    EXPECT_EQ(wizard.state(), Wizard::Complete);
    // One beep per floppy; reaching the complete screen adds none of its own.
    EXPECT_EQ(window.notifications, 7);
    EXPECT_EQ(window.events.back(), "notify 0");
    EXPECT_EQ(window.drive.closes, 7);
}

// With a single image the lookup for a second one fails at once, so the first good floppy is also
// the last.
class OneFloppy : public WizardTest {
protected:
    OneFloppy() : WizardTest(1) {}
};

TEST_F(OneFloppy, StartAndAGoodFloppyLeadStraightToComplete)
{
    press({middle, middle, middle});
    copyUntilDone();
    EXPECT_EQ(wizard.state(), Wizard::Complete);
    EXPECT_EQ(window.message(), "TR Voravo Vidid: process complete");
    EXPECT_EQ(window.notifications, 1);
}

TEST(WizardSlides, RepeatEveryEightFloppies)
{
    // Nine floppies are needed to see the pictures wrap: floppy 8 shows 158 and floppy 9 shows 151
    // again, that is 151 + (n - 1) % 8.
    FakeWindow window(9);
    Wizard wizard(window);
    wizard.start();
    wizard.command(middle), wizard.command(middle);
    for (int skip = 0; skip < 7; ++skip)
        wizard.command(left);
    wizard.command(middle);
    EXPECT_EQ(window.picture, 158);  // floppy 8
    // Skip is hidden while copying, so the test has to cancel back to the insert screen before it
    // can move on to floppy 9.
    wizard.command(right);           // Cancel
    wizard.command(left);
    wizard.command(middle);
    EXPECT_EQ(window.message(), "Copying disk #9...");
    EXPECT_EQ(window.picture, 151);
}

// Cancel while writing and while verifying: back to the same floppy with
// the progress at 0; the next Start writes again from track 0.
TEST_F(WizardTest, CancelReturnsToTheSameFloppyAndStartRewritesFromTrackZero)
{
    // 5 stops among the writes; 200 stops among the reads, after 160 writes and 40 reads.
    for (unsigned stepsDone : {5u, 200u}) {
        FakeWindow w;
        Wizard wz(w);
        wz.start();
        wz.command(middle), wz.command(middle), wz.command(middle);
        // Runs stepsDone + 1 turns, because the first only opens the drive and moves no progress.
        for (unsigned i = 0; i <= stepsDone; ++i)
            wz.idle();
        ASSERT_EQ(w.progress, stepsDone);
        wz.command(right);
        EXPECT_EQ(wz.state(), Wizard::InsertDisk);
        EXPECT_EQ(w.message(), "Insert disk #1 in drive A:");
        EXPECT_EQ(w.progress, 0u);
        EXPECT_FALSE(wz.driveOpen());
        EXPECT_EQ(w.drive.closes, 1);
        EXPECT_EQ(w.notifications, 0);
        // Drops the first attempt's writes so that the comparison below sees only the second. The
        // list of opens is not cleared, which is why it reaches 2.
        w.drive.writes.clear();
        wz.command(middle);
        // The first turn reopens the drive and the second writes one track, which must be track 0
        // and not the one where the cancel came.
        wz.idle(), wz.idle();
        EXPECT_EQ(w.drive.opened.size(), 2u);
        EXPECT_EQ(w.drive.writes, std::vector<unsigned>{0}) << stepsDone;
    }
}

TEST_F(WizardTest, SkipAfterCancelWritesTheNextImageToTheNextFloppy)
{
    press({middle, middle, middle});
    // One turn opens the drive and 49 write, so the cancel comes in the middle of the first image.
    turns(50);
    press({right, left, middle});
    EXPECT_EQ(window.message(), "Copying disk #2...");
    // Swapping the floppy after Start still works because the drive is opened on the next idle
    // turn, not by the press.
    window.drive.insert(std::vector<std::uint8_t>(1474560, 0));
    copyUntilDone();
    EXPECT_TRUE(window.drive.disk == window.images[1]);
    EXPECT_EQ(window.message(), "Insert disk #3 in drive A:");
}

TEST_F(WizardTest, VerifyMismatchOnTheLastTrackThenContinueAndStartRewritesAll)
{
    window.drive.fault = FakeDrive::CorruptRead;
    window.drive.faultTrack = 159;
    // The fault strikes once, so the second attempt over the same track can succeed.
    window.drive.faultOnce = true;
    press({middle, middle, middle});
    EXPECT_EQ(copyUntilDone(), 321u);  // open, 160 writes, 159 good reads, the bad one
    EXPECT_EQ(wizard.state(), Wizard::Failed);
    EXPECT_EQ(window.message(), "Error: Data on floppy does not match with image data");
    EXPECT_EQ(window.title, window.message());
    EXPECT_EQ(window.button(control::leftButton), "(hidden)");
    EXPECT_EQ(window.button(control::middleButton), "Continue");
    EXPECT_EQ(window.button(control::rightButton), "Exit");
    EXPECT_EQ(window.picture, 151);  // left as it was
    EXPECT_EQ(window.progress, 0u);
    EXPECT_EQ(window.drive.closes, 1);
    EXPECT_EQ(window.notifications, 1);
    EXPECT_FALSE(wizard.idle());

    press({middle});
    EXPECT_EQ(wizard.state(), Wizard::InsertDisk);
    EXPECT_EQ(window.message(), "Insert disk #1 in drive A:");
    // Without this the 160 writes of the failed attempt would be counted with those of the new
    // one.
    window.drive.writes.clear();
    press({middle});
    copyUntilDone();
    EXPECT_EQ(window.drive.writes.size(), 160u);
    EXPECT_EQ(window.drive.writes.front(), 0u);
    EXPECT_EQ(window.message(), "Insert disk #2 in drive A:");
    // One beep for the failure and one for the good second attempt.
    EXPECT_EQ(window.notifications, 2);
}

TEST_F(WizardTest, DriveThatCannotBeOpenedFailsOnTheFirstTurn)
{
    window.drive.openFails = true;
    press({middle, middle, middle});
    // The turn that fails still returns true, since it did some work; the failure shows in the
    // state.
    ASSERT_TRUE(wizard.idle());
    EXPECT_EQ(wizard.state(), Wizard::Failed);
    EXPECT_EQ(window.message(), "Error: Could not open floppy device");
    EXPECT_EQ(window.progress, 0u);
    EXPECT_EQ(window.notifications, 1);
    EXPECT_FALSE(wizard.driveOpen());
    // The user may then skip the floppy.
    press({middle, left});
    EXPECT_EQ(window.message(), "Insert disk #2 in drive A:");
}

TEST_F(WizardTest, FailingWriteEndsTheAttemptAtThatTrack)
{
    window.drive.fault = FakeDrive::WriteFails;
    window.drive.faultTrack = 40;
    press({middle, middle, middle});
    copyUntilDone();
    EXPECT_EQ(window.message(), "Error: Writing to floppy failed");
    // Tracks count from 0, so tracks 0 to 39 are recorded and the failing write is not. No read
    // may follow, because verifying starts only after the last track is written.
    EXPECT_EQ(window.drive.writes.size(), 40u);
    EXPECT_TRUE(window.drive.reads.empty());
}

// Esc (2), other command ids and notifications other than a click do
// nothing on any screen; neither do the buttons a screen hides.
TEST_F(WizardTest, OtherCommandsDoNothing)
{
    // The upper 16 bits of a command hold the notification code, which is 0 for a click. The last
    // three values therefore name real buttons but are not clicks.
    const unsigned long ignored[] = {1,   2,   123, 126, 130, 0xFFFF, 1ul << 16 | middle, 5ul << 16 | right,
                                     0x300ul << 16 | left};
    const std::vector<unsigned long> paths[] = {{}, {middle}, {middle, middle}, {middle, middle, middle}};
    for (const auto &path : paths) {
        FakeWindow w;
        Wizard wz(w);
        wz.start();
        for (auto id : path)
            wz.command(id);
        // Comparing the whole event log catches any recorded reaction, even one that leaves the
        // screen looking the same.
        auto before = w.events;
        for (auto command : ignored)
            wz.command(command);
        EXPECT_EQ(w.events, before) << path.size();
    }
    press({middle});  // instructions: the left button is hidden and does nothing
    auto before = window.events;
    press({left});
    EXPECT_EQ(window.events, before);
}

TEST_F(WizardTest, ClosingTheWindowQuitsInEveryStateAndTheDriveClosesWithTheWizard)
{
    press({middle, middle, middle});
    turns(10);
    wizard.close();
    EXPECT_EQ(window.quits, 1);
    // close() only asks the window to quit. The drive stays open until the wizard is destroyed.
    EXPECT_TRUE(window.drive.isOpen());
    {
        FakeWindow w;
        // Held by pointer so that the wizard can be destroyed while its window is still there to
        // be asked for the number of closes.
        auto wz = std::make_unique<Wizard>(w);
        wz->start();
        wz->command(middle), wz->command(middle), wz->command(middle);
        // One turn is needed to open the drive; otherwise there would be nothing for the
        // destructor to close.
        wz->idle();
        wz->close();
        EXPECT_EQ(w.quits, 1);
        wz.reset();
        EXPECT_EQ(w.drive.closes, 1);
    }
}

TEST_F(WizardTest, MissingInstructionsRaiseError)
{
    // The fixture has already started the wizard and shown the agreement, so only the step to the
    // instructions meets the missing text.
    window.textResources.erase(161);
    try {
        press({middle});
        FAIL() << "no Error";
    } catch (const Error &e) {
        // rfind with position 0 matches only at the start of the string, so the system's own error
        // text after the prefix may vary.
        EXPECT_EQ(std::string(e.what()).rfind("FindResource() TEXT_INSTRUCTIONS: ", 0), 0u) << e.what();
    }
}

// The program's own resources are checked before they are used: a text
// that does not end within its resource is never shown, and an image that
// does not fill a floppy is never written, whether it is the first or a
// later one, shorter or longer.
struct BadResource {
    const char *what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*spoil)(FakeWindow &);
    int presses;  // middle-button presses until the resource is used
    const char *failure;
};

std::ostream &operator<<(std::ostream &out, const BadResource &b)
{
    return out << b.what;
}

// Not derived from WizardTest, whose constructor starts the wizard before a test could spoil the
// resources.
class BadResources : public testing::TestWithParam<BadResource> {};

// The number of presses shows when each resource is checked: the agreement at start, the
// instructions after one press, the first image on reaching the insert screen and the second once
// the first floppy is done. An image that is present but empty is an error, unlike a missing one,
// which ends the set.
INSTANTIATE_TEST_SUITE_P(
    Wizard, BadResources,
    testing::Values(
        BadResource{"agreement without NUL", [](FakeWindow &w) { w.textResources[160] = "licence"; }, 0,
                    "Text resource 160 does not end in a NUL: "},
        BadResource{"instructions without NUL", [](FakeWindow &w) { w.textResources[161].pop_back(); }, 1,
                    "Text resource 161 does not end in a NUL: "},
        BadResource{"first image a byte short", [](FakeWindow &w) { w.images[0].pop_back(); }, 2,
                    "Floppy image 200 holds 1474559 bytes, not 1474560: "},
        BadResource{"first image a byte long", [](FakeWindow &w) { w.images[0].push_back(0); }, 2,
                    "Floppy image 200 holds 1474561 bytes, not 1474560: "},
        BadResource{"second image empty", [](FakeWindow &w) { w.images[1].clear(); }, 3,
                    "Floppy image 201 holds 0 bytes, not 1474560: "}));

TEST_P(BadResources, RaiseErrorBeforeUse)
{
    FakeWindow window;
    GetParam().spoil(window);
    Wizard wizard(window);
    try {
        wizard.start();
        for (int i = 0; i < GetParam().presses; ++i) {
            wizard.command(128);
            // On screens that are not copying idle() returns false at once, so this loop does work
            // only after the third press.
            while (wizard.idle())  // writes and verifies the floppy that was started
                ;
        }
        FAIL() << "no Error";
    } catch (const Error &e) {
        std::string what = e.what();
        EXPECT_EQ(what.rfind(GetParam().failure, 0), 0u) << what;
        EXPECT_TRUE(what.ends_with("\nError code: 13")) << what;  // ERROR_INVALID_DATA
    }
    // The last error is shared by the whole process, so it is set again here and what this case
    // left in it does not reach later tests.
    fake_system::lastError = 1813;
    // The wizard is still alive at this point, so the drive was closed, or never opened, without
    // help from its destructor.
    EXPECT_FALSE(window.drive.isOpen());
    // Only the good floppy before it was written: never the bad one.
    EXPECT_EQ(window.drive.writes.size(), GetParam().presses == 3 ? 160u : 0u);
    EXPECT_NE(window.message().rfind("Copying", 0), 0u);
}

}  // namespace
