#ifndef PKGSIGN_HASHING_THREAD_H
#define PKGSIGN_HASHING_THREAD_H

#include <cstddef>

#include "package_signature.h"

namespace pkgsign {

// The digest of a stream of packages as SignedReader keeps it: update()
// hashes bytes, restart() begins the next package's digest, mark() notes
// the digest as it stands, marked() gives the last one noted.
class InlineDigest {
public:
    void update(const void* data, size_t n) { digest_.update(data, n); }
    void restart() { digest_ = PackageDigest(); }
    void mark() { marked_ = digest_; }
    PackageDigest marked() { return marked_; }

private:
    PackageDigest digest_;
    PackageDigest marked_;
};

} // namespace pkgsign

#ifdef PKGSIGN_HASH_THREAD

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pkgsign {

// The same, the hashing done by a thread of its own while the caller goes
// on: update() copies the bytes into one of a few buffers and hands each
// full one over; marked() waits until all handed over is hashed. Memory
// stays at the buffers whatever the stream. Destroying it mid-stream
// stops the thread, what it was not yet given dropped.
class HashingThread {
public:
    HashingThread();
    ~HashingThread();
    HashingThread(const HashingThread&) = delete;
    HashingThread& operator=(const HashingThread&) = delete;

    void update(const void* data, size_t n);
    void restart();
    void mark();
    PackageDigest marked();

private:
    static constexpr size_t bufferSize = 64 * 1024;
    static constexpr unsigned bufferCount = 4;
    static constexpr size_t noMark = size_t(-1);

    struct Buffer {
        bool restart;      // a new digest begins before these bytes
        size_t mark;       // the digest is noted after this many of them (noMark: not)
        size_t size;
        unsigned char data[bufferSize];
    };

    Buffer buffers_[bufferCount];
    Buffer* open_ = nullptr;     // the one the caller fills, not yet handed over
    unsigned long handed_ = 0;   // buffers handed over (written by the caller)
    unsigned long hashed_ = 0;   // buffers hashed (written by the thread)
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    PackageDigest digest_;       // the thread's alone
    PackageDigest marked_;       // the thread's, read by marked() when it is idle
    std::thread thread_;         // last: started once all above is

    Buffer& open();
    void handOver();
    void run();
};

} // namespace pkgsign

#endif

#endif
