#ifndef PKGPACK_INTERRUPT_CLEANUP_H
#define PKGPACK_INTERRUPT_CLEANUP_H

#include <csignal>
#include <sys/types.h>

// What an interrupted run (SIGINT, SIGTERM, SIGHUP) must undo before it
// ends by that signal: the temporary file of a new stream, or the part
// appended to an existing one. One output at a time. The handler is put
// in place with the first undo, except for signals that are ignored.
//
// While an undo is armed, the path must stay valid; disarm it before it
// changes.
namespace interrupt_cleanup {

// Blocks the signals handled here while a scope makes a file and arms its
// undo, so that no interrupt falls between the two.
class Deferred {
public:
    Deferred();
    ~Deferred();
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;

private:
    sigset_t saved_;
};

void removeFile(const char* path);
void cutBack(int fd, off_t length);
void disarm();

} // namespace interrupt_cleanup

#endif
