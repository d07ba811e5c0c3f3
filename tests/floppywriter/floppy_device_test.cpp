// FloppyDevice: both back ends over a drive of our own, the track
// arithmetic, every failure text, and the 9x blocks byte for byte.
#include "fake_drive.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A platform id as the drive reports it, with the path the device must open for it: the floppy
// itself for 2, the vwin32 driver for 1 and 0.
struct Platform {
    unsigned long id;
    const char *path;
};

// GoogleTest prints a parameter through this operator; without it a failing case would be named by
// its raw bytes.
std::ostream &operator<<(std::ostream &out, const Platform &p)
{
    return out << "platform " << p.id;
}

class BothBackEnds : public testing::TestWithParam<Platform> {
protected:
    // The platform has to be set before a test builds its FloppyDevice, because the constructor
    // already opens the drive and so picks the path.
    BothBackEnds() { drive.platform = GetParam().id; }
    FakeDrive drive;
    std::vector<std::uint8_t> image = makeImage(1);
};

INSTANTIATE_TEST_SUITE_P(Floppy, BothBackEnds,
                         testing::Values(Platform{2, "\\\\.\\A:"}, Platform{1, "\\\\.\\vwin32"},
                                         Platform{0, "\\\\.\\vwin32"}));

// The inner scope ends the device's life, so the close is seen to come from its destructor and to
// happen once. The lists of tracks moved show that each track is written once and read once, in
// order, and that verifying writes nothing.
TEST_P(BothBackEnds, WritesAndVerifiesEveryTrackOfTheImage)
{
    {
        FloppyDevice device(drive, image.data());
        ASSERT_TRUE(device.isOpen());
        EXPECT_EQ(drive.opened, std::vector<std::string>{GetParam().path});
        for (unsigned t = 0; t < 160; ++t)
            ASSERT_TRUE(device.writeTrack(t)) << t;
        for (unsigned t = 0; t < 160; ++t)
            ASSERT_TRUE(device.verifyTrack(t)) << t;
        EXPECT_EQ(device.errorText(), "");
        EXPECT_EQ(drive.closes, 0);
    }
    EXPECT_EQ(drive.closes, 1);
    EXPECT_TRUE(drive.disk == image);
    std::vector<unsigned> ascending(160);
    for (unsigned t = 0; t < 160; ++t)
        ascending[t] = t;
    EXPECT_EQ(drive.writes, ascending);
    EXPECT_EQ(drive.reads, ascending);
}

// Track 159 starts at 159 * 9216 = 1465344 and ends at 1474560, the end of the image. The byte
// just before it must still hold the 0xF6 the disk was filled with.
TEST_P(BothBackEnds, LastTrackIsTheLast9216BytesAndOnlyThem)
{
    FloppyDevice device(drive, image.data());
    ASSERT_TRUE(device.writeTrack(159));
    EXPECT_TRUE(std::equal(image.begin() + 1465344, image.end(), drive.disk.begin() + 1465344));
    EXPECT_EQ(drive.disk[1465343], 0xF6);
    EXPECT_TRUE(device.verifyTrack(159));
}

TEST_P(BothBackEnds, FloppyHoldingTheImageVerifiesWithoutWrites)
{
    drive.insert(image);
    FloppyDevice device(drive, image.data());
    for (unsigned t = 0; t < 160; ++t)
        ASSERT_TRUE(device.verifyTrack(t)) << t;
    EXPECT_TRUE(drive.writes.empty());
}

TEST_P(BothBackEnds, OneDifferingByteFailsOnlyItsTrack)
{
    drive.insert(image);
    // Byte 4000 of track 7, which covers 64512 to 73727. Flipping a bit makes the byte differ
    // whatever the image holds there.
    drive.disk[7 * 9216 + 4000] ^= 0x20;
    FloppyDevice device(drive, image.data());
    EXPECT_TRUE(device.verifyTrack(6));
    EXPECT_FALSE(device.verifyTrack(7));
    EXPECT_EQ(device.errorText(), "Data on floppy does not match with image data");
    EXPECT_TRUE(device.verifyTrack(8));  // the device stays usable; the text stays
    EXPECT_EQ(device.errorText(), "Data on floppy does not match with image data");
}

// A drive that reports a read without moving a byte: neither a track of
// zeros nor the track that the buffer still holds from its last read may
// pass.
TEST_P(BothBackEnds, ReadThatMovesNothingFailsVerify)
{
    // Track 5 becomes zeros to match a buffer that was cleared, while track 6 keeps its varied
    // bytes to match a buffer left over from the last read. In both cases a good verify comes
    // first, so the buffer held the right data before the silent read.
    std::fill(image.begin() + 5 * 9216, image.begin() + 6 * 9216, 0);
    drive.insert(image);
    for (unsigned track : {5u, 6u}) {
        FloppyDevice device(drive, image.data());
        ASSERT_TRUE(device.verifyTrack(track));
        drive.fault = FakeDrive::SilentRead;
        drive.faultTrack = track;
        EXPECT_FALSE(device.verifyTrack(track)) << track;
        EXPECT_EQ(device.errorText(), "Data on floppy does not match with image data");
        // The next round's device must pass its first verify, so the drive has to be good again.
        drive.fault = FakeDrive::None;
    }
    // A new device whose very first read moves nothing: a buffer that merely starts out as zeros
    // would match track 5.
    FloppyDevice fresh(drive, image.data());
    drive.fault = FakeDrive::SilentRead;
    drive.faultTrack = 5;
    EXPECT_FALSE(fresh.verifyTrack(5));
}

// The device's destructor runs at the end of the inner scope and must not close a handle it never
// got.
TEST_P(BothBackEnds, DriveThatCannotBeOpenedIsNotClosed)
{
    drive.openFails = true;
    {
        FloppyDevice device(drive, image.data());
        EXPECT_FALSE(device.isOpen());
        EXPECT_EQ(device.errorText(), "Could not open floppy device");
    }
    EXPECT_EQ(drive.closes, 0);
}

// One fault and the text it must leave; writing chooses between writeTrack and verifyTrack, since
// some faults show in one direction only.
struct Failure {
    FakeDrive::Fault fault;
    bool writing;
    const char *text;
};

std::ostream &operator<<(std::ostream &out, const Failure &f)
{
    return out << (f.writing ? "write: " : "verify: ") << f.text;
}

// These run on FakeDrive's default platform 2, where the device uses seek, read and write. The
// short counts exist only there, as the 9x path moves whole blocks through control().
class NtFailures : public testing::TestWithParam<Failure> {};

INSTANTIATE_TEST_SUITE_P(
    Floppy, NtFailures,
    testing::Values(Failure{FakeDrive::SeekFails, true, "Set device file position failed"},
                    Failure{FakeDrive::SeekFails, false, "Set device file position failed"},
                    Failure{FakeDrive::WriteFails, true, "Writing to floppy failed"},
                    Failure{FakeDrive::ShortWrite, true, "Bad byte count written to floppy"},
                    Failure{FakeDrive::ReadFails, false, "Reading from floppy failed"},
                    Failure{FakeDrive::ShortRead, false, "Bad byte count read from floppy"},
                    Failure{FakeDrive::CorruptRead, false, "Data on floppy does not match with image data"}));

TEST_P(NtFailures, TrackFailsWithItsText)
{
    FakeDrive drive;
    auto image = makeImage(2);
    // The floppy already holds the image, so a verify can fail only through the fault set for its
    // track.
    drive.insert(image);
    drive.fault = GetParam().fault;
    drive.faultTrack = 93;
    FloppyDevice device(drive, image.data());
    auto call = [&](unsigned t) { return GetParam().writing ? device.writeTrack(t) : device.verifyTrack(t); };
    // Track 92 passes first, which shows that the failure belongs to track 93 and not to the
    // device's setup. The last seek must then be to 93 * 9216 = 857088.
    EXPECT_TRUE(call(92));
    EXPECT_FALSE(call(93));
    EXPECT_EQ(device.errorText(), GetParam().text);
    EXPECT_EQ(drive.seeks.back(), 93ul * 9216);
}

// A 9x transfer can fail in two ways: the control call itself fails, or it succeeds and the carry
// flag in the returned registers reports the error. With CarrySet the fake has even moved the
// data, so only a look at the flags finds the failure. Both ways must give the same text.
class NineXFailures : public testing::TestWithParam<Failure> {};

INSTANTIATE_TEST_SUITE_P(Floppy, NineXFailures,
                         testing::Values(Failure{FakeDrive::ControlFails, true, "Writing to floppy failed"},
                                         Failure{FakeDrive::CarrySet, true, "Writing to floppy failed"},
                                         Failure{FakeDrive::ControlFails, false, "Reading from floppy failed"},
                                         Failure{FakeDrive::CarrySet, false, "Reading from floppy failed"}));

TEST_P(NineXFailures, TrackFailsWithItsText)
{
    FakeDrive drive;
    drive.platform = 1;
    auto image = makeImage(3);
    drive.insert(image);
    drive.fault = GetParam().fault;
    drive.faultTrack = 12;
    FloppyDevice device(drive, image.data());
    auto call = [&](unsigned t) { return GetParam().writing ? device.writeTrack(t) : device.verifyTrack(t); };
    EXPECT_TRUE(call(11));
    EXPECT_FALSE(call(12));
    EXPECT_EQ(device.errorText(), GetParam().text);
}

// Little-endian and without padding: start sector 2862 = 0x0B2E in four bytes, count 18 = 0x12 in
// two, then the buffer's address in four. Sector 2862 is 159 * 18, the start of the last track.
TEST(Vwin32Blocks, TransferBlockByteForByte)
{
    vwin32::TransferBlock expected{0x2E, 0x0B, 0x00, 0x00, 0x12, 0x00, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(vwin32::transferBlock(2862, 18, 0x12345678), expected);
}

// EBX at offset 0 holds the transfer block's address, low byte first. Drive 1 is A:, which the
// service counts from 0, so EAX at offset 12 stays 0.
TEST(Vwin32Blocks, RegisterBlockByteForByte)
{
    vwin32::Registers expected{};
    const std::uint8_t ebx[] = {0x0A, 0x20, 0x40, 0x00};
    std::copy(std::begin(ebx), std::end(ebx), expected.begin());
    expected[8] = 0xFF, expected[9] = 0xFF;  // ECX 0xFFFF; EAX 0 for A:; EDX, EDI, ESI, Flags 0
    EXPECT_EQ(vwin32::registers(0x0040200A, 1), expected);
    EXPECT_FALSE(vwin32::carrySet(expected));
    // Carry is bit 0 of the flags at offset 24: 0x03 has it and 0x02 does not, so a mere test for
    // non-zero flags would be wrong.
    expected[24] = 0x03;
    EXPECT_TRUE(vwin32::carrySet(expected));
    expected[24] = 0x02;
    EXPECT_FALSE(vwin32::carrySet(expected));
}

// What the device hands the driver for the last track: the read service
// for verifying, the write service for writing, both 18 sectors from 2862.
TEST(Vwin32Blocks, LastTrackThroughTheDriver)
{
    FakeDrive drive;
    drive.platform = 1;
    auto image = makeImage(4);
    FloppyDevice device(drive, image.data());
    ASSERT_TRUE(device.writeTrack(159));
    ASSERT_TRUE(device.verifyTrack(159));
    ASSERT_EQ(drive.transferBlocks.size(), 2u);
    // The fake gives the same pointer the same address again, so this is the address the device
    // passed when it wrote. Equality proves that the write takes its data straight from the image,
    // at the track's offset.
    auto written = vwin32::transferBlock(2862, 18, drive.address(image.data() + 159 * 9216));
    EXPECT_EQ(drive.transferBlocks[0], written);
    EXPECT_EQ(drive.transferBlocks[1][4], 18);
    EXPECT_NE(drive.transferBlocks[1], written);  // read into the device's own buffer
    const auto &regs = drive.registerBlocks[0];
    // The transfer block is the device's own, so its address is taken from the recorded registers,
    // and the rest of the block is then checked against it.
    std::uint32_t ebx = regs[0] | regs[1] << 8 | regs[2] << 16 | std::uint32_t(regs[3]) << 24;
    EXPECT_EQ(regs, vwin32::registers(ebx, 1));
    EXPECT_EQ(drive.registerBlocks[1], regs);  // the same transfer block, filled anew
    EXPECT_TRUE(std::equal(drive.disk.begin() + 1465344, drive.disk.end(), image.begin() + 1465344));
}

}  // namespace
