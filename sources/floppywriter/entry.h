// The program entry: the single-instance guard, the wizard's run, and the
// last-resort handler that shows any failure in a box before exiting.
#pragma once

class EntrySystem {
public:
    enum Mutex { MutexFailed, MutexCreated, MutexExists };
    static constexpr unsigned iconError = 0x10;  // MB_ICONERROR

    virtual ~EntrySystem() = default;
    // CreateMutexA of the named mutex, owned, kept open until the end.
    virtual Mutex createMutex(const char *name) = 0;
    // MessageBoxA without owner.
    virtual void messageBox(const char *text, const char *caption, unsigned style) = 0;
    // One line on standard output.
    virtual void printLine(const char *line) = 0;
    // Builds the wizard's window, runs its message loop, destroys it.
    virtual void runWizard() = 0;
};

constexpr const char *instanceMutexName = "SingleZADUREZIZInstanceMutex";
constexpr const char *alreadyRunningText =
    "The floppy writer is already running. Use the window that is open, or close it first.";

// Returns the program's exit value: 0 in every case.
int floppywriterMain(EntrySystem &system);
