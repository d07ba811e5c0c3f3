/*
 * Describes each package of a stream on out. listStream settles where the bytes come from and
 * passes the open stream to listOpenStream, which walks it with a new StreamLister for each
 * package. Signatures are looked at if verbose or a key directory asks for it; the lister then
 * reads through a SignedReader instead of the plain reader.
 */
#include "list_command.h"

#include "failure.h"
#include <posixhandles/posix_handles.h>
#include <pkgformat/package_records.h>
#include "stream_lister.h"
#include <pkgsign/signed_reader.h>
#include <streamcheck/whole_stream.h>

void listStream(const ListOptions& options, FILE* out)
{
    if (options.stream.empty())
        throw PackError("list: the stream to list is missing (a file, or '-')");
    bool standardInput = options.stream == "-";
    std::string name = standardInput ? "standard input" : options.stream;
    // Stays empty for standard input, so stdin is not owned here.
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
    unsigned magic = options.dumb ? dumbStreamMagic : streamMagic;
    bool signatures = options.verbose || !options.keys.empty();
    pkgsign::TrustedKeys keys;
    try {
        pkgsign::initialise();
        if (!options.keys.empty())
            keys = pkgsign::TrustedKeys::fromDirectory(options.keys, true);
    } catch (const pkgsign::SignError& error) {
        throw PackError(error.what());
    }
    inFile(name, [&] {
        walkWholeStream(in, magic, [&](GenericReader& reader) {
            StreamLister lister(out, options.verbose);
            if (!signatures) {
                lister.list(reader);
                return;
            }
            // Each package's digest taken as it streams by.
            pkgsign::SignedReader signedReader(reader, magic);
            // With verbose but no key directory the lister gets null, not an empty set of keys.
            lister.checkSignatures(signedReader, options.keys.empty() ? nullptr : &keys);
            lister.list(signedReader);
            requireNotCutShort(signedReader);
        });
    });
}
