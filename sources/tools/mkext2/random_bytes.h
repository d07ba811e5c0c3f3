#ifndef MKEXT2_RANDOM_BYTES_H
#define MKEXT2_RANDOM_BYTES_H

#include <cstdint>

// Fills bytes with random ones from the kernel; false if it has none.
bool randomBytes(uint8_t* bytes, unsigned count);

#endif
