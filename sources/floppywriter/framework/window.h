// A window object owns its window: destroying the object destroys the
// window. The window finds its object again through its user data.
#pragma once

#include <windows.h>

// The module whose resources the program uses.
HINSTANCE programInstance();

class Window {
public:
    Window() = default;
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;
    virtual ~Window();
    virtual LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle() const { return window_; }
    void setText(const char *text);  // the title bar of a top-level window
    void show(int command);

protected:
    HWND window_ = nullptr;
};
