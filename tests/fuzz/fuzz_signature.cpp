// The signature section as the installer reads it: arbitrary bytes walked
// as a package stream through the digesting reader, each package's end
// looked for and its signature judged against one trusted key (made from
// a fixed seed; the seeds hold streams it signed). Besides crashes and
// sanitizer reports, a finding is a verdict that disagrees with the
// signature checked apart, on the input's own bytes: "good" exactly when
// the signature section ends its package, names the trusted key and is
// that key's signature of the package's bytes before the section.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sodium.h>

#include <pkgformat/package_records.h>
#include <pkgsign/signed_reader.h>
#include <pkgstream/pkgstream.h>

#include "fuzz_input.h"

// fuzz_input.h's check would take the reader's check() for itself.
#undef check
#define holds(invariant) ((invariant) ? void(0) : brokenInvariant(__FILE__, #invariant, __LINE__))

namespace {

struct TrustedKey {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    pkgsign::TrustedKeys keys;

    TrustedKey()
    {
        pkgsign::initialise();
        unsigned char seed[crypto_sign_SEEDBYTES], secret[crypto_sign_SECRETKEYBYTES];
        for (unsigned i = 0; i < sizeof seed; i++)
            seed[i] = (unsigned char)(i + 1);
        crypto_sign_seed_keypair(publicKey, secret, seed);
        keys.add(pkgsign::parsePublicKey(pkgsign::publicKeyText(publicKey), "fuzz.pub"));
    }
};

// The verdict "good" worked out apart from the reader, on the input.
bool goodApart(const uint8_t* data, size_t start, size_t end, const unsigned char* trusted)
{
    const size_t section = 6 + signatureRecordSize;
    if (end - start < 8 + section)
        return false;
    const uint8_t* header = data + end - section;
    const uint8_t* record = header + 6;
    if ((header[0] | header[1] << 8) != sectionSignature || memcmp(record + 12, trusted, 32) != 0 ||
        record[0] != 1 || record[1] != 0 || record[2] != 0 || record[3] != 0)
        return false;
    unsigned char id[32];
    crypto_generichash(id, sizeof id, trusted, 32, nullptr, 0);
    if (memcmp(record + 4, id, 8) != 0)
        return false;
    unsigned char message[8 + 64] = {'P', 'K', 'G', 'S', 'I', 'G', 1, 0};
    crypto_generichash(message + 8, 64, data + start, end - section - start, nullptr, 0);
    return crypto_sign_verify_detached(record + 44, message, sizeof message, trusted) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TrustedKey trusted;
    if (size == 0)
        return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    Reader source(f, streamMagic);
    pkgsign::SignedReader reader(source, streamMagic);
    for (unsigned type : {sectionInfo, sectionDependencies, sectionEntries, sectionOninstall, sectionOnuninstall,
                          sectionSignature})
        reader.accept(type);
    unsigned char buffer[64];
    size_t start = 0;
    try {
        do {
            reader.next();
            while (reader.sectionType() != 0 && reader.sectionType() != sectionSignature) {
                if (reader.sectionLeft() > 0)
                    reader.read(buffer, reader.sectionLeft() < sizeof buffer ? reader.sectionLeft() : sizeof buffer);
                reader.next();
            }
            if (reader.sectionType() == sectionSignature) {
                pkgsign::Verdict verdict = reader.check(&trusted.keys);
                long end = ftell(f);
                // The reader never takes more than the package: a good
                // verdict ends the package where the input's bytes say.
                holds(end >= 0 && size_t(end) <= size);
                bool apart = verdict == pkgsign::Verdict::good || verdict == pkgsign::Verdict::bad ||
                                     verdict == pkgsign::Verdict::unknownKey
                                 ? goodApart(data, start, size_t(end), trusted.publicKey)
                                 : false;
                holds((verdict == pkgsign::Verdict::good) == apart);
                holds(verdict != pkgsign::Verdict::good || !reader.takenBeyondChecked());
            }
            bool more = reader.nextPackage();
            long at = ftell(f);
            start = at >= 8 ? size_t(at) - 8 : 0;
            if (!more)
                break;
        } while (true);
    } catch (const BadFile&) {
    }
    fclose(f);
    return 0;
}
