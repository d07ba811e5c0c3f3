#ifndef PKGSTREAM_PKGSTREAM_H
#define PKGSTREAM_PKGSTREAM_H

#include "badfile.h"
#include "crc.h"
#include "decompressor.h"
#include "reader.h"
#include "version.h"
#include "writer.h"

#endif
