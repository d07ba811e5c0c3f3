#ifndef SETUP_INSTALLER_PIPE_H
#define SETUP_INSTALLER_PIPE_H

// The pipe into the package installer, "pkgunpack -r /mnt - >/dev/tty9
// 2>&1": every source writes the package stream through one of these.
//
// How a source uses it:
//   InstallerPipe pipe(installer.platform);   // interrupt point; Failure
//                                             // "couldn't start pkgunpack"
//   if (!checkInterrupt(pipe.write(data, n)))  // the source's own message
//       throw Failure("installation error");
//   pipe.close();   // waits for pkgunpack; an interrupt point; Failure
//                   // "installation failed" when it did not succeed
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
    static constexpr const char* command = "pkgunpack -r /mnt - >/dev/tty9 2>&1";

    explicit InstallerPipe(Platform& platform);
    ~InstallerPipe();
    InstallerPipe(const InstallerPipe&) = delete;
    InstallerPipe& operator=(const InstallerPipe&) = delete;

    // All size bytes into the pipe; false when pkgunpack no longer reads.
    bool write(const void* data, size_t size);
    void close();

private:
    std::unique_ptr<ChildPipe> child_;
    bool closed_ = false;
};

#endif
