#ifndef PKGPACK_PARALLEL_COMPRESSOR_H
#define PKGPACK_PARALLEL_COMPRESSOR_H

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>
#include <zlib.h>

#include <pkgstream/writer.h>

#include "deflate_workers.h"

// Writes the payload of a compressed section through a Writer as one zlib
// stream, as the library's Compressor does, but deflated on several
// threads: the data is cut into blocks of blockSize bytes, each compressed
// on its own with the 32 KiB before it as its dictionary, and the blocks
// are written in order between the stream's header and its Adler-32,
// which is combined from theirs. Where the cuts fall and what each block
// sees depend on the data alone, so the bytes are the same for any number
// of workers. At most blocksPerWorker blocks per worker are in flight.
class ParallelCompressor {
public:
    static constexpr size_t blockSize = 128 * 1024;
    static constexpr size_t dictionarySize = 32 * 1024;
    static constexpr size_t blocksPerWorker = 2;

    ParallelCompressor(Writer& writer, unsigned workers);
    ParallelCompressor(const ParallelCompressor&) = delete;
    ParallelCompressor& operator=(const ParallelCompressor&) = delete;

    void write(const void* data, size_t n);
    // Compresses the rest, waits for every block and ends the stream.
    void finalize();

private:
    Writer& writer_;
    const size_t inFlightLimit_;
    std::unique_ptr<DeflateJob> filling_;
    std::deque<std::unique_ptr<DeflateJob>> inFlight_;   // in stream order
    std::vector<std::unique_ptr<DeflateJob>> spare_;     // written, to be filled again
    uLong adler_;
    DeflateWorkers workers_;   // last: the threads stop before the jobs they hold go

    void dispatch(bool last);
    void writeOldest();
    std::unique_ptr<DeflateJob> freshJob();
};

#endif
