/*
 * Connects the wizard to a real dialog. The constructor creates, fills, centres and shows the
 * window; run then pumps messages and gives empty-queue time to Wizard::idle, while handleMessage
 * passes clicks and closing to the wizard. The wizard's calls come back through the WizardWindow
 * overrides, which reach the controls, the resources and the drive.
 */
#include "zadureziz.h"

#include "framework/error.h"
#include "win32_drive.h"

#include <commctrl.h>

namespace {

// The loop polls instead of blocking, so this pause keeps an inactive wizard from using a whole
// processor.
constexpr DWORD idleSleepMs = 20;

Win32Drive drive;

// The locked bytes of RCDATA id and their size; null when there is none.
ResourceBytes lockedResource(unsigned id, const char *findFailure)
{
    HRSRC found = FindResourceA(programInstance(), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!found) {
        if (findFailure)
            throw Error(findFailure);
        return {nullptr, 0};
    }
    HGLOBAL loaded = LoadResource(programInstance(), found);
    if (!loaded)
        throw Error("LoadResource()");
    const void *bytes = LockResource(loaded);
    if (!bytes)
        throw Error("LockResource()");
    // Resource memory belongs to the loaded module and is not freed here, so the wizard can keep
    // the pointer in image_ across many turns.
    return {static_cast<const std::uint8_t *>(bytes), SizeofResource(programInstance(), found)};
}

}  // namespace

ZaduReziz::ZaduReziz()
{
    // window_ is set when WM_INITDIALOG arrives, so creation must precede every call below that
    // uses it.
    create(resource::dialog, false, nullptr);
    SetClassLongPtrA(window_, GCLP_HICON,
                     reinterpret_cast<LONG_PTR>(LoadIconA(programInstance(), MAKEINTRESOURCEA(resource::icon))));
    wizard_.start();
    // Centred on the primary screen.
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    RECT r;
    GetWindowRect(window_, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // On a 1024 by 768 screen, a 400 by 300 window is placed at 312, 234.
    MoveWindow(window_, cx / 2 - w / 2, cy / 2 - h / 2, w, h, FALSE);
    show(SW_SHOW);
}

// The drive is released before the window goes.
ZaduReziz::~ZaduReziz() = default;

BOOL ZaduReziz::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        window_ = window;
        return FALSE;
    case WM_CLOSE:
        wizard_.close();
        return TRUE;
    case WM_COMMAND:
        wizard_.command(wParam);
        return TRUE;
    default:
        return FALSE;
    }
}

int ZaduReziz::run()
{
    MSG message;
    for (;;) {
        // Messages come first, and a copy step runs only on an empty queue; Cancel therefore takes
        // effect between tracks.
        while (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!wizard_.idle())
                Sleep(idleSleepMs);
            raisePending();
        }
        if (isDialogMessage(&message)) {
            raisePending();
            continue;
        }
        // Unlike GetMessage, PeekMessage does not signal WM_QUIT through its result, so it is
        // tested here.
        if (message.message == WM_QUIT)
            return static_cast<int>(message.wParam);
        TranslateMessage(&message);
        DispatchMessageA(&message);
        raisePending();
    }
}

void ZaduReziz::setPicture(int bitmapId)
{
    // With LR_SHARED the system owns the bitmap, which must not be deleted here.
    setItemImage(control::picture, IMAGE_BITMAP,
                 LoadImageA(programInstance(), MAKEINTRESOURCEA(bitmapId), IMAGE_BITMAP, 0, 0, LR_SHARED));
}

void ZaduReziz::setProgressRange(unsigned maximum)
{
    Dialog::setProgressRange(control::progress, static_cast<unsigned short>(maximum));
}

void ZaduReziz::setProgressPos(unsigned position)
{
    Dialog::setProgressPos(control::progress, static_cast<int>(position));
}

void ZaduReziz::stepProgress(int delta)
{
    Dialog::stepProgress(control::progress, delta);
}

void ZaduReziz::notify()
{
    FlashWindow(window_, TRUE);
    MessageBeep(0xFFFFFFFF);
}

ResourceBytes ZaduReziz::text(unsigned id, const char *findFailure)
{
    return lockedResource(id, findFailure);
}

ResourceBytes ZaduReziz::image(unsigned id)
{
    // The null text turns a missing resource into null bytes, which the wizard takes as the end of
    // the set.
    return lockedResource(id, nullptr);
}

std::unique_ptr<FloppyDevice> ZaduReziz::openFloppy(const std::uint8_t *image)
{
    return std::make_unique<FloppyDevice>(drive, image);
}
