#ifndef MKFLOPPYSET_TEST_SET_FIXTURE_H
#define MKFLOPPYSET_TEST_SET_FIXTURE_H

// A package stream of a few megabytes in a temporary directory, and
// mkfloppyset and the independent reader run on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <test_support/program_run.h>
#include "test_support/files.h"
#include "test_support/package_streams.h"
#include "test_support/temp_dir.h"

namespace mkfloppyset_test {

using test_support::Outcome;
using test_support::run;
namespace ps = package_streams;

inline Outcome mkfloppyset(std::vector<std::string> args)
{
    args.insert(args.begin(), MKFLOPPYSET_BIN);
    return run(args);
}

// Two packages, one of incompressible data: about size bytes in all.
inline std::string sampleStream(size_t size)
{
    return ps::stream({ps::package({ps::directory("bin"), ps::file("bin/data", ps::incompressible(size))}),
                       ps::package({ps::file("etc/motd", "Welcome to the router.\n")}, "tools")});
}

// The reader's "shape" of a set cut from size bytes: per part its stream
// bytes and groups.
inline std::string shapeOf(uint64_t size, uint64_t partBytes, bool parity)
{
    uint64_t groupData = (parity ? 15 : 16) * 4092;
    std::string shape;
    for (uint64_t at = 0; at < size; at += partBytes) {
        uint64_t n = std::min(partBytes, size - at);
        shape += (shape.empty() ? "" : " ") + std::to_string(n) + "/" + std::to_string((n + groupData - 1) / groupData);
    }
    return shape;
}

class SetTest : public ::testing::Test {
protected:
    test_support::TempDir temp;
    std::string stream = temp / "system.tpk";
    std::string set = temp / "set";

    void writeStream(const std::string& bytes) { test_support::writeFile(stream, bytes); }

    // The reader's summary, or its fault.
    std::string readBack(const std::vector<std::string>& flags = {})
    {
        std::vector<std::string> command = {"python3", SET_READER, set, stream};
        command.insert(command.end(), flags.begin(), flags.end());
        Outcome read = run(command);
        EXPECT_EQ(read.status, 0) << read.out << read.err;
        return read.out;
    }
};

} // namespace mkfloppyset_test

#endif
