#ifndef PKGPACK_STREAM_LISTER_H
#define PKGPACK_STREAM_LISTER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include <pkgstream/reader.h>

#include <pkgformat/package_records.h>
#include <pkgsign/signed_reader.h>

// Describes every package of a stream, one block each: name, version,
// build time, dependencies, description and scripts with their sizes,
// and the count and sizes of the file entries; verbose also lists each
// entry the way tar -tv does.
class StreamLister {
public:
    StreamLister(FILE* out, bool verbose) : out_(out), verbose_(verbose) {}

    // Walks the stream from its first package to its end.
    void list(GenericReader& reader);

    // list() is given signedReader: each package's signature is shown,
    // "signed by KEYID", "unsigned" or "bad signature", and with keys
    // whether its key is trusted.
    void checkSignatures(pkgsign::SignedReader& signedReader, const pkgsign::TrustedKeys* keys)
    {
        signedReader_ = &signedReader;
        keys_ = keys;
    }

private:
    FILE* out_;
    bool verbose_;
    pkgsign::SignedReader* signedReader_ = nullptr;
    const pkgsign::TrustedKeys* keys_ = nullptr;

    void listPackage(GenericReader& reader);
    void listEntries(GenericReader& reader, const PackageInfo& info, uint64_t& count, uint64_t& bytes);
};

// "drwxr-xr-x", "-rwsr-xr-x", "crw-rw----", "prw-r--r--", "?---------".
std::string modeString(uint16_t mode);

// One line of the verbose listing (without its line break). detail is
// the link target or, for device nodes, the device number; packageInfo
// tells which entries carry a version other than the package's.
std::string entryLine(const EntryHead& head, const std::string& name, const std::string& linkTarget,
                      uint32_t device, const PackageInfo& packageInfo);

// Local time as "2002-07-22 08:36" (withSeconds adds ":48").
std::string timeText(uint32_t seconds, bool withSeconds);

#endif
