// The bare-inflate floor of a package stream: the processor time that the
// fastest inflate built here needs for the compressed sections of the
// stream, fed whole from memory into a 64 KiB buffer and nothing else.
// pkgunpack's processor time is measured against it.
//
//   inflate_floor STREAM [RUNS]   prints the median of RUNS (5) in seconds
#include <pkgstream/pkgstream.h>
#include <pkgformat/package_records.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <zlib.h>
#ifdef PKGSTREAM_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace {

using Bytes = std::vector<unsigned char>;

// Loads the accepted sections into memory before any timing starts, so file reads stay out of the
// figure.
std::vector<Bytes> compressedSections(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        perror(path);
        exit(1);
    }
    Reader reader(f, streamMagic);
    reader.accept(sectionEntries);
    std::vector<Bytes> sections;
    do {
        // A section type of 0 ends the current package; nextPackage() then moves on to the
        // following one while there is one.
        for (reader.next(); reader.sectionType() != 0; reader.next()) {
            // Asked before anything is read, so this is the length of the whole section.
            Bytes section(reader.sectionLeft());
            reader.read(section.data(), unsigned(section.size()));
            sections.push_back(std::move(section));
        }
    } while (reader.nextPackage());
    fclose(f);
    return sections;
}

void inflateWhole(const Bytes& section, unsigned char* out, unsigned outSize)
{
#ifdef PKGSTREAM_ISAL
    static inflate_state state;
    isal_inflate_init(&state);
    // Makes ISA-L parse the zlib header and check the Adler-32 trailer, work that zlib's inflate
    // does as well.
    state.crc_flag = ISAL_ZLIB;
    state.next_in = const_cast<unsigned char*>(section.data());
    state.avail_in = unsigned(section.size());
    while (state.block_state != ISAL_BLOCK_FINISH) {
        state.next_out = out;
        state.avail_out = outSize;
        unsigned inBefore = state.avail_in;
        // ISA-L also returns ISAL_DECOMP_OK when the input runs out, so a truncated section would
        // loop forever. A round that takes no input, gives no output and does not finish counts as
        // damage.
        if (isal_inflate(&state) != ISAL_DECOMP_OK ||
            (state.avail_out == outSize && state.avail_in == inBefore && state.block_state != ISAL_BLOCK_FINISH)) {
            fprintf(stderr, "inflate_floor: damaged section\n");
            exit(1);
        }
    }
#else
    z_stream z = {};
    inflateInit(&z);
    z.next_in = const_cast<unsigned char*>(section.data());
    z.avail_in = unsigned(section.size());
    int result;
    // Z_OK means there is more to come, and the buffer is reused for it. A truncated section
    // leaves the loop with Z_BUF_ERROR, a corrupt one with Z_DATA_ERROR.
    do {
        z.next_out = out;
        z.avail_out = outSize;
        result = inflate(&z, Z_NO_FLUSH);
    } while (result == Z_OK);
    inflateEnd(&z);
    if (result != Z_STREAM_END) {
        fprintf(stderr, "inflate_floor: damaged section\n");
        exit(1);
    }
#endif
}

double processorSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: inflate_floor STREAM [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    std::vector<Bytes> sections = compressedSections(argv[1]);
    static unsigned char out[65536];
    std::vector<double> times;
    // A RUNS that is not a number becomes 0 in atoi; at least one run keeps times from being empty
    // at the median.
    for (int i = 0; i < std::max(runs, 1); i++) {
        double start = processorSeconds();
        for (const Bytes& section : sections)
            inflateWhole(section, out, sizeof out);
        times.push_back(processorSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    // With 5 runs this is the third smallest; with 4 it is the upper of the two middle ones.
    printf("%.4f\n", times[times.size() / 2]);
    return 0;
}
