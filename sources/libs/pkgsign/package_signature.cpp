/*
 * Checks a package's Ed25519 signature record and reads the public keys it may be trusted by. The
 * package's bytes run through PackageDigest, signedMessage() puts a fixed prefix before the
 * result, and checkRecord() verifies the signature over that with the public key the record itself
 * carries. Trust is a separate, later step: when the caller gives TrustedKeys, the key must also
 * be among them. parsePublicKey() and checkRecord() recompute the key id from the key, so a stated
 * id is only compared. initialise() must come before the other libsodium calls.
 */
#include "package_signature.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <pkgformat/package_records.h>
#include <pkgstream/bytes.h>

namespace pkgsign {

// The header keeps libsodium's state as plain bytes, which stateOf() casts to the real type, so
// their size and alignment must be enough for it.
static_assert(sizeof(crypto_generichash_state) <= 512, "PackageDigest's state is too small");
static_assert(alignof(crypto_generichash_state) <= 64, "PackageDigest's state is not aligned enough");
static_assert(crypto_sign_PUBLICKEYBYTES == publicKeySize && crypto_sign_BYTES == signatureSize);

namespace {

const char hexDigits[] = "0123456789abcdef";

std::string toHex(const unsigned char* bytes, size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; i++) {
        text += hexDigits[bytes[i] >> 4];
        text += hexDigits[bytes[i] & 15];
    }
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text must be exactly 2 * n digits, of either case. On a bad digit out may already hold the
// bytes before it, so it counts only when the result is true.
bool fromHex(const std::string& text, unsigned char* out, size_t n)
{
    if (text.size() != 2 * n)
        return false;
    for (size_t i = 0; i < n; i++) {
        int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = (unsigned char)(high << 4 | low);
    }
    return true;
}

crypto_generichash_state& stateOf(unsigned char* bytes)
{
    return *reinterpret_cast<crypto_generichash_state*>(bytes);
}

// A small text file whole; false when it cannot be read.
bool readSmallFile(int directory, const char* name, std::string& text)
{
    int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    char buffer[512];
    ssize_t got;
    text.clear();
    // A read of 0 marks the end. Past 4096 bytes the loop stops with got still above 0, so a
    // larger file is refused rather than cut.
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 4096)
        text.append(buffer, size_t(got));
    // close() may change errno, which the caller puts in its message.
    int error = errno;
    close(fd);
    errno = error;
    return got == 0;
}

} // namespace

void initialise()
{
    // sodium_init() gives 1 when it has already run, so calling this again does no harm.
    if (sodium_init() < 0)
        throw SignError("libsodium cannot be initialised");
}

std::string KeyId::hex() const
{
    return toHex(bytes, sizeof bytes);
}

KeyId keyIdOf(const unsigned char* publicKey)
{
    // BLAKE2b mixes the output length into the hash, so the id must stay the first 8 bytes of a
    // 32-byte hash; a 64-byte hash cut to 8 would give other ids.
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, publicKey, publicKeySize, nullptr, 0);
    KeyId id;
    memcpy(id.bytes, hash, sizeof id.bytes);
    return id;
}

std::string publicKeyText(const unsigned char* publicKey)
{
    return "ed25519 " + keyIdOf(publicKey).hex() + " " + toHex(publicKey, publicKeySize) + "\n";
}

PublicKey parsePublicKey(const std::string& text, const std::string& file)
{
    std::string line = text;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    PublicKey key;
    key.file = file;
    const std::string prefix = "ed25519 ";
    size_t space = line.find(' ', prefix.size());
    unsigned char claimed[keyIdSize];
    // The order matters: substr() is reached only once the prefix and the second space are known
    // to be there. Anything after the key makes the last part too long for fromHex().
    if (line.compare(0, prefix.size(), prefix) != 0 || space == std::string::npos ||
        !fromHex(line.substr(prefix.size(), space - prefix.size()), claimed, sizeof claimed) ||
        !fromHex(line.substr(space + 1), key.bytes, sizeof key.bytes))
        throw SignError(file + ": not a public key (\"ed25519 KEYID PUBLICKEY\" in hex)");
    key.id = keyIdOf(key.bytes);
    if (memcmp(claimed, key.id.bytes, sizeof claimed) != 0)
        throw SignError(file + ": the key id is not the key's");
    return key;
}

TrustedKeys TrustedKeys::fromDirectory(const std::string& directory, bool required)
{
    TrustedKeys keys;
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT && !required)
            return keys;
        throw SignError("can't read keys " + directory + ": " + strerror(errno));
    }
    // From here on dir owns fd, and closedir() closes both.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        throw SignError("can't read keys " + directory + ": " + strerror(errno));
    }
    std::vector<std::string> names;
    // readdir() returns null at the end and on failure alike; errno, cleared first, tells them
    // apart.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pub") == 0)
            names.push_back(name);
    }
    // Kept while the files are read: a listing that broke off is refused at the end, even if each
    // name it gave was a good key.
    int error = errno;
    // Sorted so that the order of the keys, and which bad file is reported, does not depend on the
    // directory's own order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string text;
        if (!readSmallFile(dirfd(dir), name.c_str(), text)) {
            error = errno;
            closedir(dir);
            throw SignError("can't read key " + directory + "/" + name + ": " + strerror(error));
        }
        try {
            keys.add(parsePublicKey(text, directory + "/" + name));
        } catch (...) {
            closedir(dir);
            throw;
        }
    }
    closedir(dir);
    if (error != 0)
        throw SignError("can't read keys " + directory + ": " + strerror(error));
    return keys;
}

const PublicKey* TrustedKeys::find(const KeyId& id, const unsigned char* publicKey) const
{
    // An id is only 8 bytes of a hash, so the whole key is compared too.
    for (const PublicKey& key : keys_)
        if (key.id == id && memcmp(key.bytes, publicKey, publicKeySize) == 0)
            return &key;
    return nullptr;
}

PackageDigest::PackageDigest()
{
    // finish() must ask for the same digestSize, as BLAKE2b fixes the output length at the start.
    crypto_generichash_init(&stateOf(state_), nullptr, 0, digestSize);
}

void PackageDigest::update(const void* data, size_t n)
{
    crypto_generichash_update(&stateOf(state_), static_cast<const unsigned char*>(data), n);
}

void PackageDigest::finish(unsigned char* digest) const
{
    // Finishing consumes the state: on a copy.
    alignas(64) unsigned char copy[sizeof state_];
    memcpy(copy, state_, sizeof copy);
    crypto_generichash_final(&stateOf(copy), digest, digestSize);
}

void signedMessage(const unsigned char* digest, unsigned char* message)
{
    // These 8 bytes are signed along with the digest, so a signature over a bare digest does not
    // verify. Changing them makes existing signatures bad. message needs room for 8 + 64 = 72
    // bytes.
    static const unsigned char context[8] = {'P', 'K', 'G', 'S', 'I', 'G', 1, 0};
    memcpy(message, context, sizeof context);
    memcpy(message + sizeof context, digest, digestSize);
}

void encodeSignatureRecord(const SignatureRecord& record, unsigned char* out)
{
    // The fields lie at 0, 2, 4, 12 and 44 and fill 2 + 2 + 8 + 32 + 64 = 108 bytes, which out
    // must have room for; decodeSignatureRecord() uses the same offsets.
    put16(out, record.scheme);
    put16(out + 2, record.reserved);
    memcpy(out + 4, record.id.bytes, keyIdSize);
    memcpy(out + 12, record.publicKey, publicKeySize);
    memcpy(out + 44, record.signature, signatureSize);
}

SignatureRecord decodeSignatureRecord(const unsigned char* in)
{
    SignatureRecord record;
    record.scheme = get16(in);
    record.reserved = get16(in + 2);
    memcpy(record.id.bytes, in + 4, keyIdSize);
    memcpy(record.publicKey, in + 12, publicKeySize);
    memcpy(record.signature, in + 44, signatureSize);
    return record;
}

Verdict checkRecord(const unsigned char* payload, size_t size, const unsigned char* digest, const TrustedKeys* keys)
{
    // Tested before decoding, which reads at fixed offsets and is not told the size.
    if (size != signatureRecordSize)
        return Verdict::malformed;
    SignatureRecord record = decodeSignatureRecord(payload);
    if (record.scheme != signatureSchemeEd25519Blake2b || record.reserved != 0 ||
        !(record.id == keyIdOf(record.publicKey)))
        return Verdict::malformed;
    unsigned char message[messageSize];
    signedMessage(digest, message);
    // This comes before the key lookup, so unknownKey says that the signature itself holds.
    if (crypto_sign_verify_detached(record.signature, message, sizeof message, record.publicKey) != 0)
        return Verdict::bad;
    // Null keys leaves trust out; an empty TrustedKeys turns each good signature into unknownKey.
    if (keys && !keys->find(record.id, record.publicKey))
        return Verdict::unknownKey;
    return Verdict::good;
}

const char* verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::good: return "good signature";
    case Verdict::unsigned_: return "unsigned";
    case Verdict::malformed: return "bad signature section";
    case Verdict::notLast: return "signature not the last section";
    case Verdict::bad: return "bad signature";
    case Verdict::unknownKey: return "signed by an unknown key";
    }
    return "?";
}

std::string signatureText(Verdict verdict, const KeyId& id, bool againstKeys)
{
    switch (verdict) {
    case Verdict::good:
        return "signed by " + id.hex() + (againstKeys ? " (trusted)" : "");
    case Verdict::unknownKey:
        return "signed by " + id.hex() + " (not trusted)";
    case Verdict::unsigned_:
        return "unsigned";
    case Verdict::bad:
        return "bad signature";
    default:
        // For malformed and notLast, as in "bad signature (signature not the last section)".
        return std::string("bad signature (") + verdictText(verdict) + ")";
    }
}

} // namespace pkgsign
