#ifndef PKGSIGN_PACKAGE_SIGNATURE_H
#define PKGSIGN_PACKAGE_SIGNATURE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Checking the signature record of a package (section 9, its layout in
// <pkgformat/package_records.h>). This side uses libsodium's
// sodium_init, crypto_generichash and crypto_sign_verify_detached only,
// so that a small static build of it serves on the boot floppy.

namespace pkgsign {

constexpr size_t publicKeySize = 32;
constexpr size_t signatureSize = 64;
constexpr size_t keyIdSize = 8;
constexpr size_t digestSize = 64;

// Failures of this library: a key file that cannot be read or is not one,
// no usable libsodium.
class SignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// libsodium ready; SignError when it cannot be.
void initialise();

struct KeyId {
    unsigned char bytes[keyIdSize] = {};
    bool operator==(const KeyId&) const = default;
    std::string hex() const;   // 16 lower-case hex digits
};

struct PublicKey {
    unsigned char bytes[publicKeySize] = {};
    KeyId id;                  // derived from bytes
    std::string file;          // where it was read, for messages
};

KeyId keyIdOf(const unsigned char* publicKey);

// The text of a .pub file: "ed25519 KEYID PUBLICKEY\n", both in hex.
std::string publicKeyText(const unsigned char* publicKey);
// Parses that text; SignError (naming file) when it is not one, or when
// the key id in it is not the key's.
PublicKey parsePublicKey(const std::string& text, const std::string& file);

// The keys a reader trusts: every *.pub file of a directory.
class TrustedKeys {
public:
    TrustedKeys() = default;
    // A directory that does not exist holds no key unless required; one
    // that cannot be read, or a .pub file that is no key: SignError.
    static TrustedKeys fromDirectory(const std::string& directory, bool required);

    bool empty() const { return keys_.empty(); }
    size_t size() const { return keys_.size(); }
    const PublicKey* find(const KeyId& id, const unsigned char* publicKey) const;
    void add(const PublicKey& key) { keys_.push_back(key); }

private:
    std::vector<PublicKey> keys_;
};

// The running BLAKE2b-512 digest of a package's bytes. Copyable, so that
// the state before a read can be kept.
class PackageDigest {
public:
    PackageDigest();
    void update(const void* data, size_t n);
    void finish(unsigned char* digest) const;   // the state itself stays

private:
    alignas(64) unsigned char state_[512];
};

// The bytes Ed25519 signs for a package of that digest.
constexpr size_t messageSize = 8 + digestSize;
void signedMessage(const unsigned char* digest, unsigned char* message);

struct SignatureRecord {
    unsigned scheme = 0;
    unsigned reserved = 0;
    KeyId id;
    unsigned char publicKey[publicKeySize] = {};
    unsigned char signature[signatureSize] = {};
};
void encodeSignatureRecord(const SignatureRecord& record, unsigned char* out);
SignatureRecord decodeSignatureRecord(const unsigned char* in);

enum class Verdict {
    good,           // by the key in the record (and trusted, when checked against keys)
    unsigned_,      // the package carries no signature section
    malformed,      // a signature section of another size, scheme or key id
    notLast,        // sections follow the signature
    bad,            // the signature is not the key's for these bytes
    unknownKey,     // a good signature by a key not trusted
};

// Checks a record against the digest of the bytes before it: by the
// public key in the record when keys is null (what the package claims),
// else only by a trusted key with the record's id and public key.
Verdict checkRecord(const unsigned char* payload, size_t size, const unsigned char* digest, const TrustedKeys* keys);

const char* verdictText(Verdict verdict);

// How listings show a package's signature: "signed by KEYID", "unsigned",
// "bad signature"; checked against keys, "(trusted)" or "(not trusted)"
// after the key id.
std::string signatureText(Verdict verdict, const KeyId& id, bool againstKeys);

} // namespace pkgsign

#endif
