#ifndef MKFLOPPYSET_SET_WRITER_H
#define MKFLOPPYSET_SET_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <streamcheck/whole_stream.h>

// mkfloppyset -o DIR [--parity] [--part-bytes N] [--images] [--iso [--boot-floppy IMG]] STREAM
struct SetOptions {
    std::string directory;
    std::string stream;
    bool parity = false;
    uint64_t partBytes = 0;   // 0: the default for the layout
    bool images = false;
    bool iso = false;
    std::string bootFloppy;   // --boot-floppy: the CD-ROM image boots this floppy image
    std::string keys;   // --keys: each package's signature reported against these
};

// Stream bytes per part of the shipped set: 20 groups of 16 data blocks,
// or with parity the same 20 groups' 15 data blocks each.
constexpr uint64_t defaultPartBytes = 1309440;
constexpr uint64_t defaultParityPartBytes = 1227600;

// Checks that STREAM is a whole package stream, then writes the set into
// DIR: the part files, and as asked the floppy images (disk2.img for part
// 0, ...) and the CD-ROM image tarvolin.iso, booting a copy of the boot
// floppy whose loader defaults to the CD-ROM installation when asked
// (the given image is only read). Everything is made aside and
// moved into DIR only when all of it is there; files of these names left
// in DIR from an earlier set are removed. Prints one line for each file
// written or removed on out. Throws SetError.
void writeFloppySet(const SetOptions& options, FILE* out);

// The name of part's floppy image: disk #1 is the boot floppy.
std::string imageName(unsigned part);

// Throws SetError unless path holds a whole package stream: its packages
// one after the other, every section and every entry intact, nothing
// after the last. shownName stands for path in the message. With
// signatures, each package's signature as well, judged against keys
// (null: by the key it names).
void checkPackageStream(const std::string& path, const std::string& shownName,
                        std::vector<PackageSignature>* signatures = nullptr,
                        const pkgsign::TrustedKeys* keys = nullptr);

// The keys of --keys DIR; SetError when they cannot be read.
pkgsign::TrustedKeys trustedKeys(const std::string& directory);

#endif
