#ifndef PKGPACK_INFLATE_ALL_H
#define PKGPACK_INFLATE_ALL_H

#include <gtest/gtest.h>
#include <zlib.h>

#include "test_support/stream_bytes.h"

namespace pkgpack_test {

// Inflates one whole zlib stream (of at most 4 MiB inflated) with zlib
// itself; the test fails unless the stream ends exactly at the end of the
// input.
inline test_support::Bytes inflateAll(const test_support::Bytes& compressed)
{
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    test_support::Bytes out(4 << 20);
    z.next_in = const_cast<unsigned char*>(compressed.data());
    z.avail_in = unsigned(compressed.size());
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the zlib stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

}  // namespace pkgpack_test

#endif
