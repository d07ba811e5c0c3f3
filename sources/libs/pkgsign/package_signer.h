#ifndef PKGSIGN_PACKAGE_SIGNER_H
#define PKGSIGN_PACKAGE_SIGNER_H

#include <cstdint>
#include <string>

#include "package_signature.h"

// The signing side, for the package builder: key files and the signature
// section appended to a package written to a file.

namespace pkgsign {

constexpr size_t seedSize = 32;

// A secret key, held only as long as it is needed and wiped after.
class SecretKey {
public:
    // NAME.sec: "ed25519-secret KEYID SEED\n" in hex, mode 0600. A file
    // that group or others may read (or write), or that is no regular
    // file, is refused; so is one whose key id is not the key's. No
    // message ever shows the secret.
    static SecretKey load(const std::string& path);
    static SecretKey generate();

    SecretKey(const SecretKey& other);
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey();

    const unsigned char* publicKey() const { return publicKey_; }
    KeyId id() const { return keyIdOf(publicKey_); }
    void sign(const unsigned char* message, size_t n, unsigned char* signature) const;
    // The text of the .sec file (the secret in it): for writing it only.
    std::string fileText() const;

private:
    SecretKey() = default;
    void derive();

    unsigned char seed_[seedSize] = {};
    unsigned char secret_[64] = {};
    unsigned char publicKey_[publicKeySize] = {};
};

// Writes NAME.sec (0600) and NAME.pub (0644), each made complete under a
// temporary name in the same directory and then linked to its name, so
// that neither is ever seen half written nor the secret readable by
// others; an existing NAME.sec or NAME.pub is not replaced (SignError).
void writeKeyFiles(const SecretKey& key, const std::string& name);

// The signature record by key of a package of that digest.
SignatureRecord signDigest(const SecretKey& key, const unsigned char* digest);

// Signs the package whose header is at offset start of the file fd and
// which ends at the end of the file: appends the signature section and
// counts it in the package's length. The package must not be signed
// already. Returns the new end of the package. SignError on a read or
// write failure or when no package of that magic is there.
uint64_t signPackageAt(int fd, uint64_t start, uint32_t magic, const SecretKey& key);

} // namespace pkgsign

#endif
