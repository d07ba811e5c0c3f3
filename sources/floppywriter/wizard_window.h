// What the wizard asks of its window, the program's resources and the
// drive. The Win32 dialog forwards each call to the system; tests record
// them. Nothing here decides.
#pragma once

#include "floppy_device.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The bytes of a resource as the system hands them out, with the size it
// records for them; bytes is null when there is no such resource.
struct ResourceBytes {
    const std::uint8_t *bytes;
    std::size_t size;
};

class WizardWindow {
public:
    virtual ~WizardWindow() = default;

    virtual void showItem(int id, bool visible) = 0;
    virtual void setItemText(int id, const char *text) = 0;   // button labels
    virtual void sendItemText(int id, const char *text) = 0;  // WM_SETTEXT, the message line and long text
    virtual void setTitle(const char *text) = 0;
    virtual void setPicture(int bitmapId) = 0;                // into the picture area
    virtual void setProgressRange(unsigned maximum) = 0;
    virtual void setProgressPos(unsigned position) = 0;
    virtual void stepProgress(int delta) = 0;
    virtual void notify() = 0;                                // a flash of the window and a beep
    virtual void quit() = 0;                                  // PostQuitMessage(0)

    // The text resource id; raises Error with findFailure when it is
    // missing, and when it cannot be loaded or locked.
    virtual ResourceBytes text(unsigned id, const char *findFailure) = 0;
    // The image resource id, null bytes when there is none; raises Error
    // when it is found but cannot be loaded or locked.
    virtual ResourceBytes image(unsigned id) = 0;
    // A device over image for drive A:, open or not.
    virtual std::unique_ptr<FloppyDevice> openFloppy(const std::uint8_t *image) = 0;
};
