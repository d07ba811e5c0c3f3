#ifndef PKGSTREAM_INFLATE_ENGINE_H
#define PKGSTREAM_INFLATE_ENGINE_H

#include <memory>

#include "decompressor.h"

// One inflate implementation under the Decompressor: it reads one zlib
// stream (RFC 1950) from pieces of input into pieces of output and keeps
// whatever state lies between them. Internal to the library.
class InflateEngine {
public:
    struct Progress {
        unsigned consumed;   // input bytes taken
        unsigned produced;   // output bytes written
    };

    virtual ~InflateEngine() = default;

    // Inflates from in into out as far as either allows. Neither consumed
    // nor produced anything means nothing more can be had from this input.
    // A damaged stream throws DecompressionError with zlib's text for the
    // same fault.
    virtual Progress inflate(const unsigned char* in, unsigned inLength, unsigned char* out,
                             unsigned outLength) = 0;
    // The end of the zlib stream has been met, its checksum verified, and
    // all its output delivered.
    virtual bool ended() const = 0;
};

std::unique_ptr<InflateEngine> makeZlibEngine();
#ifdef PKGSTREAM_ISAL
std::unique_ptr<InflateEngine> makeIsalEngine();
#endif

#endif
