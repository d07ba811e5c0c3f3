// Writes one floppy image to the floppy in drive A: and reads it back, a
// track at a time. The NT family opens the raw drive as a file; the 9x
// family calls the DOS layer's absolute disk services through its system
// driver. Failures return false and leave a fixed text; nothing raises.
#pragma once

#include "drive_api.h"
#include "vwin32_blocks.h"

#include <cstdint>
#include <string>

class FloppyDevice {
public:
    static constexpr unsigned sectorSize = 512;
    static constexpr unsigned sectorsPerTrack = 18;
    static constexpr unsigned trackSize = sectorSize * sectorsPerTrack;  // 9216
    static constexpr unsigned tracks = 160;
    static constexpr unsigned imageSize = trackSize * tracks;            // 1,474,560

    // image: imageSize bytes, not owned; they must outlive the device.
    FloppyDevice(DriveApi &api, const std::uint8_t *image);
    ~FloppyDevice();
    FloppyDevice(const FloppyDevice &) = delete;
    FloppyDevice &operator=(const FloppyDevice &) = delete;

    bool isOpen() const { return opened_; }
    std::string errorText() const { return error_; }
    // t < tracks, on an open device only.
    bool writeTrack(unsigned t);
    bool verifyTrack(unsigned t);

private:
    bool fail(const char *text);
    bool seekTrack(unsigned t);
    bool absolute(unsigned long service, unsigned t, const void *buffer);

    DriveApi &api_;
    DriveApi::Handle handle_ = DriveApi::invalidHandle();
    const std::uint8_t *image_;
    bool nt_ = false;
    bool opened_ = false;
    const char *error_ = "";
    vwin32::TransferBlock transfer_{};  // must stay put while the driver reads it
    std::uint8_t buffer_[trackSize];
};
