/*
 * Destroys the window along with its object and forwards simple operations to it.
 */
#include "window.h"

HINSTANCE programInstance()
{
    return GetModuleHandleA(nullptr);
}

Window::~Window()
{
    // A derived destructor that has destroyed the window itself must have cleared window_.
    if (window_)
        DestroyWindow(window_);
}

LRESULT Window::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

void Window::setText(const char *text)
{
    SetWindowTextA(window_, text);
}

void Window::show(int command)
{
    ShowWindow(window_, command);
}
