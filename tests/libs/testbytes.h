#ifndef TESTS_LIBS_TESTBYTES_H
#define TESTS_LIBS_TESTBYTES_H

// Helpers of the stream tests: building streams byte by byte from the
// format tables, running python3 as an independent zlib producer, and
// feeding bytes through a real file or a real pipe.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using Bytes = std::vector<unsigned char>;

struct StreamBytes {
    Bytes bytes;

    StreamBytes& u16(unsigned v)
    {
        bytes.push_back((unsigned char)v);
        bytes.push_back((unsigned char)(v >> 8));
        return *this;
    }
    StreamBytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            bytes.push_back((unsigned char)(v >> (8 * i)));
        return *this;
    }
    StreamBytes& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    StreamBytes& text(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    StreamBytes& section(unsigned type, const Bytes& payload)
    {
        return u16(type).u32(uint32_t(payload.size())).raw(payload);
    }
    // A package header whose length is the sum of the sections given.
    StreamBytes& package(const std::vector<std::pair<unsigned, Bytes>>& sections,
                         uint32_t magic = 0xBAD0F11E)
    {
        StreamBytes body;
        for (auto& s : sections)
            body.section(s.first, s.second);
        return u32(magic).u32(uint32_t(body.bytes.size())).raw(body.bytes);
    }
};

inline Bytes fill(size_t n, unsigned char seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)(seed + i * 7 + (i >> 8));
    return b;
}

// A regular temporary file holding the bytes, positioned at the start.
inline FILE* fileWith(const Bytes& b)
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

    explicit PipeSource(const Bytes& b)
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
inline Bytes python(const std::string& code)
{
    std::string command = "python3 -c '" + code + "'";
    FILE* p = popen(command.c_str(), "r");
    Bytes out;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    int status = pclose(p);
    EXPECT_EQ(status, 0) << command;
    return out;
}

#endif
