#ifndef PKGPACK_DEFLATE_WORKERS_H
#define PKGPACK_DEFLATE_WORKERS_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#include <zlib.h>

// One block of a compressed stream on its way from the thread that cuts
// the stream to a worker and back.
struct DeflateJob {
    std::vector<unsigned char> input;    // the dictionary, then the block's data
    size_t dictionarySize = 0;
    bool last = false;                   // ends the stream
    std::vector<unsigned char> output;   // the compressed block
    uLong adler = 0;                     // Adler-32 of the block's data
    std::exception_ptr failure;          // what the worker threw instead
    bool done = false;                   // guarded by the workers' mutex
};

// Threads that compress the jobs given to them, each with a deflate state
// of its own, in any order. The queue holds no more jobs than the caller
// has in flight, which ParallelCompressor keeps to a few per worker.
class DeflateWorkers {
public:
    explicit DeflateWorkers(unsigned count);
    // Each worker finishes the job in its hands; queued jobs are dropped.
    ~DeflateWorkers();
    DeflateWorkers(const DeflateWorkers&) = delete;
    DeflateWorkers& operator=(const DeflateWorkers&) = delete;

    // The job must stay in place, untouched, until waitFor has returned.
    void submit(DeflateJob& job);
    void waitFor(const DeflateJob& job);

private:
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<DeflateJob*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;

    void work();
    void stop();
};

#endif
