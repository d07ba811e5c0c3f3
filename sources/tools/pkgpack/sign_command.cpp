/*
 * Makes signing keys and signs package streams, turning the signing library's SignError into the
 * tool's PackError. A stream is rewritten package by package: the 8-byte header goes out first,
 * then the sections that stay, then the length in the header is patched by seeking back, and last
 * the package is signed where it lies in the output. Signing has to come last because it works on
 * the file itself and needs the final length and contents there. The output is committed after the
 * last package, so an exception on the way bypasses commit().
 */
#include "sign_command.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <pkgformat/package_records.h>
#include <pkgstream/bytes.h>

#include "failure.h"
#include "output_file.h"
#include <posixhandles/posix_handles.h>

void generateKey(const std::string& name, FILE* out)
{
    if (name.empty())
        throw PackError("keygen: the name is missing (-o NAME makes NAME.sec and NAME.pub)");
    try {
        pkgsign::SecretKey key = pkgsign::SecretKey::generate();
        pkgsign::writeKeyFiles(key, name);
        fprintf(out, "key %s: %s.sec (secret: keep it offline, mode 600), %s.pub\n", key.id().hex().c_str(),
                name.c_str(), name.c_str());
    } catch (const pkgsign::SignError& error) {
        throw PackError(std::string("keygen: ") + error.what());
    }
}

pkgsign::SecretKey loadSigningKey(const std::string& path)
{
    try {
        return pkgsign::SecretKey::load(path);
    } catch (const pkgsign::SignError& error) {
        throw PackError(error.what());
    }
}

void signWrittenPackage(FILE* file, uint64_t start, uint32_t magic, const pkgsign::SecretKey& key)
{
    // The signer gets the descriptor, not the stdio stream, so bytes still in the stdio buffer
    // must reach the file first; otherwise it would not see the end of the package.
    if (fflush(file) != 0)
        throw PackError(std::string("can't write the package: ") + strerror(errno));
    try {
        pkgsign::signPackageAt(fileno(file), start, magic, key);
    } catch (const pkgsign::SignError& error) {
        throw PackError(error.what());
    }
    // Puts the stream back at the end of the file, whatever the signer did through the descriptor,
    // so that the next package is appended behind the signature.
    if (fseek(file, 0, SEEK_END) != 0)
        throw PackError(std::string("can't write the package: ") + strerror(errno));
}

namespace {

// Exactly n bytes, or false at the end of the input (an error is thrown
// for one that ends inside them).
bool readExactly(FILE* in, unsigned char* buffer, size_t n, bool endAllowed, const std::string& name)
{
    size_t got = fread(buffer, 1, n, in);
    if (got == n)
        return true;
    if (ferror(in))
        throw PackError(name + ": " + strerror(errno));
    // Ending is allowed where a new package header could start: 0 bytes there give false, while 3
    // of the 8 bytes still throw.
    if (got == 0 && endAllowed)
        return false;
    throw PackError(name + ": cut short inside a package");
}

void copyBytes(FILE* in, FILE* out, uint64_t n, const std::string& name)
{
    unsigned char buffer[65536];
    while (n > 0) {
        // 70000 bytes go as one piece of 65536 and one of 4464.
        size_t piece = n < sizeof buffer ? size_t(n) : sizeof buffer;
        readExactly(in, buffer, piece, false, name);
        if (fwrite(buffer, 1, piece, out) != piece)
            throw PackError(std::string("can't write the stream: ") + strerror(errno));
        n -= piece;
    }
}

// Reads and drops the bytes instead of seeking, so that it also works when the input is a pipe.
void skipBytes(FILE* in, uint64_t n, const std::string& name)
{
    unsigned char buffer[4096];
    while (n > 0) {
        size_t piece = n < sizeof buffer ? size_t(n) : sizeof buffer;
        readExactly(in, buffer, piece, false, name);
        n -= piece;
    }
}

} // namespace

void signStream(const std::string& in, const std::string& out, const std::string& keyPath, bool dumb)
{
    if (keyPath.empty())
        throw PackError("sign: the key is missing (--key NAME.sec)");
    if (out.empty() || out == "-")
        throw PackError("sign: the output must be a file: lengths are filled in by seeking back");
    // Loaded before the output is opened, so a refused key ends the command without touching the
    // output.
    pkgsign::SecretKey key = loadSigningKey(keyPath);
    uint32_t magic = dumb ? dumbStreamMagic : streamMagic;

    bool standardInput = in == "-";
    std::string name = standardInput ? "standard input" : in;
    StdioFile opened;
    if (!standardInput) {
        opened = StdioFile(fopen(in.c_str(), "rb"));
        if (!opened)
            failWithErrno(in);
    }
    // opened owns a named file and stays empty for standard input, so stdin is not closed here.
    FILE* input = standardInput ? stdin : opened.get();

    NewStreamFile output(out);
    FILE* file = output.stream();
    unsigned packages = 0;
    unsigned char header[8];
    while (readExactly(input, header, sizeof header, true, name)) {
        if (get32(header) != magic)
            throw PackError(name + ": " + (packages ? "data after the last package is no package" : "no package stream"));
        uint64_t length = get32(header + 4);
        // The package's offset in the output, which differs from its offset in the input once an
        // earlier signature has been dropped.
        long start = ftell(file);
        if (start < 0 || fwrite(header, 1, sizeof header, file) != sizeof header)
            throw PackError(std::string("can't write the stream: ") + strerror(errno));
        uint64_t kept = 0;
        // done counts input bytes and kept those written. With length 100, a section of 24 data
        // bytes and a signature of 64, done goes 30, 100 and kept ends at 30.
        for (uint64_t done = 0; done < length;) {
            unsigned char section[6];
            if (length - done < sizeof section)
                throw PackError(name + ": invalid length of file");
            readExactly(input, section, sizeof section, false, name);
            uint64_t size = get32(section + 2);
            // The check above keeps this subtraction from wrapping, and size is compared rather
            // than added. With length 20 and done 0, a size of 14 fits and 15 is refused.
            if (length - done - sizeof section < size)
                throw PackError(name + ": invalid length of section");
            done += sizeof section + size;
            // An earlier signature goes: the new one is over what remains.
            if (get16(section) == sectionSignature) {
                skipBytes(input, size, name);
                continue;
            }
            if (fwrite(section, 1, sizeof section, file) != sizeof section)
                throw PackError(std::string("can't write the stream: ") + strerror(errno));
            copyBytes(input, file, size, name);
            kept += sizeof section + size;
        }
        // The package's length without the signature it had.
        unsigned char keptLength[4];
        // kept is never above length, which came from 32 bits, so the cast loses nothing.
        put32(keptLength, uint32_t(kept));
        // The length field follows the 4 bytes of the magic. Until now it held the input's length.
        if (fseek(file, start + 4, SEEK_SET) != 0 || fwrite(keptLength, 1, 4, file) != 4 ||
            fseek(file, 0, SEEK_END) != 0)
            throw PackError(std::string("can't write the stream: ") + strerror(errno));
        signWrittenPackage(file, uint64_t(start), magic, key);
        packages++;
    }
    if (packages == 0)
        throw PackError(name + ": empty, no package in it");
    output.commit();
}
