#ifndef TESTS_LIBS_TESTBYTES_H
#define TESTS_LIBS_TESTBYTES_H

// Helpers of the stream tests: running python3 as an independent zlib
// producer, and feeding bytes through a real file or a real pipe. Streams
// are built byte by byte with test_support's StreamBytes.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support/stream_bytes.h"

inline test_support::Bytes fill(size_t n, unsigned char seed)
{
    test_support::Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)(seed + i * 7 + (i >> 8));
    return b;
}

// A regular temporary file holding the bytes, positioned at the start.
inline FILE* fileWith(const test_support::Bytes& b)
{
    FILE* f = tmpfile();
    if (!b.empty())
        fwrite(b.data(), b.size(), 1, f);
    rewind(f);
    return f;
}

// The read end of a real pipe, fed by a thread that writes the bytes and
// closes its end. The caller joins the feeder after closing the reader.
struct PipeSource {
    FILE* file = nullptr;
    std::thread feeder;

    explicit PipeSource(const test_support::Bytes& b)
    {
        int fds[2];
        if (pipe(fds) != 0)
            abort();
        file = fdopen(fds[0], "rb");
        int out = fds[1];
        feeder = std::thread([out, b] {
            size_t done = 0;
            while (done < b.size()) {
                ssize_t n = write(out, b.data() + done, b.size() - done);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            close(out);
        });
    }
    ~PipeSource()
    {
        fclose(file);
        feeder.join();
    }
};

// Runs a python3 snippet and returns what it wrote to standard output:
// python's zlib is a producer independent of our writer.
inline test_support::Bytes python(const std::string& code)
{
    std::string command = "python3 -c '" + code + "'";
    FILE* p = popen(command.c_str(), "r");
    test_support::Bytes out;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    int status = pclose(p);
    EXPECT_EQ(status, 0) << command;
    return out;
}

#endif
