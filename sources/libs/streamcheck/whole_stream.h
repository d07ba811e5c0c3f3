#ifndef STREAMCHECK_WHOLE_STREAM_H
#define STREAMCHECK_WHOLE_STREAM_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <pkgsign/package_signature.h>
#include <pkgsign/signed_reader.h>

#include <pkgstream/reader.h>

// Reads the package stream in with walk, which takes the reader from the
// first package to the last (until nextPackage() is false). BadFile
// "empty, no package in it" for a stream without a byte, and "data after
// the last package is no package, or the stream is cut short" unless the
// stream ends right after its last package; walk's own errors (BadFile,
// DecompressionError) pass through.
void walkWholeStream(FILE* in, unsigned magic, const std::function<void(GenericReader&)>& walk);

// After a walk through a SignedReader inside walkWholeStream: the same
// BadFile when the stream was cut short where the walk passed over bytes.
void requireNotCutShort(const pkgsign::SignedReader& reader);

// The walk that reads every record of every package: the info record,
// the dependency records and every entry of the compressed sections,
// keeping nothing. With walkWholeStream, the check that a stream is
// whole and intact.
void passOverStream(GenericReader& reader);

// The same walk through a reader that takes each package's digest, and
// each package's signature judged (keys null: by the key it names).
struct PackageSignature {
    std::string name;   // of the info record, as it is
    pkgsign::Verdict verdict = pkgsign::Verdict::unsigned_;
    pkgsign::KeyId id;
};
std::vector<PackageSignature> passOverSigned(GenericReader& reader, unsigned magic, const pkgsign::TrustedKeys* keys);

#endif
