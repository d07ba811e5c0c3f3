// A package's length field is 32-bit. Going past 4 GiB cannot be tried
// here without writing gigabytes, so the limit is lowered for these tests;
// the code path is the same one that guards the real 4 GiB.
#include <gtest/gtest.h>

#include <random>

#include "create_command.h"
#include "failure.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace test_support;

class PackageLimitTest : public ::testing::Test {
protected:
    TempDir temp;
    std::string tree = temp / "tree";
    std::string out = temp / "out";

    void SetUp() override
    {
        makeDirectory(tree);
        makeDirectory(out);
        std::mt19937 random(7);
        std::string noise(20000, '\0');
        for (char& c : noise)
            c = char(random());
        writeFile(tree + "/noise", noise);   // does not compress
    }

    CreateOptions options(const std::string& output)
    {
        CreateOptions o;
        o.output = output;
        o.name = "big";
        o.version = "1.0";
        o.build = "1";
        o.directory = tree;
        return o;
    }
};

TEST_F(PackageLimitTest, APackageExactlyAtTheLimitIsWrittenOneByteMoreIsRefused)
{
    createPackage(options(out + "/free"));
    uint64_t packageLength = readFile(out + "/free").size() - 8;

    createPackage(options(out + "/exact"), packageLength);
    EXPECT_EQ(readFile(out + "/exact"), readFile(out + "/free"));

    try {
        createPackage(options(out + "/over"), packageLength - 1);
        ADD_FAILURE() << "accepted";
    } catch (const PackError& e) {
        EXPECT_NE(std::string(e.what()).find("package big is too large"), std::string::npos) << e.what();
    }
    EXPECT_EQ(listDirectory(out), (std::vector<std::string>{"exact", "free"}));
}

TEST_F(PackageLimitTest, AnAppendThatGrowsTooLargeLeavesTheStreamAsItWas)
{
    createPackage(options(out + "/stream"));
    std::string before = readFile(out + "/stream");
    CreateOptions append = options(out + "/stream");
    append.append = true;
    EXPECT_THROW(createPackage(append, 1000), PackError);
    EXPECT_EQ(readFile(out + "/stream"), before);
    EXPECT_EQ(listDirectory(out), std::vector<std::string>{"stream"});
}

}  // namespace
