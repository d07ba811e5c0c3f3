// floppywriter: writes the router system's installation floppy set, which
// it carries in its resources, to drive A: and verifies every track.
#include "entry.h"
#include "framework/error.h"
#include "zadureziz.h"

#include <commctrl.h>
#include <cstdio>
#include <windows.h>

namespace {

class Win32Entry final : public EntrySystem {
public:
    Mutex createMutex(const char *name) override
    {
        if (!CreateMutexA(nullptr, TRUE, name))  // open until the process ends
            return MutexFailed;
        return GetLastError() == ERROR_ALREADY_EXISTS ? MutexExists : MutexCreated;
    }
    void messageBox(const char *text, const char *caption, unsigned style) override
    {
        MessageBoxA(nullptr, text, caption, style);
    }
    void printLine(const char *line) override
    {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
    void runWizard() override
    {
        ZaduReziz wizard;
        wizard.run();
    }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The progress bar's class lives in the common controls library.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    Win32Entry entry;
    return floppywriterMain(entry);
}
