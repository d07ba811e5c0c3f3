#ifndef PKGPACK_PACKAGE_BUILDER_H
#define PKGPACK_PACKAGE_BUILDER_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <pkgstream/writer.h>

#include "dependency.h"
#include "parallel_compressor.h"
#include "previous_release.h"
#include <pkgformat/package_records.h>
#include "source_tree.h"

// Everything a package carries besides its tree, checked already.
struct PackagePlan {
    PackageInfo info;
    std::vector<Dependency> dependencies;
    std::optional<std::string> descriptionPath;   // streamed into section 2
    std::optional<std::string> oninstall;         // script bodies
    std::optional<std::string> onuninstall;
    std::vector<std::string> removals;            // names of removal entries
    uint32_t magic = streamMagic;
    // Bytes a package may hold after its 8-byte header: the length field
    // is 32-bit.
    uint64_t sizeLimit = 0xFFFFFFFF;
};

// Writes one package at the current end of a seekable stdio stream:
// sections 1, 2, 3, 7, 8 and 4, the file entries streamed through the
// library's Writer and a ParallelCompressor of `workers` threads, never a
// whole file in memory.
class PackageBuilder {
public:
    PackageBuilder(const PackagePlan& plan, const SourceTree& tree, const PreviousRelease* since,
                   unsigned workers);

    void write(FILE* out);

private:
    const PackagePlan& plan_;
    const SourceTree& tree_;
    const PreviousRelease* since_;
    unsigned workers_;
    FILE* out_ = nullptr;
    long packageStart_ = 0;
    std::vector<unsigned char> buffer_;

    void writeDescription(Writer& writer);
    void writeDependencies(Writer& writer);
    void writeScript(Writer& writer, unsigned short type, const std::string& body);
    void writeEntries(Writer& writer);
    void writeEntry(ParallelCompressor& section, const SourceEntry& entry);
    void writeRegularFile(ParallelCompressor& section, const SourceEntry& entry);
    void writeHead(ParallelCompressor& section, EntryHead head, const std::string& name);
    void stampVersion(EntryHead& head, const std::string& name, uint32_t dataCrc) const;
    template <class Use>
    void readPieces(int fd, uint32_t size, const std::string& path, Use use);
    void checkSize();
};

#endif
