/*
 * Passes bytes from a caller to a hashing thread through a ring of buffers. The caller counts up
 * handed_ and the thread hashed_, both under mutex_, and each waits on changed_ for the other's
 * count to move. A buffer belongs to one side at a time, so copying and hashing run without the
 * lock. open_ has no lock, so the public calls must come from one thread.
 */
#include "hashing_thread.h"

#ifdef PKGSIGN_HASH_THREAD

#include <cstring>

namespace pkgsign {

HashingThread::HashingThread() : thread_(&HashingThread::run, this)
{
}

HashingThread::~HashingThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// The buffer being filled; a new one once the thread has freed it.
HashingThread::Buffer& HashingThread::open()
{
    if (open_ == nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        // With handed_ 6 and hashed_ 2 all four buffers are taken; once hashed_ is 3, buffer 6 % 4
        // = 2 is free.
        changed_.wait(lock, [this] { return handed_ - hashed_ < bufferCount; });
        open_ = &buffers_[handed_ % bufferCount];
        open_->restart = false;
        open_->mark = noMark;
        open_->size = 0;
    }
    return *open_;
}

void HashingThread::handOver()
{
    if (open_ == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++handed_;
    }
    changed_.notify_all();
    open_ = nullptr;
}

void HashingThread::update(const void* data, size_t n)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (n > 0) {
        Buffer& buffer = open();
        size_t piece = bufferSize - buffer.size < n ? bufferSize - buffer.size : n;
        memcpy(buffer.data + buffer.size, bytes, piece);
        buffer.size += piece;
        bytes += piece;
        n -= piece;
        if (buffer.size == bufferSize)
            handOver();
    }
}

// Once a package: a buffer never holds bytes of two digests.
void HashingThread::restart()
{
    handOver();
    open().restart = true;
}

// Only the last mark of a buffer counts, as only the last of all does.
void HashingThread::mark()
{
    Buffer& buffer = open();
    buffer.mark = buffer.size;
}

PackageDigest HashingThread::marked()
{
    handOver();
    std::unique_lock<std::mutex> lock(mutex_);
    // Equal counts mean the thread is waiting and leaves marked_ alone until the next handOver().
    changed_.wait(lock, [this] { return hashed_ == handed_; });
    return marked_;
}

void HashingThread::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || hashed_ != handed_; });
        // Stopping comes before work: buffers handed over but not yet hashed are dropped.
        if (stop_)
            return;
        Buffer& buffer = buffers_[hashed_ % bufferCount];
        lock.unlock();
        if (buffer.restart)
            digest_ = PackageDigest();
        // With size 100 and mark 40, 40 bytes are hashed, the digest is copied to marked_, then
        // the other 60 follow.
        size_t before = buffer.mark == noMark ? buffer.size : buffer.mark;
        digest_.update(buffer.data, before);
        if (buffer.mark != noMark) {
            marked_ = digest_;
            digest_.update(buffer.data + before, buffer.size - before);
        }
        lock.lock();
        ++hashed_;
        changed_.notify_all();
    }
}

} // namespace pkgsign

#endif
