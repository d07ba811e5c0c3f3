#include "crc.h"

#include <cstdint>
#include <zlib.h>

// Folding only where the program is built for processors that may have
// carry-less multiplication: not in a program for a 486 or a Pentium (the
// boot floppy's), which must carry no instruction those processors lack.
#if defined(__x86_64__) || (defined(__i386__) && (defined(__i686__) || defined(__SSE__)))
#include <immintrin.h>
#define CRC_FOLDING 1
#endif

// The register over whole 16-byte blocks, at least 64 bytes, by folding
// with carry-less multiplication (the reflected-domain constants of the
// polynomial 0xEDB88320): four lanes of 128 bits are folded 64 bytes at a
// time, then into one lane, then reduced to 32 bits (Barrett).
#ifdef CRC_FOLDING
#define FOLDING __attribute__((target("pclmul,sse4.1")))

// One lane moved 128 bits on: its halves multiplied by the constants of
// that distance, added (exclusive-or) to the data found there.
FOLDING static inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

FOLDING static uint32_t foldBlocks(uint32_t crc, const unsigned char* p, size_t length)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_loadu_si128((const __m128i*)(p + 0x00));
    __m128i x2 = _mm_loadu_si128((const __m128i*)(p + 0x10));
    __m128i x3 = _mm_loadu_si128((const __m128i*)(p + 0x20));
    __m128i x4 = _mm_loadu_si128((const __m128i*)(p + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
    p += 64;
    length -= 64;

    for (; length >= 64; p += 64, length -= 64) {
        x1 = fold(x1, k1k2, _mm_loadu_si128((const __m128i*)(p + 0x00)));
        x2 = fold(x2, k1k2, _mm_loadu_si128((const __m128i*)(p + 0x10)));
        x3 = fold(x3, k1k2, _mm_loadu_si128((const __m128i*)(p + 0x20)));
        x4 = fold(x4, k1k2, _mm_loadu_si128((const __m128i*)(p + 0x30)));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; length >= 16; p += 16, length -= 16)
        x1 = fold(x1, k3k4, _mm_loadu_si128((const __m128i*)p));

    // 128 bits to 64, then to 32.
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

static bool canFold()
{
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}
#endif

// Table-free: whole blocks by folding where the processor can, the rest
// by zlib's crc32, which computes the same register with an inversion on
// entry and on exit (undone here).
unsigned int update_crc(unsigned int crc, unsigned char* data, unsigned int length)
{
    if (length == 0)
        return crc;   // zlib answers a null buffer with its initial value
#ifdef CRC_FOLDING
    if (length >= 64 && canFold()) {
        unsigned blocks = length & ~15u;
        crc = foldBlocks(crc, data, blocks);
        data += blocks;
        length -= blocks;
        if (length == 0)
            return crc;
    }
#endif
    return ~unsigned(crc32(~crc & 0xFFFFFFFFu, data, length)) & 0xFFFFFFFFu;
}
