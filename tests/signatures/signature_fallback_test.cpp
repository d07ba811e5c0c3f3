// pkgunpack's signature check as built where signatures cannot be checked
// (signature_check.cpp without PKGUNPACK_SIGNATURES, as in the boot
// floppy's program until it has a libsodium): a key in the directory ends
// the run, never a package taken unchecked.
#include <string>

#include <gtest/gtest.h>

#include "context.h"
#include "signature_check.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace test_support;

TEST(SignatureCheckWithoutSignatures, AKeyEndsTheRunAndNoKeyChangesNothing)
{
    TempDir dir(TEST_WORK_DIR);
    EXPECT_FALSE(SignatureCheck((dir / "none").c_str(), false).required());
    EXPECT_THROW(SignatureCheck((dir / "none").c_str(), true), InstallError);
    makeDirs(dir / "keys");
    writeFile(dir / "keys/readme", "no key\n");
    EXPECT_FALSE(SignatureCheck((dir / "keys").c_str(), true).required());
    writeFile(dir / "keys/dist.pub", "ed25519 ...\n");
    try {
        SignatureCheck check((dir / "keys").c_str(), false);
        ADD_FAILURE() << "a key was passed over";
    } catch (const InstallError& error) {
        EXPECT_NE(std::string(error.what()).find("this build can't check signatures"), std::string::npos)
            << error.what();
    }
}

} // namespace
