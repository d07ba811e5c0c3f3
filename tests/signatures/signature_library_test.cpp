// The signature library's pieces: key texts, secret key files and their
// modes, the record and its verdicts, the digest taken while streaming.
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include <pkgformat/package_records.h>
#include <pkgsign/package_signer.h>
#include <pkgsign/signed_reader.h>
#include <pkgstream/pkgstream.h>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pkgsign;
using namespace test_support;

// Round trip first, then refusals. Each bad text differs from a valid one in a single respect, so
// a refusal points to one rule of the parser; the file name passed along is only a label here, no
// file is read.
TEST(PublicKeyText, ReadsWhatItWritesAndRefusesTheRest)
{
    initialise();
    SecretKey key = SecretKey::generate();
    std::string text = publicKeyText(key.publicKey());
    PublicKey parsed = parsePublicKey(text, "k.pub");
    EXPECT_EQ(memcmp(parsed.bytes, key.publicKey(), publicKeySize), 0);
    EXPECT_EQ(parsed.id.hex(), key.id().hex());
    // The scheme and its space take 8 characters, the id's 16 hex digits and a space 17, so the
    // key's 64 digits start at 25. They are copied from the text itself: this line pins the
    // layout, while the memcmp above pins the key's bytes.
    EXPECT_EQ(text, "ed25519 " + key.id().hex() + " " + text.substr(8 + 17, 64) + "\n");
    EXPECT_NO_THROW(parsePublicKey(text.substr(0, text.size() - 1), "no line end"));

    // Character 8 is the first digit of the id. Swapping it for '0' or '1' always changes it and
    // keeps it a hex digit, so the only thing wrong is that the id no longer belongs to the key.
    std::string otherId = text;
    otherId[8] = otherId[8] == '0' ? '1' : '0';
    // The short key loses its last two digits and gets its line end back, 62 digits instead of 64.
    // The "zz" replaces digits inside the key (offset 30, where the key starts at 25) and leaves
    // the length as it was.
    std::vector<std::pair<const char*, std::string>> bad = {
        {"empty", ""},
        {"another scheme", "rsa" + text.substr(7)},
        {"key id not the key's", otherId},
        {"short key", text.substr(0, text.size() - 3) + "\n"},
        {"not hex", text.substr(0, 30) + "zz" + text.substr(32)},
        {"two lines", text + text},
    };
    for (const auto& [what, candidate] : bad) {
        SCOPED_TRACE(what);
        EXPECT_THROW(parsePublicKey(candidate, "k.pub"), SignError);
    }
}

TEST(SecretKeyFile, WrittenPrivateAndRefusedWhenOthersMayReadIt)
{
    TempDir dir(TEST_WORK_DIR);
    SecretKey key = SecretKey::generate();
    {
        Umask open(0);   // the files' modes do not depend on the mask
        writeKeyFiles(key, dir / "k");
    }
    EXPECT_EQ(modeOf(dir / "k.sec"), 0600u);
    EXPECT_EQ(modeOf(dir / "k.pub"), 0644u);
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"k.pub", "k.sec"}));   // nothing else left
    EXPECT_EQ(SecretKey::load(dir / "k.sec").id().hex(), key.id().hex());
    // Never over an existing key.
    SecretKey other = SecretKey::generate();
    // A second writer with the same name must fail without touching the first pair; the load after
    // it shows that the old secret is still the one on disk.
    EXPECT_THROW(writeKeyFiles(other, dir / "k"), SignError);
    EXPECT_EQ(SecretKey::load(dir / "k.sec").id().hex(), key.id().hex());
    // Nor the secret of a pair whose public half is there.
    writeFile(dir / "half.pub", "x\n");
    EXPECT_THROW(writeKeyFiles(other, dir / "half"), SignError);
    EXPECT_FALSE(exists(dir / "half.sec"));

    // Each mode gives group or others a read or write bit while the owner's bits stay 6. Writing
    // is refused like reading, as 0620 and 0602 show.
    for (mode_t mode : {0640, 0604, 0620, 0602, 0644, 0660}) {
        SCOPED_TRACE(mode);
        chmod((dir / "k.sec").c_str(), mode);
        // ADD_FAILURE records the failure and goes on, so a mode that is wrongly accepted does not
        // keep the later ones from being tried.
        try {
            SecretKey::load(dir / "k.sec");
            ADD_FAILURE() << "loaded";
        } catch (const SignError& error) {
            EXPECT_NE(std::string(error.what()).find("group or others"), std::string::npos);
            // The message names the file and never the secret.
            std::string secret = readFile(dir / "k.sec").substr(32, 64);
            // The secret's 64 digits start at 32 in the file: "ed25519-secret " is 15 characters,
            // the id with its space 17.
            EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos);
        }
    }
    // 0400 loads as well, so the rule is about the bits of group and others and does not demand
    // exactly 0600.
    chmod((dir / "k.sec").c_str(), 0400);
    EXPECT_NO_THROW(SecretKey::load(dir / "k.sec"));
    // Both files are written with 0600 so that their text is what gets them refused and not their
    // mode. The first has a secret of two digits; the second has the full 64, but an id that is
    // not that key's.
    writeFile(dir / "bad.sec", "ed25519-secret 0011223344556677 00\n", 0600);
    EXPECT_THROW(SecretKey::load(dir / "bad.sec"), SignError);
    writeFile(dir / "wrong-id.sec", "ed25519-secret 0011223344556677 " + std::string(64, '1') + "\n", 0600);
    EXPECT_THROW(SecretKey::load(dir / "wrong-id.sec"), SignError);
}

// A record over a digest, judged by the key it names and by trusted keys.
TEST(SignatureRecord, Verdicts)
{
    initialise();
    SecretKey signer = SecretKey::generate();
    SecretKey stranger = SecretKey::generate();
    // Signing and checking both start from a finished digest, so any fixed bytes will do and no
    // package has to be built.
    unsigned char digest[digestSize];
    for (unsigned i = 0; i < digestSize; i++)
        digest[i] = (unsigned char)i;
    auto recordBy = [&](const SecretKey& key) {
        std::vector<unsigned char> bytes(signatureRecordSize);
        encodeSignatureRecord(signDigest(key, digest), bytes.data());
        return bytes;
    };
    TrustedKeys trusted;
    trusted.add(parsePublicKey(publicKeyText(signer.publicKey()), "signer.pub"));

    // Without a key list a record is judged only by the public key it carries, so the stranger's
    // is good too. With the list the same bytes become unknownKey: a valid signature alone does
    // not make a signer accepted.
    std::vector<unsigned char> good = recordBy(signer);
    EXPECT_EQ(checkRecord(good.data(), good.size(), digest, nullptr), Verdict::good);
    EXPECT_EQ(checkRecord(good.data(), good.size(), digest, &trusted), Verdict::good);
    std::vector<unsigned char> foreign = recordBy(stranger);
    EXPECT_EQ(checkRecord(foreign.data(), foreign.size(), digest, nullptr), Verdict::good);
    EXPECT_EQ(checkRecord(foreign.data(), foreign.size(), digest, &trusted), Verdict::unknownKey);
    // The stranger's record naming the trusted key's id: its public key is
    // compared whole, and the id must be the key's.
    std::vector<unsigned char> borrowedId = foreign;
    memcpy(borrowedId.data() + 4, good.data() + 4, keyIdSize);
    EXPECT_EQ(checkRecord(borrowedId.data(), borrowedId.size(), digest, &trusted), Verdict::malformed);

    unsigned char otherDigest[digestSize];
    memcpy(otherDigest, digest, sizeof otherDigest);
    // One bit of the digest's last byte differs. The record itself is still well formed, so the
    // verdict is bad and not malformed.
    otherDigest[63] ^= 1;
    EXPECT_EQ(checkRecord(good.data(), good.size(), otherDigest, &trusted), Verdict::bad);
    // These are edges of the record's fields: the id at 4 to 11, the public key at 12 to 43, the
    // signature at 44 to 107. Damage to id or key breaks their agreement and counts as malformed
    // before any signature matters; from 44 on only the signature fails.
    for (size_t at : {0u, 2u, 4u, 11u, 12u, 43u, 44u, 107u}) {
        SCOPED_TRACE(at);
        std::vector<unsigned char> damaged = good;
        damaged[at] ^= 0x01;
        Verdict verdict = checkRecord(damaged.data(), damaged.size(), digest, &trusted);
        EXPECT_EQ(verdict, at < 44 ? Verdict::malformed : Verdict::bad);
    }
    EXPECT_EQ(checkRecord(good.data(), good.size() - 1, digest, &trusted), Verdict::malformed);
}

// The digest of a package taken by the reader, whether its bytes are read
// or passed over, equals the digest of the bytes before the signature.
TEST(SignedReader, DigestCoversThePackageBeforeItsSignature)
{
    initialise();
    SecretKey key = SecretKey::generate();
    TempDir dir(TEST_WORK_DIR);
    std::string path = dir / "s.tpk";
    // Two packages: sections 1 and 2, then 1, 5 and 4; signed in place.
    auto section = [](unsigned type, const std::string& payload) {
        // A section header is 6 bytes, the type in two and the length in four, low byte first.
        // Only the two low length bytes are filled in, enough for payloads up to 65535: 5000
        // becomes 0x88, 0x13.
        std::string bytes(6, '\0');
        bytes[0] = char(type);
        bytes[2] = char(payload.size());
        bytes[3] = char(payload.size() >> 8);
        return bytes + payload;
    };
    auto package = [](const std::string& sections) {
        // The magic takes 4 bytes and the length 4 more; the length counts the sections only, not
        // these 8 bytes.
        std::string header = "\x1e\xf1\xd0\xba" + std::string(4, '\0');
        header[4] = char(sections.size());
        header[5] = char(sections.size() >> 8);
        return header + sections;
    };
    std::string first = package(section(1, std::string(32, 'a')) + section(2, "text"));
    std::string second = package(section(1, std::string(32, 'b')) + section(5, std::string(5000, 'x')) +
                                 section(4, "zz"));
    writeFile(path, first);
    int fd = open(path.c_str(), O_RDWR);
    // Signing appends to the package, so the second one can be written only at the offset returned
    // here. The first is 8 + 38 + 10 = 56 bytes, its signature section 6 + 108, and the second
    // starts at 170.
    uint64_t end = signPackageAt(fd, 0, streamMagic, key);
    EXPECT_EQ(end, first.size() + 6 + signatureRecordSize);
    ASSERT_EQ(pwrite(fd, second.data(), second.size(), off_t(end)), ssize_t(second.size()));
    signPackageAt(fd, end, streamMagic, key);
    close(fd);

    for (bool readEverything : {false, true}) {
        SCOPED_TRACE(readEverything);
        FILE* file = fopen(path.c_str(), "rb");
        Reader source(file, streamMagic);
        SignedReader reader(source, streamMagic);
        reader.accept(sectionSignature);
        if (readEverything)
            for (unsigned type : {1, 2, 4, 5})
                reader.accept(type);
        std::vector<Verdict> verdicts;
        do {
            // Type 0 marks the end of a package's sections, and nextPackage then moves on to the
            // next package, if there is one. The signature is accepted in both passes, for the
            // verdict can only be asked for while the reader stands at that section.
            for (reader.next(); reader.sectionType() != 0; reader.next()) {
                if (reader.sectionType() == sectionSignature) {
                    verdicts.push_back(reader.check(nullptr));
                } else if (readEverything) {
                    std::string payload(reader.sectionLength(), '\0');
                    reader.read(payload.data(), unsigned(payload.size()));
                }
            }
        } while (reader.nextPackage());
        fclose(file);
        // Two good verdicts, one for each package, also show that the digest starts anew at the
        // second: carried over from the first, it would not match.
        EXPECT_EQ(verdicts, (std::vector<Verdict>{Verdict::good, Verdict::good}));
        EXPECT_FALSE(reader.takenBeyondChecked());
    }
}

} // namespace
