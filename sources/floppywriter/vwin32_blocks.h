// The blocks of the absolute disk read and write services (INT 25h, 26h)
// that the 9x family's system driver takes through DeviceIoControl.
#pragma once

#include <array>
#include <cstdint>

namespace vwin32 {

constexpr unsigned long dosInt25 = 2;  // absolute disk read
constexpr unsigned long dosInt26 = 3;  // absolute disk write

// Transfer block: first sector u32, sector count u16, buffer address u32.
using TransferBlock = std::array<std::uint8_t, 10>;
// DIOC_REGISTERS: EBX, EDX, ECX, EAX, EDI, ESI, Flags, each u32.
using Registers = std::array<std::uint8_t, 28>;

TransferBlock transferBlock(std::uint32_t firstSector, std::uint16_t count, std::uint32_t buffer);
// The block form of the service (ECX 0xFFFF) for drive (1 = A:), with EBX
// pointing at the transfer block.
Registers registers(std::uint32_t transferBlockAddress, std::uint8_t drive);
// The service failed when it returns with the carry flag set.
bool carrySet(const Registers &registers);

}  // namespace vwin32
