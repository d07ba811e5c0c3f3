#include "signed_reader.h"

#include <pkgformat/package_records.h>
#include <pkgstream/bytes.h>

namespace pkgsign {

SignedReader::SignedReader(GenericReader& source, unsigned magic) : GenericReader(magic), source_(source)
{
}

void SignedReader::take(unsigned char* buffer, unsigned n)
{
    // The bytes after a package's end are the next package's header.
    if (packageEnd_ != 0 && position_ >= packageEnd_) {
        digest_.restart();
        packageStart_ = position_;
        packageEnd_ = 0;
    }
    digest_.mark();   // the digest before the last readData: check() wants it
    source_.readData(buffer, n);
    if (packageEnd_ == 0 && position_ == packageStart_ && n >= 8)
        packageEnd_ = packageStart_ + 8 + get32(buffer + 4);
    digest_.update(buffer, n);
    position_ += n;
}

void SignedReader::readData(void* buffer, unsigned n)
{
    take(static_cast<unsigned char*>(buffer), n);
}

// Passed-over bytes count like any other: read, in pieces.
void SignedReader::seek(unsigned n)
{
    unsigned char scratch[4096];
    try {
        while (n > 0) {
            unsigned piece = n < sizeof scratch ? n : unsigned(sizeof scratch);
            take(scratch, piece);
            n -= piece;
        }
    } catch (...) {
        cutShort_ = true;
        throw;
    }
}

Verdict SignedReader::check(const TrustedKeys* keys)
{
    lastKeyId_ = KeyId();
    if (sectionType() != sectionSignature || sectionLeft() != sectionLength())
        return Verdict::malformed;
    if (sectionLength() != signatureRecordSize)
        return Verdict::malformed;
    // The last bytes taken were this section's header.
    PackageDigest before = digest_.marked();
    unsigned char payload[signatureRecordSize];
    read(payload, sizeof payload);
    lastKeyId_ = decodeSignatureRecord(payload).id;
    if (position_ != packageEnd_)
        return Verdict::notLast;
    unsigned char digest[digestSize];
    before.finish(digest);
    Verdict verdict = checkRecord(payload, sizeof payload, digest, keys);
    if (verdict == Verdict::good)
        checkedEnd_ = packageEnd_;
    return verdict;
}

} // namespace pkgsign
