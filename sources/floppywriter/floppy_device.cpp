/*
 * Copies the image to drive A: one track at a time and compares each track after reading it back.
 * The constructor picks the path once: file positioning and transfer on the NT family, absolute
 * sector calls through the driver otherwise. Failed steps go through fail, which keeps only the
 * latest text, so a caller checks isOpen first and then each result.
 */
#include "floppy_device.h"

#include <cstring>

namespace {

constexpr unsigned long platformNt = 2;  // VER_PLATFORM_WIN32_NT
constexpr std::uint8_t driveA = 1;

}  // namespace

FloppyDevice::FloppyDevice(DriveApi &api, const std::uint8_t *image) : api_(api), image_(image)
{
    nt_ = api_.platformId() == platformNt;
    handle_ = api_.open(nt_ ? "\\\\.\\A:" : "\\\\.\\vwin32");
    if (handle_ == DriveApi::invalidHandle())
        fail("Could not open floppy device");
    else
        opened_ = true;
}

FloppyDevice::~FloppyDevice()
{
    // Tied to opened_, so a failed open never passes the invalid handle to close.
    if (opened_)
        api_.close(handle_);
}

bool FloppyDevice::fail(const char *text)
{
    error_ = text;
    return false;
}

bool FloppyDevice::seekTrack(unsigned t)
{
    // The last track, 159, starts at byte 1,465,344, so 32 bits suffice and 0xFFFFFFFF can only
    // mean failure.
    return api_.seek(handle_, t * trackSize) != 0xFFFFFFFFul || fail("Set device file position failed");
}

// One absolute read or write of track t through the system driver.
bool FloppyDevice::absolute(unsigned long service, unsigned t, const void *buffer)
{
    // Track 2 starts at sector 36. The driver gets only addresses, so the block and the buffer
    // must both live through the call.
    transfer_ = vwin32::transferBlock(t * sectorsPerTrack, sectorsPerTrack, api_.address(buffer));
    vwin32::Registers registers = vwin32::registers(api_.address(transfer_.data()), driveA);
    unsigned long returned = 0;
    // The call itself can succeed while the disk service fails, which shows only in the returned
    // carry flag.
    return api_.control(handle_, service, registers.data(), registers.size(), &returned) &&
           !vwin32::carrySet(registers);
}

bool FloppyDevice::writeTrack(unsigned t)
{
    const std::uint8_t *track = image_ + t * trackSize;
    if (!nt_)
        return absolute(vwin32::dosInt26, t, track) || fail("Writing to floppy failed");
    if (!seekTrack(t))
        return false;
    unsigned long written = 0;
    if (!api_.write(handle_, track, trackSize, &written))
        return fail("Writing to floppy failed");
    if (written != trackSize)
        return fail("Bad byte count written to floppy");
    return true;
}

bool FloppyDevice::verifyTrack(unsigned t)
{
    // A drive that reports success without transferring a byte must not
    // pass: what was in the buffer can never equal the track.
    const std::uint8_t *track = image_ + t * trackSize;
    for (unsigned i = 0; i < trackSize; ++i)
        buffer_[i] = static_cast<std::uint8_t>(~track[i]);
    if (!nt_) {
        if (!absolute(vwin32::dosInt25, t, buffer_))
            return fail("Reading from floppy failed");
    } else {
        if (!seekTrack(t))
            return false;
        unsigned long read = 0;
        if (!api_.read(handle_, buffer_, trackSize, &read))
            return fail("Reading from floppy failed");
        if (read != trackSize)
            return fail("Bad byte count read from floppy");
    }
    if (std::memcmp(buffer_, track, trackSize) != 0)
        return fail("Data on floppy does not match with image data");
    return true;
}
