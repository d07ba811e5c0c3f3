/*
 * Runs the floppy-writing dialog as a state machine. Button clicks arrive through command, and the
 * handlers choose the next screen from state_; the show methods set the state together with the
 * texts, pictures and buttons that go with it. While state_ is Copying, idle calls copyStep, which
 * opens the drive on its first turn and then handles one track per turn, so clicks are still
 * served in between. disk_ counts from 0 and selects the image that showInsertDisk stores in
 * image_, which must be set before copying starts.
 */
#include "wizard.h"

#include "framework/error.h"
#include "framework/system_error.h"

#include <cstdio>
#include <cstring>
#include <string>

void Wizard::start()
{
    state_ = Agreement;
    disk_ = 0;
    device_.reset();
    window_.sendItemText(control::message, "Do you agree with terms mentioned above?");
    showButtons(nullptr, "Yes", "No");
    window_.sendItemText(control::longText, checkedText(resource::eula, "FindResource() TEXT_EULA"));
    // Each track counts twice, once when written and once when verified.
    window_.setProgressRange(steps);
}

void Wizard::command(unsigned long wParam)
{
    // The high word carries the notification code and the low word the control id: 0x0000007F is a
    // click on control 127, the left button.
    if ((wParam >> 16 & 0xFFFF) != 0)  // a notification other than a click
        return;
    switch (wParam & 0xFFFF) {
    case control::leftButton: onLeftButton(); break;
    case control::middleButton: onMiddleButton(); break;
    case control::rightButton: onRightButton(); break;
    default: break;  // Esc (2) and every other command
    }
}

bool Wizard::idle()
{
    if (state_ != Copying)
        return false;
    copyStep();
    return true;
}

void Wizard::onLeftButton()
{
    if (state_ != InsertDisk)
        return;
    ++disk_;
    showInsertDisk();
}

void Wizard::onMiddleButton()
{
    switch (state_) {
    case Agreement: showInstructions(); break;
    case Instructions: showInsertDisk(); break;
    case InsertDisk: startCopying(); break;
    // A failure leaves disk_ unchanged, so Continue offers the same floppy again.
    case Failed: showInsertDisk(); break;
    default: break;
    }
}

void Wizard::onRightButton()
{
    // The button reads Cancel only while copying; on the other screens it is No or Exit and ends
    // the program.
    if (state_ != Copying) {
        window_.quit();
        return;
    }
    device_.reset();  // the floppy is left partly written
    showInsertDisk();
}

void Wizard::copyStep()
{
    // A null device_ marks the first turn of a copy. That turn only opens the drive and resets the
    // counters, so a retried floppy starts again at track 0.
    if (!device_) {
        device_ = window_.openFloppy(image_);
        if (!device_->isOpen()) {
            // Kept in a local string because showError destroys the device before it formats the
            // text.
            std::string failure = device_->errorText();
            showError(failure.c_str());
            return;
        }
        window_.setProgressPos(0);
        step_ = 0;
        return;
    }
    // With 160 tracks, step 159 writes the last track, step 160 verifies track 0 and step 319
    // verifies track 159.
    bool ok = step_ < tracks ? device_->writeTrack(step_) : device_->verifyTrack(step_ - tracks);
    if (!ok) {
        std::string failure = device_->errorText();
        showError(failure.c_str());
        return;
    }
    ++step_;
    window_.stepProgress(1);
    if (step_ == tracks)
        announce("Verifying disk #%d...");
    if (step_ == steps) {
        // The drive is released before the next floppy is asked for.
        device_.reset();
        ++disk_;
        showInsertDisk();
        window_.notify();
    }
}

void Wizard::showInstructions()
{
    state_ = Instructions;
    window_.showItem(control::longText, true);
    window_.showItem(control::picture, false);
    window_.sendItemText(control::message, "");
    window_.sendItemText(control::longText,
                         checkedText(resource::instructions, "FindResource() TEXT_INSTRUCTIONS"));
    showButtons(nullptr, "Continue", "Exit");
}

void Wizard::showInsertDisk()
{
    state_ = InsertDisk;
    window_.showItem(control::longText, false);
    window_.showItem(control::picture, true);
    window_.setPicture(resource::logo);
    // The set ends at the first missing image; ids are 16-bit.
    image_ = checkedImage((resource::firstImage + disk_) & 0xFFFF);
    // Null means that the set is finished: with three images, ids 200 to 202, disk_ 3 looks for
    // 203 and finds nothing.
    if (!image_) {
        showComplete();
        return;
    }
    announce("Insert disk #%d in drive A:");
    window_.setProgressPos(0);
    showButtons("Skip Floppy", "Start", "Exit");
}

void Wizard::startCopying()
{
    state_ = Copying;
    // The slides repeat after eight disks: disk_ 0 shows bitmap 151, disk_ 7 shows 158 and disk_ 8
    // shows 151 again.
    window_.setPicture(resource::firstSlide + disk_ % resource::slides);
    announce("Copying disk #%d...");
    showButtons(nullptr, nullptr, "Cancel");
}

void Wizard::showError(const char *text)
{
    state_ = Failed;
    window_.setProgressPos(0);
    device_.reset();
    char line[128];
    std::snprintf(line, sizeof line, "Error: %s", text);
    window_.sendItemText(control::message, line);
    window_.setTitle(line);
    showButtons(nullptr, "Continue", "Exit");
    window_.notify();
}

void Wizard::showComplete()
{
    state_ = Complete;
    window_.setPicture(resource::logo);
    const char *done = "TR Voravo Vidid: process complete";
    window_.sendItemText(control::message, done);
    window_.setTitle(done);
    showButtons(nullptr, nullptr, "Exit");
}

// A null label hides the button.
void Wizard::showButtons(const char *left, const char *middle, const char *right)
{
    const int ids[] = {control::leftButton, control::middleButton, control::rightButton};
    const char *labels[] = {left, middle, right};
    for (int i = 0; i < 3; ++i) {
        // A hidden button keeps its old label, so a label must be given whenever the button is
        // shown again.
        if (labels[i])
            window_.setItemText(ids[i], labels[i]);
        window_.showItem(ids[i], labels[i] != nullptr);
    }
}

void Wizard::announce(const char *format)
{
    char line[64];
    // format must contain exactly one %d; the number shown is one higher than disk_.
    std::snprintf(line, sizeof line, format, disk_ + 1);
    window_.sendItemText(control::message, line);
    window_.setTitle(line);
}

namespace {

// A resource that the program finds unfit: the system's explanation that
// follows the text is that of ERROR_INVALID_DATA.
[[noreturn]] void badResource(const char *text)
{
    setSystemLastError(13);
    throw Error(text);
}

}  // namespace

const char *Wizard::checkedText(unsigned id, const char *findFailure)
{
    ResourceBytes text = window_.text(id, findFailure);
    // The window calls receive only a pointer, so a text without a NUL inside its size would be
    // read past its end.
    if (!std::memchr(text.bytes, '\0', text.size)) {
        char failure[64];
        std::snprintf(failure, sizeof failure, "Text resource %u does not end in a NUL", id);
        badResource(failure);
    }
    return reinterpret_cast<const char *>(text.bytes);
}

const std::uint8_t *Wizard::checkedImage(unsigned id)
{
    ResourceBytes image = window_.image(id);
    // Null bytes pass through as "no such image"; an image that exists but has the wrong size
    // raises an error instead of ending the set early.
    if (image.bytes && image.size != FloppyDevice::imageSize) {
        char failure[96];
        std::snprintf(failure, sizeof failure, "Floppy image %u holds %lu bytes, not %u", id,
                      static_cast<unsigned long>(image.size), FloppyDevice::imageSize);
        badResource(failure);
    }
    return image.bytes;
}
