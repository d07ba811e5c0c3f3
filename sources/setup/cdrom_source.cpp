/*
 * Streams the package file of the installation CD-ROM into the installer pipe in chunks of 4096
 * bytes, moving the progress bar one step a chunk. The CD-ROM is mounted before the pipe is made,
 * so a missing one ends the step first. A short read or a refused write ends it with an error.
 */
#include "cdrom_source.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include "errors.h"
#include "installer_pipe.h"
#include "progress_bar.h"
#include "signals.h"

namespace {

const char* const drives[] = {"/dev/hdb", "/dev/hdc", "/dev/hdd"};

void mountCdrom(Platform& platform)
{
    for (const char* drive : drives)
        if (platform.mount(drive, "/floppy", "iso9660", MS_MGC_VAL | MS_RDONLY) == 0)
            return;
    throw Failure("no CD-ROM found");
}

// Closes the file on every way out, including the exceptions thrown in the copy loop.
class OpenFile {
public:
    explicit OpenFile(FILE* file) : file_(file) {}
    ~OpenFile()
    {
        if (file_)
            fclose(file_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    FILE* get() const { return file_; }

private:
    FILE* file_;
};

} // namespace

void installFromCdrom(Installer& installer)
{
    Platform& platform = installer.platform;
    mountCdrom(platform);
    InstallerPipe pipe(platform);

    installer.console.print("\nInstalling software...\n");
    ProgressBar bar(70, 100, installer.console.out());
    bar.drawFrame();
    unsigned steps = 0;

    const char* path = "/floppy/tarvolin.tpk";
    struct stat st;
    if (platform.status(path, &st) != 0)
        throw Failure("corrupted installation CD-ROM");
    off_t size = st.st_size;
    // Chunks rounded up, plus two steps that only the last update fills: 10000 bytes give 3 + 2 =
    // 5, and the loop stops at 3.
    unsigned total = unsigned((size + 4095) / 4096 + 2);
    bar.setTotal(total);

    OpenFile file(platform.openFile(path, "r"));
    if (!file.get())
        throw Failure("corrupted CD-ROM");
    unsigned char buffer[4096];
    for (off_t remaining = size; remaining > 0;) {
        size_t n = remaining < off_t(sizeof buffer) ? size_t(remaining) : sizeof buffer;
        // Read as one item of n bytes, so a file that ends early gives 0 and not a partial count.
        if (checkInterrupt(fread(buffer, n, 1, file.get())) != 1)
            throw Failure("corrupted CD-ROM");
        if (!checkInterrupt(pipe.write(buffer, n)))
            pipe.fail("installation failed");
        bar.update(++steps);
        remaining -= off_t(n);
    }
    pipe.close();
    bar.update(total);
}
