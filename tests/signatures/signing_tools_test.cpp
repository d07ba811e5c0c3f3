// pkgpack's signing commands on real trees and files: keygen, create
// --sign (with --since and --append), sign, and what list shows; signed
// streams through mkfloppyset and its check.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/files.h"
#include "test_support/program_run.h"
#include "test_support/temp_dir.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

class SigningTools : public ::testing::Test {
protected:
    TempDir work;

    Outcome pkgpack(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), PKGPACK_BIN);
        return run(arguments);
    }

    void SetUp() override
    {
        makeDirs(work / "tree/bin");
        writeFile(work / "tree/bin/tool", "tool 1\n", 0755);
        writeFile(work / "tree/readme", "readme\n");
        ASSERT_EQ(pkgpack({"keygen", "-o", work / "dist"}).status, 0);
        ASSERT_EQ(pkgpack({"keygen", "-o", work / "other"}).status, 0);
        makeDirs(work / "keys");
        fs::copy_file(work / "dist.pub", work / "keys/dist.pub");
    }

    std::string idOf(const std::string& name) { return readFile(work / (name + ".pub")).substr(8, 16); }

    // The signature lines of list -v, one per package.
    std::vector<std::string> signatures(const std::string& stream, std::vector<std::string> more = {})
    {
        std::vector<std::string> arguments = {"list", "-v"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.push_back(stream);
        Outcome list = pkgpack(arguments);
        EXPECT_EQ(list.status, 0) << list.err;
        std::vector<std::string> lines;
        for (size_t at = 0; (at = list.out.find("signature:    ", at)) != std::string::npos;) {
            size_t end = list.out.find('\n', at);
            lines.push_back(list.out.substr(at + 14, end - at - 14));
            at = end;
        }
        return lines;
    }
};

TEST_F(SigningTools, KeygenWritesAPrivateSecretAndAPublicLine)
{
    EXPECT_EQ(modeOf(work / "dist.sec"), 0600u);
    EXPECT_EQ(modeOf(work / "dist.pub"), 0644u);
    std::string pub = readFile(work / "dist.pub");
    EXPECT_EQ(pub.size(), 8u + 16 + 1 + 64 + 1) << pub;
    EXPECT_EQ(pub.substr(0, 8), "ed25519 ");
    // What it prints names the key and the files, never the secret.
    Outcome again = pkgpack({"keygen", "-o", work / "third"});
    EXPECT_EQ(again.status, 0);
    std::string secret = readFile(work / "third.sec");
    EXPECT_EQ(secret.substr(0, 15), "ed25519-secret ");
    EXPECT_NE(again.out.find("key " + idOf("third")), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find(secret.substr(32, 64)), std::string::npos);
    EXPECT_EQ(again.err, "");
    // An existing key stays as it is.
    Outcome clash = pkgpack({"keygen", "-o", work / "third"});
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(readFile(work / "third.sec"), secret);
    EXPECT_EQ(listDirectory(work.path()).size(), 8u);   // no temporaries left
}

TEST_F(SigningTools, KeysThatOthersMayReadAreRefusedAndNothingIsWritten)
{
    for (mode_t mode : {0640, 0604, 0660}) {
        SCOPED_TRACE(mode);
        chmod((work / "dist.sec").c_str(), mode);
        Outcome create = pkgpack({"create", "-o", work / "p.tpk", "--name", "p", "--version", "1.0", "--sign",
                                  work / "dist.sec", work / "tree"});
        EXPECT_EQ(create.status, 1);
        EXPECT_NE(create.err.find("group or others"), std::string::npos) << create.err;
        EXPECT_FALSE(exists(work / "p.tpk"));
    }
    chmod((work / "dist.sec").c_str(), 0600);
    ASSERT_EQ(pkgpack({"create", "-o", work / "u.tpk", "--name", "p", "--version", "1.0", work / "tree"}).status, 0);
    chmod((work / "dist.sec").c_str(), 0644);
    Outcome sign = pkgpack({"sign", "--key", work / "dist.sec", work / "u.tpk", work / "s.tpk"});
    EXPECT_EQ(sign.status, 1);
    EXPECT_FALSE(exists(work / "s.tpk"));
}

// Every package create writes is signed: a new stream, an upgrade made
// --since a signed one, a package appended to a signed stream.
TEST_F(SigningTools, CreateSignsWithSinceAndAppend)
{
    std::string key = work / "dist.sec";
    ASSERT_EQ(pkgpack({"create", "-o", work / "s.tpk", "--name", "base", "--version", "1.0", "--sign", key,
                       work / "tree"}).status, 0);
    writeFile(work / "tree/bin/tool", "tool 2\n", 0755);
    ASSERT_EQ(pkgpack({"create", "-o", work / "up.tpk", "--name", "base", "--version", "1.1", "--since",
                       work / "s.tpk", "--sign", key, work / "tree"}).status, 0);
    ASSERT_EQ(pkgpack({"create", "-o", work / "s.tpk", "--append", "--name", "extra", "--version", "1.0",
                       "--sign", key, work / "tree"}).status, 0);
    ASSERT_EQ(pkgpack({"create", "-o", work / "s.tpk", "--append", "--name", "plain", "--version", "1.0",
                       work / "tree"}).status, 0);
    std::string id = idOf("dist");
    EXPECT_EQ(signatures(work / "s.tpk"),
              (std::vector<std::string>{"signed by " + id, "signed by " + id, "unsigned"}));
    EXPECT_EQ(signatures(work / "up.tpk"), std::vector<std::string>{"signed by " + id});
    // The upgrade still knows what did not change.
    Outcome list = pkgpack({"list", "-v", work / "up.tpk"});
    EXPECT_NE(list.out.find("readme [version 1.0"), std::string::npos) << list.out;
}

TEST_F(SigningTools, SignReplacesSignaturesAndListTellsWhichAreTrusted)
{
    ASSERT_EQ(pkgpack({"create", "-o", work / "s.tpk", "--name", "a", "--version", "1.0", "--sign",
                       work / "dist.sec", work / "tree"}).status, 0);
    ASSERT_EQ(pkgpack({"create", "-o", work / "s.tpk", "--append", "--name", "b", "--version", "1.0",
                       work / "tree"}).status, 0);
    ASSERT_EQ(pkgpack({"create", "-o", work / "u.tpk", "--name", "a", "--version", "1.0", work / "tree"}).status, 0);
    std::string dist = idOf("dist"), other = idOf("other");
    EXPECT_EQ(signatures(work / "s.tpk", {"--keys", work / "keys"}),
              (std::vector<std::string>{"signed by " + dist + " (trusted)", "unsigned"}));

    // Signed anew by the other key: one signature each, the old one gone.
    Outcome sign = pkgpack({"sign", "--key", work / "other.sec", work / "s.tpk", work / "o.tpk"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    EXPECT_EQ(signatures(work / "o.tpk", {"--keys", work / "keys"}),
              (std::vector<std::string>{"signed by " + other + " (not trusted)",
                                        "signed by " + other + " (not trusted)"}));
    EXPECT_EQ(fs::file_size(work / "o.tpk"), fs::file_size(work / "s.tpk") + 114);
    // From standard input, and back to the first key in place: the same
    // bytes as create --sign made.
    Outcome again = run({PKGPACK_BIN, "sign", "--key", work / "dist.sec", "-", work / "o.tpk"}, work / "o.tpk");
    ASSERT_EQ(again.status, 0) << again.err;
    std::string signedFirst = readFile(work / "o.tpk").substr(0, fs::file_size(work / "u.tpk") + 114);
    EXPECT_EQ(signedFirst, readFile(work / "s.tpk").substr(0, signedFirst.size()));

    // A damaged signature, and a damaged byte before it.
    std::string bytes = readFile(work / "o.tpk");
    std::string badSignature = bytes, badBody = bytes;
    badSignature[fs::file_size(work / "u.tpk") + 114 - 5] ^= 1;
    badBody[20] ^= 1;   // the info record's version
    writeFile(work / "bad1.tpk", badSignature);
    writeFile(work / "bad2.tpk", badBody);
    EXPECT_EQ(signatures(work / "bad1.tpk"), (std::vector<std::string>{"bad signature", "signed by " + dist}));
    EXPECT_EQ(signatures(work / "bad2.tpk", {"--keys", work / "keys"}),
              (std::vector<std::string>{"bad signature", "signed by " + dist + " (trusted)"}));

    // Without -v and --keys, list says nothing of signatures.
    Outcome plain = pkgpack({"list", work / "s.tpk"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("signature:"), std::string::npos);
}

// A floppy set carries the signatures as they are (the independent
// reader joins the parts back into the stream, byte for byte); with
// --keys both the builder and the check say who signed each package, and
// the check counts a package the keys do not take as a problem.
TEST_F(SigningTools, FloppySetsPassSignaturesThroughAndReportThem)
{
    ASSERT_EQ(pkgpack({"create", "-o", work / "s.tpk", "--name", "a", "--version", "1.0", "--sign",
                       work / "dist.sec", work / "tree"}).status, 0);
    Outcome made = run({MKFLOPPYSET_BIN, "-o", work / "set", "--images", "--keys", work / "keys", work / "s.tpk"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string dist = idOf("dist");
    EXPECT_NE(made.out.find(work / "s.tpk" + ": package a: signed by " + dist + " (trusted)\n"), std::string::npos)
        << made.out;
    Outcome reader = run({"python3", SET_READER, work / "set", work / "s.tpk", "--images"});
    EXPECT_EQ(reader.status, 0) << reader.out;
    Outcome check = run({MKFLOPPYSET_BIN, "--check", work / "set", "--keys", work / "keys"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("(part files): package a: signed by " + dist + " (trusted)\n"), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("(floppy images): package a: signed by " + dist + " (trusted)\n"), std::string::npos);

    // Only the other key trusted: the same set is refused by such routers.
    makeDirs(work / "other-keys");
    fs::copy_file(work / "other.pub", work / "other-keys/other.pub");
    Outcome other = run({MKFLOPPYSET_BIN, "--check", work / "set", "--keys", work / "other-keys"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.out.find("package a: signed by " + dist + " (not trusted)\n"), std::string::npos) << other.out;
    EXPECT_NE(other.out.find("1 problem; routers that trust only these keys refuse it"), std::string::npos);
    // Without --keys the check is as before.
    Outcome plain = run({MKFLOPPYSET_BIN, "--check", work / "set"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("signed by"), std::string::npos);
}

} // namespace
