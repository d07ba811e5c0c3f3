#ifndef PKGSTREAM_CRC_H
#define PKGSTREAM_CRC_H

// The CRC-32 register (reflected, polynomial 0xEDB88320) after feeding
// length bytes. No inversion of its own: start from 0xFFFFFFFF and invert
// the final result for the standard CRC-32.
unsigned int update_crc(unsigned int crc, unsigned char* data, unsigned int length);

#endif
