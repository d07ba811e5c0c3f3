/*
 * Writes one package to a seekable stream, section by section, and throws a PackError once it
 * outgrows its size limit. write() sets the state the later steps lean on: out_ and packageStart_,
 * from which checkSize() measures. Each file entry goes through a ParallelCompressor as head, name
 * and data, and stampVersion() must settle its version before the head is written. The description
 * and the file data share buffer_, so the two cannot be read at the same time.
 */
#include "package_builder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <pkgstream/bytes.h>

#include "data_crc.h"
#include "failure.h"
#include <posixhandles/posix_handles.h>

// Large reads keep the system calls per byte low; the compressor cuts
// them into its own blocks.
static constexpr size_t readSize = 1 << 16;

// Plan, tree and earlier release are kept by reference or pointer and must outlive the builder.
// With a null since there is nothing to compare with, and stampVersion() gives each entry the
// package's own version.
PackageBuilder::PackageBuilder(const PackagePlan& plan, const SourceTree& tree, const PreviousRelease* since,
                               unsigned workers)
    : plan_(plan), tree_(tree), since_(since), workers_(workers), buffer_(readSize)
{
}

void PackageBuilder::write(FILE* out)
{
    out_ = out;
    // The package may follow others in the same stream, so its size is measured from here and not
    // from the start of the file.
    packageStart_ = ftell(out);
    Writer writer(out, plan_.magic);

    unsigned char info[packageInfoSize];
    encodePackageInfo(plan_.info, info);
    writer.begin(sectionInfo);
    writer.writeData(info, sizeof info);
    writer.end();

    if (plan_.descriptionPath)
        writeDescription(writer);
    writeDependencies(writer);
    if (plan_.oninstall)
        writeScript(writer, sectionOninstall, *plan_.oninstall);
    if (plan_.onuninstall)
        writeScript(writer, sectionOnuninstall, *plan_.onuninstall);
    writeEntries(writer);
    // Blocks still in flight during the last file's checks have been written by now, so this check
    // covers the whole entries section.
    checkSize();
    writer.finalize();
}

void PackageBuilder::writeDescription(Writer& writer)
{
    const std::string& path = *plan_.descriptionPath;
    StdioFile file(fopen(path.c_str(), "rb"));
    if (!file)
        failWithErrno(path);
    writer.begin(sectionDescription);
    size_t n;
    // fread returns 0 at the end of the file and on an error alike; ferror() below keeps a failed
    // read from passing as a shorter description.
    while ((n = fread(buffer_.data(), 1, buffer_.size(), file.get())) > 0) {
        writer.writeData(buffer_.data(), unsigned(n));
        checkSize();
    }
    if (ferror(file.get()))
        failWithErrno(path);
    writer.end();
}

void PackageBuilder::writeDependencies(Writer& writer)
{
    // The section is written even without dependencies, as a count of 0 and no records. The count
    // has two bytes, so the plan may hold at most 65535 of them.
    unsigned char count[2];
    put16(count, unsigned(plan_.dependencies.size()));
    writer.begin(sectionDependencies);
    writer.writeData(count, sizeof count);
    for (const Dependency& dependency : plan_.dependencies) {
        unsigned char record[dependencyRecordSize];
        encodeDependency(dependency, record);
        writer.writeData(record, sizeof record);
    }
    writer.end();
}

void PackageBuilder::writeScript(Writer& writer, unsigned short type, const std::string& body)
{
    writer.begin(type);
    writer.writeData(body.data(), unsigned(body.size()));
    writer.end();
}

void PackageBuilder::writeEntries(Writer& writer)
{
    writer.begin(sectionEntries);
    // Made after begin(), because its constructor already writes the zlib header into the section.
    // Its finalize() must in turn run before writer.end(), as it writes the remaining blocks and
    // the Adler-32.
    ParallelCompressor section(writer, workers_);
    for (const SourceEntry& entry : tree_.entries())
        writeEntry(section, entry);
    for (const std::string& name : plan_.removals) {
        EntryHead removal;   // version and build 0, no data
        removal.nameLength = uint16_t(name.size());
        writeHead(section, removal, name);
    }
    section.finalize();
    writer.end();
}

void PackageBuilder::writeEntry(ParallelCompressor& section, const SourceEntry& entry)
{
    // A copy, because the tree is const here and stampVersion() sets version and build.
    EntryHead head = entry.head;
    const std::string& name = entry.name;
    switch (head.mode & S_IFMT) {
    case S_IFREG:
        writeRegularFile(section, entry);
        return;
    case S_IFLNK:
        stampVersion(head, name, crcFinish(crcUpdate(crcStart, entry.linkTarget.data(), head.dataSize)));
        writeHead(section, head, name);
        section.write(entry.linkTarget.data(), head.dataSize);
        return;
    case S_IFCHR:
    case S_IFBLK: {
        unsigned char device[deviceDataSize];
        put32(device, entry.device);
        stampVersion(head, name, crcFinish(crcUpdate(crcStart, device, sizeof device)));
        writeHead(section, head, name);
        section.write(device, sizeof device);
        return;
    }
    default:   // directories and FIFOs carry no data
        stampVersion(head, name, crcFinish(crcStart));
        writeHead(section, head, name);
    }
}

// The head is written before the data, so an entry that may be unchanged
// since the earlier release is read twice: once for its CRC-32, once to
// copy it. The copy checks the CRC again, so that a file changed in
// between cannot slip through under the old version.
void PackageBuilder::writeRegularFile(ParallelCompressor& section, const SourceEntry& entry)
{
    const std::string path = tree_.pathOf(entry.name);
    FileDescriptor fd = tree_.openFile(entry.name);
    struct stat st;
    if (fstat(fd.get(), &st) != 0)
        failWithErrno(path);
    if (!S_ISREG(st.st_mode))
        throw PackError(path + ": changed while being packed (no longer a regular file)");
    // Described afresh from the open file, which may have changed since the tree was scanned. The
    // size found here bounds both reads below.
    EntryHead head = tree_.describe(st, path);
    head.nameLength = entry.head.nameLength;

    const PreviousEntry* before = since_ ? since_->find(entry.name) : nullptr;
    bool mayBeUnchanged = before && hasSameAttributes(*before, head);
    // Stays at crcStart when the attributes already differ; isUnchanged() then fails on those
    // before it looks at the CRC.
    uint32_t firstCrc = crcStart;
    if (mayBeUnchanged)
        readPieces(fd.get(), head.dataSize, path, [&](const unsigned char* piece, size_t n) {
            firstCrc = crcUpdate(firstCrc, piece, n);
        });
    stampVersion(head, entry.name, crcFinish(firstCrc));
    writeHead(section, head, entry.name);

    uint32_t secondCrc = crcStart;
    readPieces(fd.get(), head.dataSize, path, [&](const unsigned char* piece, size_t n) {
        if (mayBeUnchanged)
            secondCrc = crcUpdate(secondCrc, piece, n);
        section.write(piece, unsigned(n));
        checkSize();
    });
    // For a file read only once both values are still crcStart, so this throws only when two reads
    // differ.
    if (secondCrc != firstCrc)
        throw PackError(path + ": changed while being packed");
}

// Passes exactly size bytes to use, piece by piece. The buffer is refilled after each call, so use
// must not keep the pointer.
template <class Use>
void PackageBuilder::readPieces(int fd, uint32_t size, const std::string& path, Use use)
{
    // pread with its own offset leaves the descriptor's position alone, so a second call starts at
    // byte 0 again. If no read falls short, 150000 bytes arrive as 65536, 65536 and 18928. Bytes
    // added beyond size are not read.
    off_t offset = 0;
    for (uint32_t left = size; left > 0;) {
        size_t want = left < buffer_.size() ? left : buffer_.size();
        ssize_t got = pread(fd, buffer_.data(), want, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failWithErrno(path);
        }
        if (got == 0)
            throw PackError(path + ": changed while being packed (it shrank)");
        use(buffer_.data(), size_t(got));
        offset += got;
        left -= uint32_t(got);
    }
}

// An entry identical to the earlier release's keeps that release's
// version and build, so that an upgrade passes it over; every other entry
// gets the package's own.
void PackageBuilder::stampVersion(EntryHead& head, const std::string& name, uint32_t dataCrc) const
{
    const PreviousEntry* before = since_ ? since_->find(name) : nullptr;
    // If the earlier entry has version 3 build 1 and the package is version 4 build 2, an
    // identical file keeps 3 and 1, while an edited one gets 4 and 2.
    if (before && isUnchanged(*before, head, dataCrc)) {
        head.version = before->head.version;
        head.build = before->head.build;
    } else {
        head.version = plan_.info.version;
        head.build = plan_.info.build;
    }
}

void PackageBuilder::writeHead(ParallelCompressor& section, EntryHead head, const std::string& name)
{
    unsigned char raw[entryHeadSize];
    encodeEntryHead(head, raw);
    section.write(raw, sizeof raw);
    // No terminator follows the name, so head.nameLength must equal name.size() for a reader to
    // find where the data begins.
    section.write(name.data(), unsigned(name.size()));
}

// Stop as soon as the package outgrows its 32-bit length field, rather
// than after writing gigabytes more.
void PackageBuilder::checkSize()
{
    long here = ftell(out_);
    if (here < 0)
        failWithErrno("output");
    // The 8 is the header, which sizeLimit leaves out: by default 4294967295 + 8 = 4294967303
    // bytes still pass and one more throws.
    if (uint64_t(here - packageStart_) > plan_.sizeLimit + 8)
        throw PackError("package " + plan_.info.name + " is too large (a package holds at most " +
                        std::to_string(plan_.sizeLimit) + " bytes after its header)");
}
