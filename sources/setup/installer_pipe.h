#ifndef SETUP_INSTALLER_PIPE_H
#define SETUP_INSTALLER_PIPE_H

// The pipe into the package installer: every source writes the package
// stream through one of these. pkgunpack takes only packages signed by a
// key of the running system's /etc/pkgunpack/keys, where the boot floppy
// carries the distributor's keys. What it prints goes to the log console
// as ever, by way of a file: when it refuses the stream, its last line
// says why, and that is the failure shown on the screen.
//
// How a source uses it:
//   InstallerPipe pipe(installer.platform);   // interrupt point; Failure
//                                             // "couldn't start pkgunpack"
//   if (!checkInterrupt(pipe.write(data, n)))  // pkgunpack's reason, else
//       pipe.fail("installation error");       // the source's own message
//   pipe.close();   // waits for pkgunpack; an interrupt point; Failure
//                   // with its reason, or "installation failed", when it
//                   // did not succeed
// Leaving the scope by an exception stops pkgunpack before the pipe is
// closed: the end of its input would let it take a stream cut at a
// package's end for a whole one and commit that package. A write fails
// once pkgunpack has ended: SIGPIPE is ignored, so the write reports the
// error instead of killing us.

#include <cstddef>
#include <memory>

#include "platform.h"

class InstallerPipe {
public:
    static constexpr const char* command =
        "pkgunpack -r /mnt - >/tmp/pkgunpack.out 2>&1; "
        "status=$?; cat /tmp/pkgunpack.out >/dev/tty9; exit $status";
    static constexpr const char* output = "/tmp/pkgunpack.out";

    explicit InstallerPipe(Platform& platform);
    ~InstallerPipe();
    InstallerPipe(const InstallerPipe&) = delete;
    InstallerPipe& operator=(const InstallerPipe&) = delete;

    // All size bytes into the pipe; false when pkgunpack no longer reads.
    bool write(const void* data, size_t size);
    void close();
    // After a failed write: ends pkgunpack and throws Failure with its
    // reason, or with message when it gave none.
    [[noreturn]] void fail(const char* message);

private:
    Platform& platform_;
    std::unique_ptr<ChildPipe> child_;
    bool closed_ = false;

    [[noreturn]] void throwReason(const char* fallback);
};

#endif
