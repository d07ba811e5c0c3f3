/*
 * Prints a first sector's partition table as text, taking the slots straight from the raw bytes
 * and naming each after its device.
 */
#include "dump.h"

#include <cstring>

#include "mbr.h"

void partitionName(char* out, size_t size, const char* device, int number)
{
    size_t length = strlen(device);
    bool digit = length > 0 && device[length - 1] >= '0' && device[length - 1] <= '9';
    snprintf(out, size, "%s%s%d", device, digit ? "p" : "", number);
}

bool printDump(std::FILE* out, const char* device, const uint8_t* sector)
{
    if (!hasTableSignature(sector))
        return false;
    fprintf(out, "label: dos\nlabel-id: 0x%08x\ndevice: %s\nunit: sectors\nsector-size: %u\n\n",
            unsigned(diskIdentifier(sector)), device, unsigned(sectorBytes));
    for (int slot = 0; slot < tableSlots; slot++) {
        // Skipped slots keep their numbers: with slots 1 and 3 in use, the lines are for
        // partitions 1 and 3.
        if (!slotInUse(sector, slot))
            continue;
        Partition p = readSlot(sector, slot);
        char name[256];
        // Slots count from 0, partition numbers from 1.
        partitionName(name, sizeof name, device, slot + 1);
        fprintf(out, "%s : start=%12u, size=%12u, type=%x%s\n", name, unsigned(p.first), unsigned(p.count),
                unsigned(p.type), p.bootable ? ", bootable" : "");
    }
    return true;
}
