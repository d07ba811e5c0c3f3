#ifndef PKGSIGN_SIGNED_READER_H
#define PKGSIGN_SIGNED_READER_H

#include <cstdint>

#include <pkgstream/reader.h>

#include "hashing_thread.h"
#include "package_signature.h"

namespace pkgsign {

// A GenericReader that takes its bytes from another one (its readData and
// seek only) and keeps the digest of each package as it streams by: the
// package header on, everything read or passed over, passing over done by
// reading. Nothing is held but the digest state (and, hashed by a thread
// of its own where PKGSIGN_HASH_THREAD is defined, a few buffers of bytes
// on their way to it). It knows each package's end from the header, so the
// digest starts afresh with the next one.
//
// Walk it as any reader, with sectionSignature accepted; when next() makes
// a signature section current, check() reads it and judges the package.
// A package whose walk reached its end (sectionType() 0) without one is
// unsigned.
class SignedReader : public GenericReader {
public:
    SignedReader(GenericReader& source, unsigned magic);

    void readData(void* buffer, unsigned n) override;
    void seek(unsigned n) override;

    // The current section is a signature section, none of it read yet:
    // reads it and judges it against the digest of the bytes before its
    // header (keys null: by the key the record names).
    Verdict check(const TrustedKeys* keys);

    // The key id of the record check() last read, whatever its verdict.
    const KeyId& lastKeyId() const { return lastKeyId_; }

    // After the walk: bytes were taken beyond the last package whose
    // signature check() found good (a header of the wrong magic, which
    // ends a walk like the end of the stream).
    bool takenBeyondChecked() const { return position_ > checkedEnd_; }

    // A pass-over (seek) ran out of bytes: the stream was cut short
    // inside a package. Read, not sought, those bytes end like a whole
    // stream to the reader below.
    bool cutShort() const { return cutShort_; }

private:
    GenericReader& source_;
#ifdef PKGSIGN_HASH_THREAD
    HashingThread digest_;
#else
    InlineDigest digest_;
#endif
    uint64_t position_ = 0;      // bytes taken from source_
    uint64_t packageStart_ = 0;  // where the current package's header is (or the next is due)
    uint64_t packageEnd_ = 0;    // end of the current package; 0: no header read yet
    uint64_t checkedEnd_ = 0;    // end of the last package found good
    KeyId lastKeyId_;
    bool cutShort_ = false;

    void take(unsigned char* buffer, unsigned n);
};

} // namespace pkgsign

#endif
