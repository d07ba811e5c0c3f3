#include "crc.h"

#include <zlib.h>

// zlib's crc32 computes the same register with an inversion on entry and
// on exit, and does it several bytes at a time: undo both inversions.
unsigned int update_crc(unsigned int crc, unsigned char* data, unsigned int length)
{
    if (length == 0)
        return crc;   // zlib answers a null buffer with its initial value
    return ~unsigned(crc32(~crc & 0xFFFFFFFFu, data, length)) & 0xFFFFFFFFu;
}
