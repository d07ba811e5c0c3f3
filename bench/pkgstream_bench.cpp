// libpkgstream against bare zlib on the same real data: CRC-32,
// decompression of a compressed section, compression.
#include <pkgstream/pkgstream.h>

#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#ifdef PKGSTREAM_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "report.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The limit is for the total size of out, not for this file's share. It is tested before each 64
// KiB read, so out can end up to 65535 bytes above it. A file that cannot be opened adds nothing.
void appendFile(Bytes& out, const std::string& path, size_t limit)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return;
    unsigned char buffer[65536];
    size_t n;
    while (out.size() < limit && (n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    fclose(f);
}

// Walks the tree depth first and hands the same total limit down, so the recursion stops adding
// once out is full. Unreadable directories are passed over.
void appendTree(Bytes& out, const std::string& dir, size_t limit)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    // Skipping names with a leading dot also leaves out "." and "..", which would make the
    // recursion endless.
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    // The names are already copied, so the directory is closed before descending and deep trees do
    // not hold many open at once.
    closedir(d);
    // readdir gives no fixed order; sorting makes the data the same from run to run on an
    // unchanged system.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (out.size() >= limit)
            break;
        std::string path = dir + "/" + name;
        struct stat st;
        // lstat does not follow symbolic links, so they are neither directory nor regular file
        // here and are skipped. That avoids link cycles and files taken in twice.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            appendTree(out, path, limit);
        else if (S_ISREG(st.st_mode))
            appendFile(out, path, limit);
    }
}

// About 150 MB of real files: headers (text) and a large binary.
const Bytes& realData()
{
    static Bytes data = [] {
        Bytes b;
        // Since the limits are totals, the second call adds its 30 MiB to the size reached so far,
        // however much the headers gave.
        appendTree(b, "/usr/include", 120u << 20);
        appendFile(b, "/usr/bin/cmake", b.size() + (30u << 20));
        return b;
    }();
    return data;
}

// Compressed once, at first use, and shared by the inflate benchmarks, so that they decode the
// same stream.
const Bytes& compressedSection()
{
    static Bytes section = [] {
        const Bytes& data = realData();
        // compressBound gives the worst-case size, so the single compress2 call has room enough. n
        // goes in as that capacity and comes back as the size used, to which the vector is then
        // cut.
        Bytes out(compressBound(uLong(data.size())));
        uLongf n = out.size();
        compress2(out.data(), &n, data.data(), uLong(data.size()), Z_DEFAULT_COMPRESSION);
        out.resize(n);
        return out;
    }();
    return section;
}

// The compressed output goes to a regular file in memory (the writer
// patches its headers in place, so it needs a file that seeks).
FILE* scratchFile()
{
    char path[] = "/dev/shm/pkgstream-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        abort();
    // The file lives on without a name until fclose, so nothing is left behind even if the bench
    // dies midway.
    unlink(path);
    return fdopen(fd, "w+b");
}

// A package of one compressed section, in memory.
Bytes packageOf(const Bytes& section)
{
    // The 14 bytes are the magic (4), the package length (4), the section type (2) and the section
    // length (4). The package length counts what follows it: a section of 100 bytes gives 100 + 6
    // = 106, and 114 bytes in all.
    Bytes p(14);
    uint32_t length = uint32_t(section.size() + 6);
    uint32_t fields[] = {0xBAD0F11E, length};
    memcpy(p.data(), fields, 8);   // the bench runs on little-endian x86
    p[8] = 4;
    p[9] = 0;
    uint32_t sectionLength = uint32_t(section.size());
    memcpy(p.data() + 10, &sectionLength, 4);
    p.insert(p.end(), section.begin(), section.end());
    return p;
}

void crc_update_crc(benchmark::State& state)
{
    Bytes data(64u << 20);
    // Both CRC benchmarks fill their data by this same formula, before the timed loop, so they sum
    // identical bytes.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 2654435761u >> 13);
    for (auto _ : state)
        benchmark::DoNotOptimize(update_crc(0xFFFFFFFF, data.data(), unsigned(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void crc_zlib_crc32(benchmark::State& state)
{
    Bytes data(64u << 20);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 2654435761u >> 13);
    // zlib inverts the start value internally, so 0 here stands for the register of all ones that
    // update_crc is given explicitly.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), unsigned(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void inflate_Decompressor(benchmark::State& state)
{
    // Building the package here also builds realData(), so neither the reading nor the compression
    // falls into the timed loop.
    Bytes package = packageOf(compressedSection());
    std::vector<unsigned char> out(65536);
    for (auto _ : state) {
        // A new stream and Reader for each iteration start again at the first byte of the package.
        FILE* f = fmemopen(package.data(), package.size(), "rb");
        Reader r(f, 0xBAD0F11E);
        r.accept(4);
        r.next();
        Decompressor d(r);
        size_t total = 0;
        size_t size = realData().size();
        while (total < size) {
            // The last read asks only for what is left: 100000 bytes would be read as 65536 and
            // then 34464.
            unsigned n = unsigned(std::min<size_t>(out.size(), size - total));
            d.read(out.data(), n);
            total += n;
        }
        fclose(f);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput is counted in uncompressed bytes, in the peers too, so the figures compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(realData().size()));
}

void inflate_bare_zlib(benchmark::State& state)
{
    const Bytes& section = compressedSection();
    std::vector<unsigned char> out(65536);
    for (auto _ : state) {
        z_stream z;
        memset(&z, 0, sizeof z);
        inflateInit(&z);
        z.next_in = const_cast<unsigned char*>(section.data());
        z.avail_in = unsigned(section.size());
        int result;
        // Each round overwrites the same buffer, as in the Decompressor benchmark; the loop ends
        // when inflate returns something other than Z_OK, at the end of the stream Z_STREAM_END.
        do {
            z.next_out = out.data();
            z.avail_out = unsigned(out.size());
            result = inflate(&z, Z_NO_FLUSH);
        } while (result == Z_OK);
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(realData().size()));
}

#ifdef PKGSTREAM_ISAL
// The engine under the Decompressor, bare: what the layers above it cost.
void inflate_bare_isal(benchmark::State& state)
{
    const Bytes& section = compressedSection();
    std::vector<unsigned char> out(65536);
    // The state carries its own history buffer and is large, so it is kept off the stack;
    // isal_inflate_init resets it for each iteration.
    static inflate_state z;
    for (auto _ : state) {
        isal_inflate_init(&z);
        z.crc_flag = ISAL_ZLIB;
        z.next_in = const_cast<unsigned char*>(section.data());
        z.avail_in = unsigned(section.size());
        int result;
        do {
            z.next_out = out.data();
            z.avail_out = unsigned(out.size());
            result = isal_inflate(&z);
        } while (result == ISAL_DECOMP_OK && z.block_state != ISAL_BLOCK_FINISH);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(realData().size()));
}
BENCHMARK(inflate_bare_isal)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
#endif

void deflate_Compressor(benchmark::State& state)
{
    const Bytes& data = realData();
    for (auto _ : state) {
        FILE* f = scratchFile();
        Writer w(f, 0xBAD0F11E);
        w.begin(4);
        Compressor c(w);
        // Feeds the data in pieces of 64 KiB, the last one shorter: 150000 bytes would go as
        // 65536, 65536 and 18928.
        for (size_t at = 0; at < data.size(); at += 65536)
            c.write(data.data() + at, unsigned(std::min<size_t>(65536, data.size() - at)));
        // The order matters: the Compressor has to put out its remaining data while the section is
        // still open, then the section is ended, then the package.
        c.finalize();
        w.end();
        w.finalize();
        fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void deflate_bare_zlib(benchmark::State& state)
{
    const Bytes& data = realData();
    std::vector<unsigned char> out(65536);
    for (auto _ : state) {
        FILE* f = scratchFile();
        z_stream z;
        memset(&z, 0, sizeof z);
        deflateInit(&z, Z_DEFAULT_COMPRESSION);
        z.next_in = const_cast<unsigned char*>(data.data());
        z.avail_in = unsigned(data.size());
        int result;
        do {
            z.next_out = out.data();
            z.avail_out = unsigned(out.size());
            // All input is present from the start, so Z_FINISH is given at once. Z_OK then only
            // means that the output buffer was full and another round is needed; Z_STREAM_END ends
            // the loop.
            result = deflate(&z, Z_FINISH);
            // Writes just the filled part of the buffer, so that the peer pays for file output as
            // well.
            fwrite(out.data(), out.size() - z.avail_out, 1, f);
        } while (result == Z_OK);
        deflateEnd(&z);
        fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

}  // namespace

BENCHMARK(crc_update_crc)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(crc_zlib_crc32)->Unit(benchmark::kMillisecond)->Repetitions(5);
// One iteration is a pass over the whole real data, long enough to time by itself; the repetitions
// supply the values for the median.
BENCHMARK(inflate_Decompressor)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(inflate_bare_zlib)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(deflate_Compressor)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1);
BENCHMARK(deflate_bare_zlib)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1);

int main(int argc, char** argv)
{
    // The third number is the least ratio of peer time to ours: 300 ms against 200 ms gives 1.5
    // and meets that goal, while 0.95 lets the Compressor be slightly slower than zlib. A goal of
    // 0 only prints the ratio. Without PKGSTREAM_ISAL the ISA-L peer has no times, and
    // runBenchmarks skips its pair.
    return runBenchmarks(argc, argv,
                         {{"crc_update_crc", "crc_zlib_crc32", 1.0},
                          {"inflate_Decompressor", "inflate_bare_zlib", 1.5},
                          {"inflate_Decompressor", "inflate_bare_isal", 0},
                          {"deflate_Compressor", "deflate_bare_zlib", 0.95}});
}
