// The one window of the program: the wizard's dialog. It forwards the
// wizard's calls to the system and runs the message loop, in which the
// wizard copies one track whenever the queue is empty.
#pragma once

#include "framework/dialog.h"
#include "wizard.h"

class ZaduReziz : public Dialog, private WizardWindow {
public:
    ZaduReziz();
    ~ZaduReziz() override;
    BOOL handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    // The message loop; the exit value carried by WM_QUIT.
    int run();

private:
    void showItem(int id, bool visible) override { Dialog::showItem(id, visible); }
    void setItemText(int id, const char *text) override { Dialog::setItemText(id, text); }
    void sendItemText(int id, const char *text) override { Dialog::sendItemText(id, text); }
    void setTitle(const char *text) override { setText(text); }
    void setPicture(int bitmapId) override;
    void setProgressRange(unsigned maximum) override;
    void setProgressPos(unsigned position) override;
    void stepProgress(int delta) override;
    void notify() override;
    void quit() override { PostQuitMessage(0); }
    ResourceBytes text(unsigned id, const char *findFailure) override;
    ResourceBytes image(unsigned id) override;
    std::unique_ptr<FloppyDevice> openFloppy(const std::uint8_t *image) override;

    Wizard wizard_{*this};
};
