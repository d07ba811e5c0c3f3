// Walks arbitrary bytes as a package stream through the reader and the
// decompressor, the way the installer does. Any crash, hang, sanitizer
// report or unbounded allocation is a finding; BadFile and
// DecompressionError are the expected answers to bad input.
#include <pkgstream/pkgstream.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    Reader reader(f, 0xBAD0F11E);
    for (unsigned t : {1u, 3u, 4u, 7u, 8u})
        reader.accept(t);
    unsigned char buffer[5000];
    try {
        do {
            for (reader.next(); reader.sectionType() != 0; reader.next()) {
                if (reader.sectionType() != 4) {
                    unsigned n = reader.sectionLeft() < 32 ? reader.sectionLeft() : 32;
                    reader.read(buffer, n);
                    continue;
                }
                Decompressor d(reader);
                // Record-sized reads and skips, as the installer makes them.
                for (unsigned i = 0; d.hasMore(); i++) {
                    unsigned n = (i * 2654435761u >> 20) % sizeof buffer;
                    if (i & 1)
                        d.skip(n);
                    else
                        d.read(buffer, n);
                    (void)d.progress();
                }
            }
        } while (reader.nextPackage());
    } catch (const BadFile&) {
    } catch (const DecompressionError&) {
    }
    fclose(f);
    return 0;
}
