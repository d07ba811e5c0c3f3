/*
 * Runs the wizard if no other instance holds the mutex, and turns any exception that escapes into
 * a console line and an error box.
 */
#include "entry.h"

#include "framework/error.h"

#include <exception>
#include <string>

int floppywriterMain(EntrySystem &system)
{
    try {
        switch (system.createMutex(instanceMutexName)) {
        // Thrown inside the try, so the handler below shows it together with the system's error
        // code.
        case EntrySystem::MutexFailed: throw Error("CreateMutex() failed");
        case EntrySystem::MutexExists:
            system.messageBox(alreadyRunningText, "Error", 0 /* MB_OK */);
            return 0;
        case EntrySystem::MutexCreated: break;
        }
        system.runWizard();
    } catch (const std::exception &e) {
        system.printLine((std::string("Exc: ") + e.what()).c_str());
        system.messageBox(e.what(), "Exception", EntrySystem::iconError);
    } catch (...) {
        system.printLine("Unknown exc");
        system.messageBox("Unknown exception in main thread", "Exception", EntrySystem::iconError);
    }
    return 0;
}
