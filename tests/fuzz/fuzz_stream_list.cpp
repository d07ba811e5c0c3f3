// Lists arbitrary bytes as a package stream, as "pkgpack list" and
// "pkgpack list -v" do (read through fmemopen, the listing written to
// memory). PackError is the expected answer to a bad stream; anything else
// thrown is a finding. What must hold:
//  - both listings end the same way: both complete, or both fail with the
//    same message;
//  - a listing shows only printable text: no control character but the
//    line breaks, whatever names the stream holds;
//  - no section is shown larger than the input: compressed sizes together,
//    the description and each script at most the input's size;
//  - no package has more entries than its uncompressed size holds heads
//    for, nor more uncompressed bytes than deflate can make of its
//    compressed ones;
//  - the verbose listing is the short one with a line for each entry and
//    a line for each package's signature.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "list_command.h"

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        fprintf(stderr, "broken: %s\n", what);
        abort();
    }
}

struct Listing {
    std::string text;
    std::string error;   // empty when the listing completed
};

Listing list(const uint8_t* data, size_t size, bool verbose)
{
    Listing listing;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    char* buffer = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    require(in && out, "memory streams");
    ListOptions options;
    options.verbose = verbose;
    try {
        listOpenStream(in, "input", options, out);
    } catch (const PackError& e) {
        listing.error = e.what();
        require(!listing.error.empty(), "a failure says what failed");
    }
    fclose(in);
    fclose(out);
    listing.text.assign(buffer, length);
    free(buffer);
    return listing;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        all.push_back(text.substr(at, end - at));
    require(at == text.size(), "every line of a listing ends with a line break");
    return all;
}

bool startsWith(const std::string& line, std::string_view prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

// The number after a label ("compressed:   N bytes").
unsigned long long figure(const std::string& line, size_t at)
{
    const char* start = line.c_str() + at;
    while (*start == ' ')
        start++;
    char* end;
    unsigned long long value = strtoull(start, &end, 10);
    require(end != start, "a figure where the listing shows one");
    return value;
}

// Summary and size lines of a package block; the rest of a verbose
// listing are entry lines.
bool isSummary(const std::string& line)
{
    for (const char* label : {"name:", "version:", "build:", "depends:", "description:", "scripts:", "entries:",
                              "compressed:", "uncompressed:"})
        if (startsWith(line, label))
            return true;
    return line.empty();
}

void checkListing(const std::string& text, size_t inputSize, bool verbose, std::string* summary)
{
    for (unsigned char c : text)
        require(c == '\n' || (c >= 0x20 && c != 0x7F), "a listing holds no control character");
    unsigned long long entries = 0, compressed = 0, allCompressed = 0, entryLines = 0, allEntries = 0;
    for (const std::string& line : lines(text)) {
        if (startsWith(line, "signature:")) {
            require(verbose, "signature lines only in the verbose listing");
            continue;
        }
        if (!isSummary(line)) {
            require(verbose, "entry lines only in the verbose listing");
            entryLines++;
            continue;
        }
        *summary += line + "\n";
        if (startsWith(line, "description:") && line != "description:  none")
            require(figure(line, 13) <= inputSize, "a description within the input");
        if (startsWith(line, "scripts:") && line != "scripts:      none")
            for (size_t at = 0; (at = line.find("install ", at)) != std::string::npos; at++)
                require(figure(line, at + 8) <= inputSize, "a script within the input");
        if (startsWith(line, "entries:"))
            entries = figure(line, 8);
        if (startsWith(line, "compressed:")) {
            compressed = figure(line, 11);
            allCompressed += compressed;
        }
        if (startsWith(line, "uncompressed:")) {
            unsigned long long uncompressed = figure(line, 13);
            require(uncompressed >= entries * 30, "every entry has its head");
            require(uncompressed <= compressed * 1032, "no more bytes than deflate makes of the compressed");
            allEntries += entries;
        }
    }
    require(allCompressed <= inputSize, "compressed sections within the input");
    if (verbose)
        require(entryLines == allEntries, "a line for each entry");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Listing brief = list(data, size, false);
    Listing verbose = list(data, size, true);
    require(brief.error == verbose.error, "both listings end the same way");
    if (!brief.error.empty())
        return 0;
    std::string briefSummary, verboseSummary;
    checkListing(brief.text, size, false, &briefSummary);
    checkListing(verbose.text, size, true, &verboseSummary);
    require(briefSummary == verboseSummary, "the verbose listing is the short one and the entries");
    return 0;
}
