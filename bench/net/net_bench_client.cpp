// net_bench_client EXPECTED_FILE
//
// The network client of setup receiving one file from an installation
// server: discovery and start, then every byte read through Client::read
// as the installer does, four kilobytes at a time, with a CRC-32 of them.
// Prints the throughput from the announcement to the last byte, and
// whether the bytes are those of EXPECTED_FILE.

#include <chrono>
#include <cstdio>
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

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: net_bench_client EXPECTED_FILE\n");
        return 2;
    }
    // The client takes readable standard input for a key: give it a pipe
    // that stays empty.
    int quiet[2];
    if (pipe(quiet) == 0)
        dup2(quiet[0], 0);
    net::Client client(net::systemClock(), stderr);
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
    auto began = std::chrono::steady_clock::now();
    unsigned char buffer[4096];
    uLong crc = crc32(0, nullptr, 0);
    unsigned long long received = 0;
    int n;
    while ((n = client.read(buffer, sizeof buffer)) > 0) {
        crc = crc32(crc, buffer, uInt(n));
        received += unsigned(n);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The end of files, and the server's closing one.
    client.getPackage(name, sizeof name, &size);
    client.getPackage(name, sizeof name, &size);
    bool intact = n == 0 && received == announced && crc == crcOfFile(argv[1]);
    if (!intact)
        fprintf(stderr, "net_bench_client: last read %d, %llu of %u bytes, CRC %08lx, the file's %08lx\n", n,
                received, announced, crc, crcOfFile(argv[1]));
    printf("%.1f %.2f %s\n", double(received) / 1e6 / seconds, seconds, intact ? "intact" : "CORRUPT");
    return intact ? 0 : 1;
}
