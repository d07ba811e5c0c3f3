// A floppy set as "mkfloppyset --check DIR" reads it: the input cut at
// "=FLOPPY=" into part files tarvolin.t00, tarvolin.t01, ... (an empty
// piece: that part is missing) in a directory of the fuzzer's own, then
// the real checker over it. What must hold:
// - its report ends in the verdict that its result gives;
// - a set it finds readable by the installer ("good", or damaged but
//   still readable) is read by setup's floppy source with each floppy
//   accepted at its first insertion, and delivers the set's total.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <pkgformat/floppy_part.h>

#include "errors.h"
#include "floppy_fuzz_drive.h"
#include "floppy_source.h"
#include "set_checker.h"
#include "set_error.h"

namespace {

FuzzConsole keyboard;

std::string base, set;

std::string partPath(unsigned index)
{
    return set + "/" + partFileName(index);
}

void removeDirectories()
{
    for (unsigned i = 0; i < maxFloppies; i++)
        unlink(partPath(i).c_str());
    rmdir(set.c_str());
    rmdir(base.c_str());
}

// A directory of this process for the set, and TMPDIR beside it for the
// checker's own files; both go when the process ends.
const std::string& setDirectory()
{
    if (set.empty()) {
        base = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz-floppy-set-" +
               std::to_string(getpid());
        set = base + "/set";
        require(mkdir(base.c_str(), 0700) == 0 && mkdir(set.c_str(), 0700) == 0, "mkdir");
        setenv("TMPDIR", base.c_str(), 1);
        atexit(removeDirectories);
    }
    return set;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = splitFloppies(data, size);
    setDirectory();
    for (unsigned i = 0; i < maxFloppies; i++)
        unlink(partPath(i).c_str());
    for (unsigned i = 0; i < pieces.size(); i++) {
        if (pieces[i].empty())
            continue;
        FILE* file = fopen(partPath(i).c_str(), "wb");
        require(file && fwrite(pieces[i].data(), 1, pieces[i].size(), file) == pieces[i].size() && fclose(file) == 0,
                "writing a part file");
    }

    char* report = nullptr;
    size_t reportSize = 0;
    FILE* out = open_memstream(&report, &reportSize);
    bool good = false, noSet = false;
    try {
        good = checkFloppySet(setDirectory(), out);
    } catch (const SetError&) {
        noSet = true;
    }
    fclose(out);
    const std::string text(report, reportSize);
    free(report);

    if (noSet) {
        for (const std::string& piece : pieces)
            require(piece.empty(), "only a directory without part files holds no set");
        return 0;
    }
    require(endsWith(text, "\n"), "the report ends in a whole line");
    size_t last = text.rfind('\n', text.size() - 2);
    const std::string verdict = text.substr(last == std::string::npos ? 0 : last + 1);
    require(good == (verdict.find(": good: ") != std::string::npos), "the verdict is the result");
    const bool readable = good || endsWith(verdict, "the installer would still read this set, but it is damaged\n");
    require(readable || endsWith(verdict, "the installer cannot read this set\n"), "a verdict ends the report");
    if (!readable)
        return 0;

    // The installer's view of the same floppies, in their order.
    std::vector<std::optional<FuzzDrive::Floppy>> floppies;
    for (unsigned i = 0; i < pieces.size(); i++)
        floppies.push_back(pieces[i].empty() ? std::nullopt : std::optional(FuzzDrive::Floppy{pieces[i], i}));
    FuzzDrive drive(std::move(floppies));
    Installer installer(drive, keyboard.console());
    try {
        installFromFloppies(installer);
    } catch (const OutOfFloppies&) {
        require(false, "setup asks again for a floppy of a set the check finds readable");
    } catch (const Failure&) {
        require(false, "setup fails on a set the check finds readable");
    }
    require(drive.inserted == installer.header.partCount, "each floppy is accepted at its first insertion");
    require(drive.delivered().size() == installer.header.totalBytes, "the set delivers its total");
    return 0;
}
