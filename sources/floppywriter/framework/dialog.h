// A window made from a dialog template, with one-line operations on its
// controls by id. Every dialog shares one dialog procedure that hands the
// messages, from WM_INITDIALOG on, to the object's handleMessage.
#pragma once

#include "pending_exception.h"
#include "window.h"

class Dialog : public Window {
public:
    // No window yet: the derived dialog calls create from its own
    // constructor, once its handleMessage is in place, so that its answer
    // to WM_INITDIALOG (the initial focus among others) is the one given.
    Dialog() = default;
    ~Dialog() override;
    // TRUE when the message was handled.
    virtual BOOL handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    void create(int templateId, bool modal, HWND parent);
    HWND item(int id) const;  // raises Error for an id the dialog lacks
    bool isDialogMessage(MSG *message);

    void setItemText(int id, const char *text);
    void sendItemText(int id, const char *text, WPARAM wParam = 0);
    void showItem(int id, bool visible);
    void setItemImage(int id, WPARAM imageType, HANDLE image);
    void setProgressRange(int id, unsigned short maximum);
    void setProgressPos(int id, int position);
    void stepProgress(int id, int delta);

    // Raises what a handler raised during the last dispatch.
    static void raisePending() { pending_.raise(); }

private:
    static INT_PTR CALLBACK routeDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static PendingException pending_;
};
