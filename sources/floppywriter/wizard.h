// The floppy writer's wizard: the licence agreement, the instructions,
// then for each floppy of the set an insert-disk screen and a copying
// screen that writes and then verifies 160 tracks, one per idle turn;
// a completion screen, and an error screen entered from copying.
#pragma once

#include "wizard_window.h"

#include <cstdint>
#include <memory>

namespace control {
constexpr int picture = 123;
constexpr int longText = 124;
constexpr int message = 125;
constexpr int progress = 126;
constexpr int leftButton = 127;
constexpr int middleButton = 128;
constexpr int rightButton = 129;
}  // namespace control

namespace resource {
constexpr int icon = 101;
constexpr int dialog = 121;
constexpr int logo = 150;
constexpr int firstSlide = 151;
constexpr int slides = 8;
constexpr unsigned eula = 160;
constexpr unsigned instructions = 161;
constexpr unsigned firstImage = 200;
}  // namespace resource

class Wizard {
public:
    enum State { Agreement, Instructions, InsertDisk, Copying, Failed, Complete };
    static constexpr unsigned tracks = FloppyDevice::tracks;
    static constexpr unsigned steps = 2 * tracks;

    explicit Wizard(WizardWindow &window) : window_(window) {}

    // Fills the window for the agreement screen (before it is shown).
    void start();
    // WM_COMMAND: only clicks (notification 0) of the three buttons count.
    void command(unsigned long wParam);
    void close() { window_.quit(); }
    // One empty-queue turn of the message loop: one copy step while
    // copying. False when there is nothing to do (the loop then sleeps).
    bool idle();

    void onLeftButton();
    void onMiddleButton();
    void onRightButton();
    void copyStep();

    State state() const { return state_; }
    int disk() const { return disk_; }
    unsigned step() const { return step_; }
    bool driveOpen() const { return device_ != nullptr; }

private:
    void showInstructions();
    void showInsertDisk();
    void startCopying();
    void showError(const char *text);
    void showComplete();
    void showButtons(const char *left, const char *middle, const char *right);
    void announce(const char *format);  // into the message line and the title bar
    // The program's own resources are still checked before they are used:
    // a text must end within its resource, an image must fill a floppy.
    const char *checkedText(unsigned id, const char *findFailure);
    const std::uint8_t *checkedImage(unsigned id);

    WizardWindow &window_;
    State state_ = Agreement;
    int disk_ = 0;
    unsigned step_ = 0;
    const std::uint8_t *image_ = nullptr;
    std::unique_ptr<FloppyDevice> device_;  // only while copying
};
