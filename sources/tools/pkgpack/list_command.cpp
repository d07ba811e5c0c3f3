#include "list_command.h"

#include "failure.h"
#include <posixhandles/posix_handles.h>
#include <pkgformat/package_records.h>
#include "stream_lister.h"
#include <streamcheck/whole_stream.h>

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
    listOpenStream(standardInput ? stdin : opened.get(), name, options, out);
}

void listOpenStream(FILE* in, const std::string& name, const ListOptions& options, FILE* out)
{
    inFile(name, [&] {
        walkWholeStream(in, options.dumb ? dumbStreamMagic : streamMagic,
                        [&](GenericReader& reader) { StreamLister(out, options.verbose).list(reader); });
    });
}
