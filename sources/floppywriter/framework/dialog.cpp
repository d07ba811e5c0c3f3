/*
 * Creates dialogs from templates and routes their messages to C++ objects. create passes this as
 * the initial parameter; routeDialogMessage stores it in the window's user data at WM_INITDIALOG
 * and finds the object there for later messages. Exceptions from handlers are held in pending_,
 * which all dialogs share, and raised once the system call has returned. The control helpers look
 * up an id through item, which throws if it is missing.
 */
#include "dialog.h"

#include "error.h"

#include <commctrl.h>
#include <cstdio>

PendingException Dialog::pending_;

// The window outlives the derived object's part: it must not reach the
// object while being destroyed.
Dialog::~Dialog()
{
    if (window_) {
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
        // Cleared so that the base destructor does not destroy the window a second time.
        window_ = nullptr;
    }
}

BOOL Dialog::handleMessage(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    // Set here because handlers may need item before the system's create call has returned.
    window_ = window;
    return TRUE;
}

void Dialog::create(int templateId, bool modal, HWND parent)
{
    LPARAM self = reinterpret_cast<LPARAM>(this);
    if (modal) {
        DialogBoxParamA(programInstance(), MAKEINTRESOURCEA(templateId), parent, routeDialogMessage, self);
        window_ = nullptr;  // the dialog has ended and its window is gone
        raisePending();
        return;
    }
    window_ = CreateDialogParamA(programInstance(), MAKEINTRESOURCEA(templateId), parent,
                                 routeDialogMessage, self);
    // Comes before the null check so that a handler's own exception wins over the generic error.
    raisePending();
    if (!window_)
        throw Error("CreateDialog");
}

INT_PTR CALLBACK Dialog::routeDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    else if (message == WM_INITDIALOG)
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
    auto *dialog = reinterpret_cast<Dialog *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Messages that arrive before WM_INITDIALOG find no object and get the default handling.
    if (!dialog)
        return FALSE;
    return pending_.guard([&] { return dialog->handleMessage(window, message, wParam, lParam); }, FALSE);
}

HWND Dialog::item(int id) const
{
    HWND control = GetDlgItem(window_, id);
    if (!control) {
        char text[32];
        std::snprintf(text, sizeof text, "GetDlgItem (%d)", id);
        throw Error(text);
    }
    return control;
}

bool Dialog::isDialogMessage(MSG *message)
{
    return IsDialogMessageA(window_, message);
}

void Dialog::setItemText(int id, const char *text)
{
    SetWindowTextA(item(id), text);
}

void Dialog::sendItemText(int id, const char *text, WPARAM wParam)
{
    SendMessageA(item(id), WM_SETTEXT, wParam, reinterpret_cast<LPARAM>(text));
}

void Dialog::showItem(int id, bool visible)
{
    ShowWindow(item(id), visible ? SW_SHOW : SW_HIDE);
}

void Dialog::setItemImage(int id, WPARAM imageType, HANDLE image)
{
    SendMessageA(item(id), STM_SETIMAGE, imageType, reinterpret_cast<LPARAM>(image));
}

void Dialog::setProgressRange(int id, unsigned short maximum)
{
    // The low word is the minimum, 0, and the high word the maximum: 160 becomes 0x00A00000.
    SendMessageA(item(id), PBM_SETRANGE, 0, static_cast<LPARAM>(maximum) << 16);
}

void Dialog::setProgressPos(int id, int position)
{
    SendMessageA(item(id), PBM_SETPOS, position, 0);
}

void Dialog::stepProgress(int id, int delta)
{
    SendMessageA(item(id), PBM_DELTAPOS, delta, 0);
}
