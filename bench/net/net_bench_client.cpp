// net_bench_client [--no-filter] EXPECTED_FILE
//
// The network client of setup receiving one file from an installation
// server: discovery and start, then every byte read through Client::read
// as the installer does, four kilobytes at a time, with a CRC-32 of them.
// Prints the throughput from the announcement to the last byte, the
// seconds it took, whether the bytes are those of EXPECTED_FILE, and four
// readings of the monotonic clock (shared by all namespaces): the
// program's start, the announcement, the last byte and the server's
// closing message; a bench of several clients takes the time from the
// first start to the last end from them. Last, the processor seconds the
// client used (user and system).
// --no-filter takes the kernel's socket filter off the client's cards, to
// measure what it saves.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <zlib.h>

#include <net_client.h>

static uLong crcOfFile(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return 0;
    std::vector<unsigned char> buffer(1 << 20);
    uLong crc = crc32(0, nullptr, 0);
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), file)) > 0)
        crc = crc32(crc, buffer.data(), uInt(n));
    fclose(file);
    return crc;
}

using Clock = std::chrono::steady_clock;

static double reading(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

static double processorSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The client's sockets are the only ones this program opens; how many of
// them had a filter.
static int detachSocketFilters()
{
    int detached = 0, unused = 0;
    for (int fd = 3; fd < 1024; fd++)
        if (setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused) == 0)
            detached++;
    return detached;
}

int main(int argc, char** argv)
{
    const auto started = Clock::now();
    bool filter = true;
    if (argc == 3 && strcmp(argv[1], "--no-filter") == 0) {
        filter = false;
        argv++;
        argc--;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: net_bench_client [--no-filter] EXPECTED_FILE\n");
        return 2;
    }
    // The client takes readable standard input for a key: give it a pipe
    // that stays empty.
    int quiet[2];
    if (pipe(quiet) == 0)
        dup2(quiet[0], 0);
    net::Client client(net::systemClock(), stderr);
    if (!filter && detachSocketFilters() == 0) {
        fprintf(stderr, "net_bench_client: no socket filter to take off\n");
        return 1;
    }
    char token[13] = "";
    if (!client.discover("BENCH001", token, "tarvolin", token, sizeof token) || !client.start()) {
        fprintf(stderr, "net_bench_client: no server\n");
        return 1;
    }
    char name[32];
    unsigned size = 0;
    if (!client.getPackage(name, sizeof name, &size) || size == 0) {
        fprintf(stderr, "net_bench_client: no file\n");
        return 1;
    }
    const unsigned announced = size;
    const auto began = Clock::now();
    unsigned char buffer[4096];
    uLong crc = crc32(0, nullptr, 0);
    unsigned long long received = 0;
    int n;
    while ((n = client.read(buffer, sizeof buffer)) > 0) {
        crc = crc32(crc, buffer, uInt(n));
        received += unsigned(n);
    }
    const auto lastByte = Clock::now();
    double seconds = std::chrono::duration<double>(lastByte - began).count();
    // The end of files, and the server's closing one.
    client.getPackage(name, sizeof name, &size);
    client.getPackage(name, sizeof name, &size);
    const auto ended = Clock::now();
    bool intact = n == 0 && received == announced && crc == crcOfFile(argv[1]);
    if (!intact)
        fprintf(stderr, "net_bench_client: last read %d, %llu of %u bytes, CRC %08lx, the file's %08lx\n", n,
                received, announced, crc, crcOfFile(argv[1]));
    printf("%.1f %.2f %s %.6f %.6f %.6f %.6f %.3f\n", double(received) / 1e6 / seconds, seconds,
           intact ? "intact" : "CORRUPT", reading(started), reading(began), reading(lastByte),
           reading(ended), processorSeconds());
    return intact ? 0 : 1;
}
