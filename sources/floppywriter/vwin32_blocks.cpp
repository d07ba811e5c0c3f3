/*
 * Fills the driver's packed little-endian blocks byte by byte, so their layout does not depend on
 * compiler padding.
 */
#include "vwin32_blocks.h"

namespace vwin32 {

namespace {

void put32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = v >> 24;
}

enum RegisterOffset { ebx = 0, edx = 4, ecx = 8, eax = 12, edi = 16, esi = 20, flags = 24 };

}  // namespace

TransferBlock transferBlock(std::uint32_t firstSector, std::uint16_t count, std::uint32_t buffer)
{
    // First sector 36 and count 18 begin the block as 24 00 00 00 12 00.
    TransferBlock b{};
    put32(&b[0], firstSector);
    b[4] = count & 0xFF;
    b[5] = count >> 8;
    put32(&b[6], buffer);
    return b;
}

Registers registers(std::uint32_t transferBlockAddress, std::uint8_t drive)
{
    Registers r{};
    put32(&r[ebx], transferBlockAddress);
    put32(&r[ecx], 0xFFFF);
    // The service counts drives from 0, so 1 for A: becomes 0.
    put32(&r[eax], drive - 1u);
    return r;
}

bool carrySet(const Registers &registers)
{
    // Carry is bit 0 of the lowest flags byte.
    return registers[flags] & 1;
}

}  // namespace vwin32
