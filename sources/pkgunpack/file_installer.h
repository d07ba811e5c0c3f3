#ifndef PKGUNPACK_FILE_INSTALLER_H
#define PKGUNPACK_FILE_INSTALLER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include <pkgstream/pkgstream.h>

#include "context.h"
#include <pkgformat/package_records.h>
#include "progress_bar.h"

// Turns the file entries of one package's compressed section into files,
// directories, links, device nodes and FIFOs under the root, entry by
// entry: unchanged entries are passed over, existing targets replaced or
// kept by the ownership rules, files in use keep a second name, and every
// entry the package owns afterwards (created, or kept unchanged from the
// installed copy) is recorded in the package's files list.
//
// Problems with single entries are "installation warning: " lines in the
// log and never end the run; running out of data (BadFile) and damaged
// compressed data (DecompressionError) do.
class FileInstaller {
public:
    struct Streams {
        FILE* log;
        FILE* out = stdout;   // "skipping" and the directory warning
        FILE* err = stderr;   // the system's text for a failed write
    };

    FileInstaller(InstallContext& context, ProgressBar& bar, Streams streams,
                  const char* temporaryDirectory = "/tmp", void (*flush)() = defaultFlush);

    // Every entry of the current compressed section.
    void installEntries(Decompressor& source);

    static constexpr uint32_t syncInterval = 2 * 1024 * 1024;   // compressed bytes
    static constexpr unsigned chunkSize = 4096;
    static void defaultFlush();

private:
    class EntryData;

    InstallContext& context_;
    ProgressBar& bar_;
    Streams streams_;
    const char* temporaryDirectory_;
    void (*flush_)();

    // The target path: the root argument, "/" and the name.
    std::string target_;

    // What became of an entry: made at its target, kept as the installed
    // copy had it (still the package's own), or not installed.
    enum class Outcome { created, kept, passedOver };

    bool acceptable(const EntryHead& head, const char* name, bool whole);
    Outcome installEntry(const EntryHead& head, const char* name, EntryData& data);
    Outcome clearTarget(const EntryHead& head, const char* name, const Root::Place& place);
    bool create(const EntryHead& head, const char* name, const Root::Place& place, EntryData& data);
    bool writeRegular(const EntryHead& head, const char* name, const UniqueFd& file, EntryData& data);
    void setAttributes(const EntryHead& head, int fd);
    void setAttributes(const EntryHead& head, const Root::Place& place);
    void warn(const char* format, const char* name) __attribute__((format(printf, 2, 0)));
};


#endif
