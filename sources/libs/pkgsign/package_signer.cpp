/*
 * Makes and stores Ed25519 keys, and signs a package in place in its file. A SecretKey comes from
 * a 32-byte seed, which generate() draws at random and load() reads from a file; derive() then
 * makes the key pair. signPackageAt() hashes the header as it will stand after signing, then the
 * rest of the package, and appends the record from signDigest() as a section. A reader hashing the
 * signed file has that same digest just before the signature section, so the length must be raised
 * before hashing.
 */
#include "package_signer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <pkgformat/package_records.h>
#include <pkgstream/bytes.h>

namespace pkgsign {

namespace {

bool readAt(int fd, unsigned char* buffer, size_t n, uint64_t offset)
{
    // pread() may give fewer bytes than asked, so the loop goes on from where it stopped. A result
    // of 0 means the file ended before n bytes were in, and fails.
    while (n > 0) {
        ssize_t got = pread(fd, buffer, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

bool writeAt(int fd, const unsigned char* buffer, size_t n, uint64_t offset)
{
    while (n > 0) {
        ssize_t put = pwrite(fd, buffer, n, off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        buffer += put;
        n -= size_t(put);
        offset += uint64_t(put);
    }
    return true;
}

bool writeAll(int fd, const char* data, size_t n)
{
    return writeAt(fd, reinterpret_cast<const unsigned char*>(data), n, 0);
}

// text complete under a temporary name beside path, then linked to path
// (never over an existing file).
void writeNewFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::string temporary;
    int fd = -1;
    // O_EXCL refuses a name that exists, and then the next number is tried, up to 100 names. Any
    // other error ends the search.
    for (unsigned attempt = 0; fd < 0 && attempt < 100; attempt++) {
        temporary = path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(attempt);
        // Created with no access for anyone but the owner, whatever the mask.
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw SignError(path + ": " + strerror(errno));
    // fchmod() sets the mode exactly, where the one given to open() is cut by the umask. fsync()
    // comes before link(), so the final name appears only after the contents are flushed.
    bool written = writeAll(fd, text.data(), text.size()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int error = errno;
    written = close(fd) == 0 && written;
    // link() fails when path exists, where rename() would replace it.
    if (!written || link(temporary.c_str(), path.c_str()) != 0) {
        error = written ? errno : error;
        unlink(temporary.c_str());
        throw SignError(path + ": " + strerror(error));
    }
    unlink(temporary.c_str());
}

} // namespace

// Each copy holds the secret for itself and wipes it in its own destructor.
SecretKey::SecretKey(const SecretKey& other)
{
    memcpy(seed_, other.seed_, sizeof seed_);
    memcpy(secret_, other.secret_, sizeof secret_);
    memcpy(publicKey_, other.publicKey_, sizeof publicKey_);
}

SecretKey::~SecretKey()
{
    // A plain memset() on an object about to go could be optimised away; sodium_memzero() is not.
    sodium_memzero(seed_, sizeof seed_);
    sodium_memzero(secret_, sizeof secret_);
}

void SecretKey::derive()
{
    // seed_ must be filled first. The same seed gives the same pair, so the key file needs to
    // store only the seed.
    crypto_sign_seed_keypair(publicKey_, secret_, seed_);
}

SecretKey SecretKey::generate()
{
    initialise();
    SecretKey key;
    randombytes_buf(key.seed_, sizeof key.seed_);
    key.derive();
    return key;
}

SecretKey SecretKey::load(const std::string& path)
{
    initialise();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw SignError(path + ": " + strerror(errno));
    struct stat st;
    // fstat() asks about the file already open, so the file checked is the one read, even if path
    // comes to name another.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw SignError(path + ": not a secret key file");
    }
    // Mode 0640 gives 040 and is refused; 0600 gives 0.
    if (st.st_mode & 077) {
        close(fd);
        throw SignError(path + ": a secret key that group or others may read or write is refused "
                               "(chmod 600 it, and make a new key if others may have read it)");
    }
    char text[200];
    ssize_t got = read(fd, text, sizeof text);
    close(fd);
    SecretKey key;
    // "ed25519-secret " 16 hex " " 64 hex "\n"
    const char prefix[] = "ed25519-secret ";
    // 15 + 16 + 1 + 64 + 1 = 97 bytes. The buffer holds 200, so a longer file shows as another
    // count and is refused.
    const size_t length = sizeof prefix - 1 + 2 * keyIdSize + 1 + 2 * seedSize + 1;
    bool ok = got == ssize_t(length) && memcmp(text, prefix, sizeof prefix - 1) == 0 &&
              text[sizeof prefix - 1 + 2 * keyIdSize] == ' ' && text[length - 1] == '\n';
    const char* seedHex = text + sizeof prefix - 1 + 2 * keyIdSize + 1;
    for (size_t i = 0; ok && i < seedSize; i++) {
        unsigned value = 0;
        for (int half = 0; ok && half < 2; half++) {
            char c = seedHex[2 * i + half];
            // Lower case only, as fileText() writes it. A bad digit clears ok, which ends both
            // loops.
            int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            ok = v >= 0;
            value = value << 4 | unsigned(v);
        }
        key.seed_[i] = (unsigned char)value;
    }
    // The key id is copied out before text, which holds the seed, is wiped; the wipe precedes the
    // throw so that it happens for a refused file too.
    std::string claimed = ok ? std::string(text + sizeof prefix - 1, 2 * keyIdSize) : std::string();
    sodium_memzero(text, sizeof text);
    if (!ok)
        throw SignError(path + ": not a secret key file");
    key.derive();
    if (claimed != key.id().hex())
        throw SignError(path + ": the key id is not the key's");
    return key;
}

void SecretKey::sign(const unsigned char* message, size_t n, unsigned char* signature) const
{
    crypto_sign_detached(signature, nullptr, message, n, secret_);
}

std::string SecretKey::fileText() const
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "ed25519-secret " + id().hex() + " ";
    for (unsigned char byte : seed_) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text + "\n";
}

void writeKeyFiles(const SecretKey& key, const std::string& name)
{
    // Neither of a pair is made beside an existing one.
    for (const char* suffix : {".sec", ".pub"}) {
        struct stat st;
        // lstat() does not follow links, so a symbolic link that leads nowhere counts as existing
        // too.
        if (lstat((name + suffix).c_str(), &st) == 0)
            throw SignError(name + suffix + ": " + strerror(EEXIST));
        if (errno != ENOENT)
            throw SignError(name + suffix + ": " + strerror(errno));
    }
    std::string secret = key.fileText();
    try {
        writeNewFile(name + ".sec", secret, 0600);
    } catch (...) {
        // The string holds the seed, so it is wiped when writing fails as well.
        sodium_memzero(secret.data(), secret.size());
        throw;
    }
    sodium_memzero(secret.data(), secret.size());
    writeNewFile(name + ".pub", publicKeyText(key.publicKey()), 0644);
}

SignatureRecord signDigest(const SecretKey& key, const unsigned char* digest)
{
    unsigned char message[messageSize];
    signedMessage(digest, message);
    SignatureRecord record;
    // reserved keeps its default 0, which checkRecord() demands.
    record.scheme = signatureSchemeEd25519Blake2b;
    record.id = key.id();
    memcpy(record.publicKey, key.publicKey(), publicKeySize);
    key.sign(message, sizeof message, record.signature);
    return record;
}

uint64_t signPackageAt(int fd, uint64_t start, uint32_t magic, const SecretKey& key)
{
    unsigned char header[8];
    if (!readAt(fd, header, sizeof header, start))
        throw SignError(std::string("can't read the package: ") + (errno ? strerror(errno) : "cut short"));
    if (get32(header) != magic)
        throw SignError("no package to sign");
    uint64_t length = get32(header + 4);
    // Adds the 6 bytes of section header and the record. The sum is made in 64 bits and cannot
    // wrap, so the test below catches a length the 32-bit field could not hold.
    uint64_t signedLength = length + 6 + signatureRecordSize;
    if (signedLength > 0xFFFFFFFF)
        throw SignError("the package is too big to take a signature");
    put32(header + 4, uint32_t(signedLength));

    PackageDigest digest;
    digest.update(header, sizeof header);
    unsigned char buffer[65536];
    for (uint64_t done = 0; done < length;) {
        size_t n = length - done < sizeof buffer ? size_t(length - done) : sizeof buffer;
        if (!readAt(fd, buffer, n, start + 8 + done))
            throw SignError(std::string("can't read the package: ") + (errno ? strerror(errno) : "cut short"));
        digest.update(buffer, n);
        done += n;
    }
    unsigned char hash[digestSize];
    digest.finish(hash);
    // Two bytes of type, four of length, then the record. The digest was finished before this, so
    // it covers none of the section.
    unsigned char section[6 + signatureRecordSize];
    put16(section, sectionSignature);
    put32(section + 2, signatureRecordSize);
    encodeSignatureRecord(signDigest(key, hash), section + 6);

    uint64_t end = start + 8 + length;
    // The section is written before the length: if it fails, the header keeps its old length. With
    // start 0 and length 1000 the section goes to offset 1008.
    if (!writeAt(fd, section, sizeof section, end) || !writeAt(fd, header + 4, 4, start + 4))
        throw SignError(std::string("can't write the signature: ") + strerror(errno));
    return end + sizeof section;
}

} // namespace pkgsign
