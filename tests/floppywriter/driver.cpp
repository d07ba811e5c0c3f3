// Drives the floppy writer's window from outside, the way a user would,
// for the tests under wine: reads one command per line on standard input
// and answers with one line on standard output.
//
//   window MS                 wait for the wizard's dialog, shown and in its
//                             message loop; "ok" or "timeout"
//   text ID                   the control's text (ID 0: the title bar), escaped
//   visible ID                1 or 0
//   progress                  position and upper end of the progress bar
//   click ID                  BM_CLICK on the control
//   wait-text ID MS TEXT      wait until the control shows TEXT; "ok" or "timeout TEXT"
//   wait-progress MS N        wait until the position is at least N
//   box CAPTION MS            wait for a message box of that caption; its text
//   box-ok CAPTION            press its OK button
//   freeze-at MS N            stop the program's thread as soon as the progress is
//                             at least N (while it copies: to take a screenshot);
//                             the position and the message line then
//   thaw                      let it go on
//   focus                     where the wizard's keyboard focus is: "none",
//                             "dialog", or a control's id and "visible"/"hidden"
//   paint                     have the dialog painted now
//   close                     WM_CLOSE to the dialog
//   gone MS                   wait until no wizard window and no instance
//                             mutex are left: the program has ended for good
// Texts are escaped: \r, \n, \\ and \xNN for bytes outside printable ASCII.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HWND dialog;
HANDLE frozen;

bool isWizard(HWND w)
{
    char cls[32];
    return GetClassNameA(w, cls, sizeof cls) && std::strcmp(cls, "#32770") == 0 && GetDlgItem(w, 126);
}

BOOL CALLBACK findWizard(HWND w, LPARAM)
{
    if (!isWizard(w))
        return TRUE;
    dialog = w;
    return FALSE;
}

// The wizard's window, once the program has shown it and is in its
// message loop: a sent message is answered only from there.
bool wizardReady()
{
    dialog = nullptr;
    EnumWindows(findWizard, 0);
    return dialog && IsWindowVisible(dialog) &&
           SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 1000, nullptr);
}

struct BoxSearch {
    const char *caption;
    HWND found;
};

BOOL CALLBACK findBox(HWND w, LPARAM p)
{
    auto *search = reinterpret_cast<BoxSearch *>(p);
    char cls[32], title[256];
    if (GetClassNameA(w, cls, sizeof cls) && std::strcmp(cls, "#32770") == 0 && !isWizard(w) &&
        GetWindowTextA(w, title, sizeof title) && std::strcmp(title, search->caption) == 0 &&
        IsWindowVisible(w)) {
        search->found = w;
        return FALSE;
    }
    return TRUE;
}

// Top-level windows of every program on this desktop, and also those of
// the virtual desktop's children.
HWND findBoxWindow(const char *caption)
{
    BoxSearch search{caption, nullptr};
    EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// WM_GETTEXT, which the system carries across processes; GetWindowText
// would give only the caption the system keeps, not an edit control's text.
std::string windowText(HWND w)
{
    auto n = SendMessageA(w, WM_GETTEXTLENGTH, 0, 0);
    std::string s(n + 1, '\0');
    s.resize(SendMessageA(w, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(s.data())));
    return s;
}

// The text of a message box: its static control with text.
BOOL CALLBACK findBoxText(HWND w, LPARAM p)
{
    char cls[32];
    auto *text = reinterpret_cast<std::string *>(p);
    if (GetClassNameA(w, cls, sizeof cls) && _stricmp(cls, "Static") == 0 && !windowText(w).empty()) {
        *text = windowText(w);
        return FALSE;
    }
    return TRUE;
}

std::string escape(const std::string &s)
{
    std::string out;
    char hex[8];
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7F)
            std::snprintf(hex, sizeof hex, "\\x%02X", c), out += hex;
        else
            out += static_cast<char>(c);
    }
    return out;
}

HWND control(int id)
{
    return id == 0 ? dialog : GetDlgItem(dialog, id);
}

template <class Done>
bool waitFor(DWORD ms, Done done)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (done())
            return true;
        if (GetTickCount() - start > ms)
            return false;
        Sleep(10);
    }
}

void answer(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main()
{
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char command[32] = "";
        int a = 0, b = 0, used = 0;
        std::sscanf(line, "%31s%n", command, &used);
        const char *rest = line + used + (line[used] == ' ');
        std::string cmd = command;
        if (cmd == "window") {
            answer(waitFor(std::atoi(rest), wizardReady) ? "ok" : "timeout");
        } else if (cmd == "text") {
            answer(escape(windowText(control(std::atoi(rest)))));
        } else if (cmd == "visible") {
            answer(IsWindowVisible(control(std::atoi(rest))) ? "1" : "0");
        } else if (cmd == "progress") {
            HWND bar = control(126);
            std::snprintf(line, sizeof line, "%d %d", (int)SendMessageA(bar, PBM_GETPOS, 0, 0),
                          (int)SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
            answer(line);
        } else if (cmd == "click") {
            SendMessageA(control(std::atoi(rest)), BM_CLICK, 0, 0);
            answer("ok");
        } else if (cmd == "wait-text") {
            int n = 0;
            std::sscanf(rest, "%d %d %n", &a, &b, &n);
            std::string want = rest + n;
            bool ok = waitFor(b, [&] { return escape(windowText(control(a))) == want; });
            answer(ok ? "ok" : "timeout " + escape(windowText(control(a))));
        } else if (cmd == "wait-progress") {
            std::sscanf(rest, "%d %d", &a, &b);
            bool ok = waitFor(a, [&] { return SendMessageA(control(126), PBM_GETPOS, 0, 0) >= b; });
            answer(ok ? "ok" : "timeout");
        } else if (cmd == "box") {
            char caption[256];
            std::sscanf(rest, "%255s %d", caption, &a);
            HWND box = nullptr;
            if (!waitFor(a, [&] { return (box = findBoxWindow(caption)) != nullptr; })) {
                answer("timeout");
                continue;
            }
            std::string text;
            EnumChildWindows(box, findBoxText, reinterpret_cast<LPARAM>(&text));
            answer(escape(text));
        } else if (cmd == "box-ok") {
            HWND box = findBoxWindow(rest);
            if (box)
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            answer(box ? "ok" : "none");
        } else if (cmd == "freeze-at") {
            // Each query is answered between two copy steps: polling without
            // a pause stops the program within a step of N.
            std::sscanf(rest, "%d %d", &a, &b);
            DWORD start = GetTickCount();
            int position = 0;
            while ((position = SendMessageA(control(126), PBM_GETPOS, 0, 0)) < b && GetTickCount() - start < DWORD(a))
                ;
            std::string message = windowText(control(125));
            frozen = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(dialog, nullptr));
            SuspendThread(frozen);
            answer(std::to_string(position) + " " + escape(message));
        } else if (cmd == "thaw") {
            ResumeThread(frozen);
            CloseHandle(frozen);
            answer("ok");
        } else if (cmd == "focus") {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
            HWND f = info.hwndFocus;
            if (!f)
                answer("none");
            else if (f == dialog)
                answer("dialog");
            else
                answer(std::to_string(GetDlgCtrlID(f)) + (IsWindowVisible(f) ? " visible" : " hidden"));
        } else if (cmd == "paint") {
            UpdateWindow(dialog);  // before a screenshot
            answer("ok");
        } else if (cmd == "gone") {
            bool gone = waitFor(std::atoi(rest), [] {
                dialog = nullptr;
                EnumWindows(findWizard, 0);
                HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "SingleZADUREZIZInstanceMutex");
                if (mutex)
                    CloseHandle(mutex);
                return !dialog && !mutex;
            });
            answer(gone ? "ok" : "timeout");
        } else if (cmd == "close") {
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            answer("ok");
        } else {
            answer("unknown command");
        }
    }
    return 0;
}
