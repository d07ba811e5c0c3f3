// A floppy drive behind the drive calls: a 1.44 MB disk in memory, the
// faults a drive can show, and the 9x family's absolute disk services
// decoded from the register and transfer blocks the device passes.
#pragma once

#include "drive_api.h"
#include "floppy_device.h"
#include "vwin32_blocks.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class FakeDrive : public DriveApi {
public:
    static constexpr unsigned trackSize = FloppyDevice::trackSize;
    // SilentRead: a read that reports the whole track and moves nothing.
    enum Fault { None, SeekFails, WriteFails, ShortWrite, ReadFails, ShortRead, CorruptRead, SilentRead, ControlFails,
                 CarrySet };

    std::vector<std::uint8_t> disk = std::vector<std::uint8_t>(FloppyDevice::imageSize, 0xF6);
    unsigned long platform = 2;  // NT family
    bool openFails = false;
    Fault fault = None;
    unsigned faultTrack = 0;  // the track whose transfer shows the fault
    bool faultOnce = false;   // the fault shows once, then the drive is good

    std::vector<std::string> opened;  // paths, in order
    int closes = 0;
    std::vector<unsigned long> seeks;
    std::vector<unsigned> writes, reads;  // tracks moved, in order
    std::vector<vwin32::Registers> registerBlocks;
    std::vector<vwin32::TransferBlock> transferBlocks;

    bool isOpen() const { return opened.size() > static_cast<std::size_t>(closes); }
    void insert(const std::vector<std::uint8_t> &floppy) { disk = floppy; }

    unsigned long platformId() override { return platform; }
    Handle open(const char *path) override
    {
        if (openFails)
            return invalidHandle();
        opened.push_back(path);
        return reinterpret_cast<Handle>(0x44);
    }
    unsigned long seek(Handle, unsigned long offset) override
    {
        position_ = offset;
        seeks.push_back(offset);
        return faultHere(SeekFails) ? 0xFFFFFFFFul : offset;
    }
    bool write(Handle, const void *data, unsigned long size, unsigned long *moved) override
    {
        if (faultHere(WriteFails))
            return false;
        unsigned long n = faultHere(ShortWrite) ? size - 512 : size;
        std::memcpy(disk.data() + position_, data, n);
        writes.push_back(position_ / trackSize);
        *moved = n;
        return true;
    }
    bool read(Handle, void *data, unsigned long size, unsigned long *moved) override
    {
        if (faultHere(ReadFails))
            return false;
        if (!faultHere(SilentRead))
            std::memcpy(data, disk.data() + position_, size);
        if (faultHere(CorruptRead))
            static_cast<std::uint8_t *>(data)[size - 1] ^= 1;
        reads.push_back(position_ / trackSize);
        *moved = faultHere(ShortRead) ? size - 1 : size;
        return true;
    }
    // INT 25h and 26h in block form for drive A:, as the DOS layer runs them.
    bool control(Handle, unsigned long code, void *block, unsigned long size, unsigned long *returned) override
    {
        if (size != 28 || (code != vwin32::dosInt25 && code != vwin32::dosInt26))
            return false;
        vwin32::Registers r;
        std::memcpy(r.data(), block, 28);
        registerBlocks.push_back(r);
        if (u32(&r[8]) != 0xFFFF || u32(&r[12]) != 0)  // ECX block form, EAX drive A:
            return false;
        vwin32::TransferBlock t;
        std::memcpy(t.data(), memory(u32(&r[0])), t.size());
        transferBlocks.push_back(t);
        std::uint32_t sector = u32(&t[0]);
        unsigned count = t[4] | t[5] << 8;
        auto *buffer = static_cast<std::uint8_t *>(memory(u32(&t[6])));
        position_ = sector * 512ul;
        unsigned track = sector / 18;
        bool fails = faultHere(ControlFails);
        if (!fails && code == vwin32::dosInt26) {
            std::memcpy(disk.data() + position_, buffer, count * 512ul);
            writes.push_back(track);
        } else if (!fails) {
            if (!faultHere(SilentRead))
                std::memcpy(buffer, disk.data() + position_, count * 512ul);
            reads.push_back(track);
        }
        if (faultHere(CarrySet))
            r[24] |= 1;
        std::memcpy(block, r.data(), 28);
        *returned = 28;
        return !fails;
    }
    void close(Handle) override { ++closes; }
    // Our memory at made-up 32-bit addresses, so that the blocks can be
    // decoded again; the same memory keeps its address.
    std::uint32_t address(const void *p) override
    {
        for (std::size_t i = 0; i < mapped_.size(); ++i)
            if (mapped_[i] == p)
                return addressOf(i);
        mapped_.push_back(const_cast<void *>(p));
        return addressOf(mapped_.size() - 1);
    }
    void *memory(std::uint32_t address) const { return mapped_.at((address - 0x00410000u) / 16); }

private:
    static std::uint32_t addressOf(std::size_t i) { return 0x00410000u + 16u * static_cast<std::uint32_t>(i); }
    static std::uint32_t u32(const std::uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
    bool faultHere(Fault f)
    {
        if (fault != f || position_ / trackSize != faultTrack)
            return false;
        if (faultOnce)
            fault = None;
        return true;
    }

    unsigned long position_ = 0;
    std::vector<void *> mapped_;
};

// A floppy image whose every track differs from every other.
inline std::vector<std::uint8_t> makeImage(unsigned seed)
{
    std::vector<std::uint8_t> image(FloppyDevice::imageSize);
    std::uint32_t x = 2463534242u + seed * 7919u;
    for (auto &b : image) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return image;
}
