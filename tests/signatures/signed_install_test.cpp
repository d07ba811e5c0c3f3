// Signed package streams end to end: keys and streams made by the real
// pkgpack on real trees, installed by the real pkgunpack in a sandbox
// (test_support/sandbox.h), and every way of tampering with a signed
// package refused before anything of it is in place.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/files.h"
#include "test_support/program_run.h"
#include "test_support/sandbox.h"
#include "test_support/temp_dir.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const unsigned signatureType = 9;
// The section's 6-byte header and the 108-byte record: 114 bytes, by which a signed package is
// longer than its unsigned twin.
const size_t signatureSection = 6 + 108;

// Four bytes, low byte first. The casts to unsigned char matter where char is signed: 5000 is
// stored as 0x88 0x13 0 0, and 0x88 taken as a negative char would set all the higher bits.
uint32_t get32(const std::string& bytes, size_t at)
{
    return uint32_t((unsigned char)bytes[at]) | uint32_t((unsigned char)bytes[at + 1]) << 8 |
           uint32_t((unsigned char)bytes[at + 2]) << 16 | uint32_t((unsigned char)bytes[at + 3]) << 24;
}

// Overwrites four bytes in place and never lengthens the string, so at + 3 must lie within it.
void put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = char(value >> (8 * i));
}

// Where a package's pieces are, in a stream's bytes.
struct Section {
    unsigned type;
    size_t header;   // offset of its 6-byte header
    size_t length;   // of its payload
};
// All offsets count from the start of the whole stream and not from the package; end is one past
// its last byte. They fit only the stream they were taken from: a change of equal size keeps them
// valid, a removal shifts everything behind it.
struct PackageLayout {
    size_t start, end;
    std::vector<Section> sections;
};

// Walks the stream by the lengths it states and does not check them, so it is meant for undamaged
// streams; the tests take the layout first and tamper afterwards.
std::vector<PackageLayout> layoutOf(const std::string& stream)
{
    std::vector<PackageLayout> packages;
    for (size_t at = 0; at + 8 <= stream.size();) {
        // The length at offset 4 leaves out the 8-byte header. A package at 0 with length 48 ends
        // at 56, and its first section header is at 8.
        PackageLayout package{at, at + 8 + get32(stream, at + 4), {}};
        for (size_t s = at + 8; s + 6 <= package.end;) {
            unsigned type = (unsigned char)stream[s] | (unsigned char)stream[s + 1] << 8;
            size_t length = get32(stream, s + 2);
            package.sections.push_back({type, s, length});
            // Header and payload together: a section at 8 with 32 bytes of payload puts the next
            // header at 46.
            s += 6 + length;
        }
        packages.push_back(package);
        at = package.end;
    }
    return packages;
}

// Gives the first section of that type, as a reference into the package's own vector, so the
// layout must outlive its use. A missing type throws, so that a case can't go on to damage some
// other byte.
const Section& sectionOf(const PackageLayout& package, unsigned type)
{
    for (const Section& section : package.sections)
        if (section.type == type)
            return section;
    throw std::runtime_error("no section of type " + std::to_string(type));
}

// The package at index, its signature section taken out.
std::string withoutSignature(const std::string& stream, const PackageLayout& package)
{
    const Section& signature = sectionOf(package, signatureType);
    std::string result = stream;
    result.erase(signature.header, 6 + signature.length);
    // The package length has to shrink with the section; left alone, it would claim the 114 bytes
    // that follow as part of this package, and the test would meet a broken stream instead of an
    // unsigned package. The length field lies before the removed bytes, so its offset still holds.
    put32(result, package.start + 4, get32(stream, package.start + 4) - uint32_t(signatureSection));
    return result;
}

// The signature section of package replaced by the one of donor (from
// whatever stream), same size.
std::string withSignatureOf(const std::string& stream, const PackageLayout& package, const std::string& donorStream,
                            const PackageLayout& donor)
{
    const Section& mine = sectionOf(package, signatureType);
    const Section& theirs = sectionOf(donor, signatureType);
    std::string result = stream;
    // Both sections are 114 bytes, so no length field needs a change and the signature is the only
    // thing that differs.
    result.replace(mine.header, signatureSection, donorStream.substr(theirs.header, signatureSection));
    return result;
}

std::string flipped(std::string bytes, size_t at)
{
    // Flips a single bit in a copy, leaving the caller's stream whole for the next case. at()
    // throws for an offset past the end, where [] would be undefined.
    bytes.at(at) ^= 0x20;
    return bytes;
}

// Everything under a directory as text: names, types, modes, owners,
// times and contents; the lines sorted. The times the installer does not
// set (of links, of the database's files) are left out.
std::string treeText(const std::string& root)
{
    // A missing root gets a text of its own, since an empty directory gives an empty string and
    // the two must not compare equal.
    std::vector<std::string> lines;
    if (!exists(root))
        return "<missing>";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = entry.path().string().substr(root.size());
        // The entry itself is looked at and not what it points to, so a link shows up as a link,
        // even when its target is missing.
        struct stat st = lstatOf(entry.path().string());
        std::string line = name + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                           std::to_string(st.st_gid);
        // Directories' times are left out as well. The rfind from position 0 asks whether the name
        // starts with /var/pdb/, not whether it contains it.
        if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && name.rfind("/var/pdb/", 0) != 0)
            line += " " + std::to_string(st.st_mtime);
        if (S_ISREG(st.st_mode))
            line += " " + readFile(entry.path().string());
        else if (S_ISLNK(st.st_mode))
            line += " -> " + fs::read_symlink(entry.path()).string();
        lines.push_back(line);
    }
    // The directory iterator promises no order, so two equal trees could give different texts
    // without the sort.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Names under root that the installer uses for what it has staged.
std::vector<std::string> temporariesUnder(const std::string& root)
{
    std::vector<std::string> found;
    if (!exists(root))
        return found;
    // Only an entry's own name is searched, not its path. A root that is missing gives an empty
    // list just as one with no leftovers does, so the callers also check what the tree holds.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename().string().find(".~pkgunpack") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// Every test gets its own keys, trees, streams and sandbox from SetUp. The streams are kept as
// strings so that a test can cut, join or damage them byte by byte before handing them to the
// installer.
class SignedInstall : public ::testing::Test {
protected:
    // Declared before the sandbox and therefore destroyed after it: the key directories the
    // sandbox is given lie in here.
    TempDir work;
    std::unique_ptr<Sandbox> sandbox;
    // signedStream is firstStream followed by secondStream, and unsignedStream holds the same two
    // packages without signatures. otherKeyStream and scriptedSecond hold only a second package,
    // to be put behind firstStream.
    std::string firstStream, secondStream, signedStream, unsignedStream, otherKeyStream, scriptedSecond;

    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running, so no test meets the null sandbox
        // pointer.
        std::string reason;
        if (!Sandbox::available(reason))
            GTEST_SKIP() << reason;
        makeDirs(work / "keys");
        makeDirs(work / "keys-other");
        pkgpack({"keygen", "-o", work / "dist"});
        pkgpack({"keygen", "-o", work / "other"});
        // Only the public halves go into the key directories; the secret ones stay in the work
        // directory, where pkgpack signs with them.
        fs::copy_file(work / "dist.pub", work / "keys/dist.pub");
        fs::copy_file(work / "other.pub", work / "keys-other/other.pub");
        sandbox = std::make_unique<Sandbox>(SandboxPaths{TEST_WORK_DIR, BUILD_DIR, PKGUNPACK_BIN,
                                                         {{work / "keys", "/keys"},
                                                          {work / "keys-other", "/keys-other"}}});

        // The first package: a plain tree.
        makeDirs(work / "first/bin");
        writeFile(work / "first/bin/tool", "the first package's tool\n", 0755);
        writeFile(work / "first/readme", "first\n");
        // The second: sections of description, dependencies, onuninstall
        // script and entries, a directory, a link. (An oninstall script
        // would run after the commit, in a root without a shell here.)
        makeDirs(work / "second/etc/second");
        writeFile(work / "second/etc/second/config", "setting=1\n", 0600);
        writeFile(work / "second/second.txt", std::string(5000, 's'));
        fs::create_symlink("second.txt", work / "second/second-link");
        writeFile(work / "description", "the second package\n");
        writeFile(work / "oninstall", "touch /oninstall-ran\n");
        writeFile(work / "onuninstall", "true\n");

        firstStream = create("first", work / "first", {"--sign", work / "dist.sec"});
        // The signed, the foreign and the unsigned second package all take their sections from
        // this one list, so they differ in nothing but the signature.
        std::vector<std::string> sections = {"--depends", "first", "--description", work / "description",
                                             "--onuninstall", work / "onuninstall"};
        auto signedBy = [&](const char* key) {
            std::vector<std::string> options = {"--sign", work / key};
            options.insert(options.end(), sections.begin(), sections.end());
            return options;
        };
        secondStream = create("second", work / "second", signedBy("dist.sec"));
        signedStream = firstStream + secondStream;
        unsignedStream = create("first", work / "first") + create("second", work / "second", sections);
        otherKeyStream = create("second", work / "second", signedBy("other.sec"));
        // Kept out of signedStream, which several tests install whole; this one is used only with
        // a damaged script, in a case where the package must be refused.
        std::vector<std::string> scripted = signedBy("dist.sec");
        scripted.insert(scripted.end(), {"--oninstall", work / "oninstall"});
        scriptedSecond = create("second", work / "second", scripted);
    }

    // Throws instead of using an expectation, because create has to return a usable stream.
    // GoogleTest reports the exception as a failure of the running test.
    Outcome pkgpack(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), PKGPACK_BIN);
        Outcome outcome = run(arguments);
        if (outcome.status != 0)
            throw std::runtime_error("pkgpack failed: " + outcome.err);
        return outcome;
    }

    std::string create(const std::string& name, const std::string& tree, std::vector<std::string> more = {},
                       const std::string& version = "1.0")
    {
        std::string output = work / (name + ".tpk");
        // The build time is fixed so that packing the same tree twice gives the same bytes; the
        // comparison of a stripped package with its unsigned twin relies on it.
        std::vector<std::string> arguments = {"create", "-o", output, "--name", name, "--version", version,
                                              "--build", "1000000000"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.push_back(tree);
        pkgpack(arguments);
        std::string bytes = readFile(output);
        // Several packages share the name "second" and so the same output path. The stream lives
        // on in the string, and the next call starts without an old file.
        fs::remove(output);
        return bytes;
    }

    // The host's path of a root, for the checks made from outside; install passes the same
    // directory to the program as /tmp/which, its path inside the sandbox.
    std::string root(const std::string& which = "root") const { return sandbox->host("/tmp/" + which); }

    void freshRoot(const std::string& which = "root")
    {
        // remove_all does not mind a missing directory, so this serves for the first use as well
        // as between the cases of a loop.
        fs::remove_all(root(which));
        makeDirectory(root(which), 0755);
    }

    Sandbox::Result install(const std::string& stream, std::vector<std::string> arguments,
                            const std::string& which = "root")
    {
        arguments.insert(arguments.begin(), {"-r", "/tmp/" + which});
        // The lone "-" makes the installer read the stream from its standard input. It must come
        // last, behind all the options.
        arguments.push_back("-");
        return sandbox->pkgunpack(arguments, stream);
    }

    // The first package installed whole, nothing of the second: no file,
    // no record, nothing staged, its script not run.
    void expectOnlyTheFirst(const std::string& label)
    {
        SCOPED_TRACE(label);
        // Looks at the default root only, so a caller must have installed there. The listings are
        // compared whole: an etc directory left by the second package fails the test even when it
        // is empty.
        EXPECT_EQ(readFile(root() + "/bin/tool"), "the first package's tool\n");
        EXPECT_EQ(readFile(root() + "/readme"), "first\n");
        EXPECT_EQ(listDirectory(root() + "/var/pdb"), std::vector<std::string>{"first"});
        EXPECT_EQ(listDirectory(root()), (std::vector<std::string>{"bin", "readme", "var"}));
        EXPECT_EQ(temporariesUnder(root()), std::vector<std::string>{});
        EXPECT_EQ(listDirectory(root() + "/var/pdb/first"),
                  (std::vector<std::string>{"deps", "files", "version"}));
    }
};

TEST_F(SignedInstall, PkgpackSignsEveryPackageWithOneSectionAtItsEnd)
{
    std::vector<PackageLayout> layout = layoutOf(signedStream);
    ASSERT_EQ(layout.size(), 2u);
    for (const PackageLayout& package : layout) {
        EXPECT_EQ(package.sections.back().type, signatureType);
        EXPECT_EQ(package.sections.back().length, 108u);
        EXPECT_EQ(std::count_if(package.sections.begin(), package.sections.end(),
                                [](const Section& s) { return s.type == signatureType; }),
                  1);
    }
    // Two sections of 114 bytes make 228 bytes of difference and nothing else.
    EXPECT_EQ(signedStream.size(), unsignedStream.size() + 2 * signatureSection);
    // The rest is the unsigned package's, but for the length in the header.
    std::string stripped = withoutSignature(withoutSignature(signedStream, layout[1]), layout[0]);
    // The second signature is taken out first, in the inner call. Done the other way round, the
    // removal of the first would move the second package by 114 bytes and layout[1] would point to
    // the wrong places.
    EXPECT_EQ(stripped, unsignedStream);
}

TEST_F(SignedInstall, TrustedSignaturesInstallAndAreLogged)
{
    freshRoot();
    Sandbox::Result result = install(signedStream, {"--keys", "/keys"});
    EXPECT_EQ(result.status, 0) << result.out << sandbox->consoleLog();
    EXPECT_EQ(readFile(root() + "/etc/second/config"), "setting=1\n");
    EXPECT_EQ(readFile(root() + "/var/pdb/second/version"), "16803328 1000000000\n");
    // In the public key's text the id follows the 8 characters of "ed25519 " and has 16 hex
    // digits; the log must name this very key.
    std::string id = readFile(work / "dist.pub").substr(8, 16);
    EXPECT_NE(sandbox->consoleLog().find("package first signed by " + id + "\n"), std::string::npos)
        << sandbox->consoleLog();
    EXPECT_NE(sandbox->consoleLog().find("package second signed by " + id + "\n"), std::string::npos);
}

// With no trusted key the signature is passed over: the signed stream
// installs exactly as its unsigned twin, and the log says it was not
// checked.
TEST_F(SignedInstall, WithoutKeysASignedStreamInstallsAsItsUnsignedTwin)
{
    freshRoot("plain");
    freshRoot("signed");
    Sandbox::Result plain = install(unsignedStream, {}, "plain");
    Sandbox::Result withSignature = install(signedStream, {}, "signed");
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(withSignature.status, 0) << withSignature.out;
    // The text covers the package database too, so the records of both installs must agree and not
    // just the files.
    EXPECT_EQ(treeText(root("signed")), treeText(root("plain")));
    // Two empty or missing trees would compare equal as well; this makes sure that the second
    // package really was installed.
    EXPECT_NE(treeText(root("plain")).find("/etc/second/config"), std::string::npos);
    // No --keys was given, so the log names the default directory.
    EXPECT_NE(sandbox->consoleLog().find("no trusted keys in /etc/pkgunpack/keys: signatures not checked\n"),
              std::string::npos)
        << sandbox->consoleLog();
}

// One signed package after another; the second tampered with in every
// way: refused with status 1 and a clear message, nothing of it in
// place, the first intact.
TEST_F(SignedInstall, TamperedPackagesAreRefusedBeforeTheirCommit)
{
    std::vector<PackageLayout> layout = layoutOf(signedStream);
    const PackageLayout& second = layout[1];
    // The offset in the stream of a byte of a section's payload, behind its 6-byte header. All
    // such offsets belong to signedStream and can't be used on the other streams.
    auto inSection = [&](unsigned type, size_t into) { return sectionOf(second, type).header + 6 + into; };
    std::string firstOnly = firstStream;
    std::vector<PackageLayout> otherLayout = layoutOf(otherKeyStream);
    // The second package is the last of the unsigned stream, so everything from its start to the
    // end is the package.
    std::string unsignedSecond = unsignedStream.substr(layoutOf(unsignedStream)[1].start);

    // An empty message stands for damage whose wording can't be foretold: depending on what the
    // flipped bit does to the compressed data, either of two beginnings is accepted.
    struct Case {
        const char* what;
        std::string stream;
        const char* message;   // on standard output
    };
    // The expected message follows from where the bit lies. In the package length's second byte,
    // 0x20 is worth 8192, so the signature no longer ends the package. In the top byte of the
    // entries' length it is worth 536870912, far past the end. In the record, bytes 0, 4 and 12
    // give a bad section, while 54 is in the signature proper and gives a bad signature. The case
    // that damages the name expects a message without the name.
    std::vector<Case> cases = {
        {"package header, length", flipped(signedStream, second.start + 5),
         "package second: signature not the last section"},
        {"package header, magic", flipped(signedStream, second.start + 1),
         "installation failed: data after the last signed package is no package"},
        {"info record", flipped(signedStream, inSection(1, 20)), "package second has a bad signature"},
        {"info record, name", flipped(signedStream, inSection(1, 1)), "has a bad signature"},
        {"description", flipped(signedStream, inSection(2, 3)), "package second has a bad signature"},
        {"dependencies", flipped(signedStream, inSection(3, 2 + 20)), "package second has a bad signature"},
        {"oninstall", firstStream + flipped(scriptedSecond, sectionOf(layoutOf(scriptedSecond)[0], 7).header + 8),
         "package second has a bad signature"},
        {"onuninstall", flipped(signedStream, inSection(8, 0)), "package second has a bad signature"},
        {"entries", flipped(signedStream, inSection(4, sectionOf(second, 4).length / 2)), ""},
        {"entries, check value", flipped(signedStream, inSection(4, sectionOf(second, 4).length - 1)),
         "installation failed: decompression error"},
        {"section header of the entries", flipped(signedStream, sectionOf(second, 4).header + 5), "bad package -: "},
        {"signature", flipped(signedStream, inSection(9, 44 + 10)), "package second has a bad signature"},
        {"signature's key id", flipped(signedStream, inSection(9, 4)), "package second: bad signature section"},
        {"signature's public key", flipped(signedStream, inSection(9, 12)), "package second: bad signature section"},
        {"signature's scheme", flipped(signedStream, inSection(9, 0)), "package second: bad signature section"},
        {"signature section removed", withoutSignature(signedStream, second), "package second is not signed"},
        {"signature of the first package", withSignatureOf(signedStream, second, signedStream, layout[0]),
         "package second has a bad signature"},
        {"signature of another key", withSignatureOf(signedStream, second, otherKeyStream, otherLayout[0]),
         "package second is signed by unknown key " },
        {"the package replaced by its unsigned twin", firstOnly + unsignedSecond, "package second is not signed"},
        {"the package signed by another key", firstOnly + otherKeyStream, "package second is signed by unknown key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshRoot();
        // The log goes on growing from case to case. Searching from its present size looks at this
        // run's lines alone.
        size_t logged = sandbox->consoleLog().size();
        Sandbox::Result result = install(c.stream, {"--keys", "/keys"});
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_EQ(sandbox->consoleLog().find("starting oninstall", logged), std::string::npos);
        // A damaged compressed section fails as such, before its end.
        if (*c.message == '\0')
            EXPECT_TRUE(result.out.find("installation failed: ") != std::string::npos ||
                        result.out.find("bad package -: ") != std::string::npos)
                << result.out;
        else
            EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        // The first package has its own good signature and is committed before the second is
        // judged, so each refusal must leave exactly that much behind.
        expectOnlyTheFirst(c.what);
    }
}

// The same stream from a file, read straight or with -b.
TEST_F(SignedInstall, StreamsFromFilesAreCheckedAsFromPipes)
{
    std::vector<PackageLayout> layout = layoutOf(signedStream);
    // An empty list of extra options is the plain read; both ways must come to the same verdicts
    // as the pipe.
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"-b"}}) {
        SCOPED_TRACE(mode.empty() ? "file" : "-b");
        freshRoot();
        writeFile(sandbox->host("/tmp/good.tpk"), signedStream);
        // Built by hand, because the install helper always reads from standard input. The stream's
        // name is the last argument, which lets the second half replace just that and keep the
        // options.
        std::vector<std::string> arguments = {"-r", "/tmp/root", "--keys", "/keys"};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        arguments.push_back("/tmp/good.tpk");
        Sandbox::Result good = sandbox->pkgunpack(arguments);
        EXPECT_EQ(good.status, 0) << good.out;
        EXPECT_EQ(readFile(root() + "/second.txt"), std::string(5000, 's'));

        // Without a new root the second package from the good run would still be there, and the
        // check for the first alone would fail.
        freshRoot();
        writeFile(sandbox->host("/tmp/bad.tpk"), withoutSignature(signedStream, layout[1]));
        arguments.back() = "/tmp/bad.tpk";
        Sandbox::Result bad = sandbox->pkgunpack(arguments);
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.out.find("installation failed: package second is not signed"), std::string::npos) << bad.out;
        expectOnlyTheFirst("bad.tpk");
    }
}

// An upgrade that is refused at its signature after more than one batch
// of entries (the installer flushes and renames every 2 MiB of compressed
// input): the installed version stays whole, files, directories' modes
// and record alike.
TEST_F(SignedInstall, ARefusedUpgradeLeavesTheInstalledVersionWhole)
{
    freshRoot();
    ASSERT_EQ(install(signedStream, {"--keys", "/keys"}).status, 0);
    // Taken once, before any upgrade is tried; every refused one is compared with this same text
    // of modes, owners, times, contents and records.
    std::string before = treeText(root());

    // Version 2: changed files, a new directory, an existing directory
    // with another mode, a file over 2 MiB that does not compress.
    std::string random;
    {
        // Random bytes hardly shrink, so 3000000 of them stay above the 2097152 bytes of one batch
        // even when compressed.
        Outcome bytes = run({"head", "-c", "3000000", "/dev/urandom"});
        random = bytes.out;
    }
    // The source tree is changed in place. That does not touch signedStream, which SetUp has
    // already packed and read into memory.
    writeFile(work / "second/second.txt", "version 2\n");
    writeFile(work / "second/etc/second/config", "setting=2\n", 0600);
    fs::permissions(work / "second/etc/second", fs::perms(0700));
    makeDirs(work / "second/new-dir");
    writeFile(work / "second/new-dir/big", random);
    writeFile(work / "second/zz-last", "last\n");
    std::string upgrade = create("second", work / "second", {"--sign", work / "dist.sec"}, "2.0");
    std::vector<PackageLayout> layout = layoutOf(upgrade);
    // The premise of the whole test: with fewer compressed bytes the refusal would come within the
    // first batch, and the test would pass without showing anything about later ones.
    ASSERT_GT(sectionOf(layout[0], 4).length, 2u * 1024 * 1024);

    // Three ways to fail only at the end of the package: a bit flipped in byte 50 of the record,
    // which lies in the signature, no signature at all, and a signature by the other key. By then
    // all the entries have been read.
    for (const std::string& stream :
         {flipped(upgrade, sectionOf(layout[0], 9).header + 6 + 50), withoutSignature(upgrade, layout[0]),
          withSignatureOf(upgrade, layout[0], otherKeyStream, layoutOf(otherKeyStream)[0])}) {
        // The root is not made afresh between the tries, so anything a refused upgrade left behind
        // would also show in the next comparison.
        Sandbox::Result result = install(stream, {"--keys", "/keys"});
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_EQ(treeText(root()), before);
        EXPECT_EQ(temporariesUnder(root()), std::vector<std::string>{});
    }
    // The good one goes in.
    Sandbox::Result result = install(upgrade, {"--keys", "/keys"});
    // The intact upgrade follows the three refusals on the same root, which shows that they left
    // nothing that stands in its way.
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(readFile(root() + "/second.txt"), "version 2\n");
    EXPECT_EQ(readFile(root() + "/new-dir/big"), random);
    // The new mode of the existing directory arrives only with the accepted upgrade; treeText
    // showed the old one after each refusal.
    EXPECT_EQ(modeOf(root() + "/etc/second"), 0700u);
}

// Which directory is consulted and what counts as having keys. Unsigned streams serve as the probe
// for "not checked": with any trusted key in force they would be refused.
TEST_F(SignedInstall, KeyDirectories)
{
    // An empty directory trusts nothing: not checked.
    makeDirs(sandbox->host("/tmp/empty-keys"));
    freshRoot();
    Sandbox::Result none = install(unsignedStream, {"--keys", "/tmp/empty-keys"});
    EXPECT_EQ(none.status, 0) << none.out;
    EXPECT_NE(sandbox->consoleLog().find("no trusted keys in /tmp/empty-keys: signatures not checked"),
              std::string::npos);

    // Keys under the root are not the running system's: not checked.
    freshRoot();
    // The key is put where the default directory would be if it were looked up below the install
    // root. Had it been taken from there, the unsigned stream would be refused.
    makeDirs(root() + "/etc/pkgunpack/keys");
    fs::copy_file(work / "dist.pub", root() + "/etc/pkgunpack/keys/dist.pub");
    Sandbox::Result underRoot = install(unsignedStream, {});
    EXPECT_EQ(underRoot.status, 0) << underRoot.out;
    EXPECT_EQ(readFile(root() + "/etc/second/config"), "setting=1\n");

    // Only the other key trusted: the distributor's packages are refused,
    // the first already.
    freshRoot();
    Sandbox::Result other = install(signedStream, {"--keys", "/keys-other"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.out.find("package first is signed by unknown key"), std::string::npos) << other.out;
    // The refusal comes at the first package, so there is no record of either one, although the
    // second would have been next in the stream.
    EXPECT_EQ(listDirectory(root() + "/var/pdb"), std::vector<std::string>{});

    // A directory given that is not there, and a .pub file that is no key:
    // nothing installed.
    freshRoot();
    // A directory named on the command line must exist. Passing over a mistyped name would turn
    // the check off without a word.
    Sandbox::Result missing = install(signedStream, {"--keys", "/tmp/no-such-keys"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("installation failed: can't read keys /tmp/no-such-keys"), std::string::npos)
        << missing.out;
    makeDirs(sandbox->host("/tmp/broken-keys"));
    fs::copy_file(work / "dist.pub", sandbox->host("/tmp/broken-keys/dist.pub"));
    // A valid key lies beside the broken one, and still the run ends: one unreadable .pub file
    // spoils the whole directory and is not skipped.
    writeFile(sandbox->host("/tmp/broken-keys/junk.pub"), "ed25519 0011 2233\n");
    Sandbox::Result broken = install(signedStream, {"--keys", "/tmp/broken-keys"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.out.find("junk.pub: not a public key"), std::string::npos) << broken.out;
    // The root was not renewed after the run with the missing directory, so this covers both runs.
    EXPECT_FALSE(exists(root() + "/var/pdb/first"));

    // --dumb installs without staging: not where signatures are required.
    Sandbox::Result dumb = install(signedStream, {"--keys", "/keys", "--dumb"});
    EXPECT_EQ(dumb.status, 1);
    EXPECT_NE(dumb.out.find("--dumb can't be used where packages must be signed"), std::string::npos);
}

} // namespace
