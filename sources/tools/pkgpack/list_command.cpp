#include "list_command.h"

#include "failure.h"
#include "posix_handles.h"
#include <pkgformat/package_records.h>
#include "stream_lister.h"
#include "tracking_reader.h"

void listStream(const ListOptions& options, FILE* out)
{
    if (options.stream.empty())
        throw PackError("list: the stream to list is missing (a file, or '-')");
    bool standardInput = options.stream == "-";
    std::string name = standardInput ? "standard input" : options.stream;
    StdioFile opened;
    if (!standardInput) {
        opened = StdioFile(fopen(options.stream.c_str(), "rb"));
        if (!opened)
            failWithErrno(name);
    }
    FILE* in = standardInput ? stdin : opened.get();

    inFile(name, [&] {
        TrackingReader reader(in, options.dumb ? dumbStreamMagic : streamMagic);
        if (reader.isEmpty())
            throw PackError(name + ": empty, no package in it");
        StreamLister(out, options.verbose).list(reader);
        if (!reader.endedCleanly())
            throw PackError(name + ": data after the last package is no package, or the stream is cut short");
    });
}
