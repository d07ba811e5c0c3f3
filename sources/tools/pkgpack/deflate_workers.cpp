/*
 * Compresses blocks on a pool of threads that share one queue. submit queues a job, a worker fills
 * in its output and adler, or its failure, and marks it done, and waitFor sleeps until that mark.
 * One mutex guards the queue, stopping_ and the done flags; compression runs outside it, so
 * workers do not hold each other up.
 */
#include "deflate_workers.h"

#include <memory>
#include <system_error>

#include "block_deflater.h"
#include "failure.h"

DeflateWorkers::DeflateWorkers(unsigned count)
{
    try {
        for (unsigned i = 0; i < count; i++)
            threads_.emplace_back(&DeflateWorkers::work, this);
    } catch (const std::system_error& e) {
        stop();   // the threads already started must be joined before we go
        throw PackError(std::string("cannot start the compressing threads: ") + e.what());
    }
}

DeflateWorkers::~DeflateWorkers()
{
    stop();
}

void DeflateWorkers::stop()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex: otherwise a worker could find it false, miss the notification and
        // sleep on, and join would not return.
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}

void DeflateWorkers::submit(DeflateJob& job)
{
    {
        std::lock_guard lock(mutex_);
        job.done = false;
        job.failure = nullptr;
        queue_.push_back(&job);
    }
    queued_.notify_one();
}

// Does not rethrow what the worker caught; the caller must look at job.failure.
void DeflateWorkers::waitFor(const DeflateJob& job)
{
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return job.done; });
}

void DeflateWorkers::work()
{
    // Made at the first job, so that a failure to make it reaches the
    // caller through that job rather than ending the program.
    std::unique_ptr<BlockDeflater> deflater;
    for (;;) {
        DeflateJob* job;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            job = queue_.front();
            queue_.pop_front();
        }
        try {
            if (!deflater)
                deflater = std::make_unique<BlockDeflater>();
            const unsigned char* data = job->input.data() + job->dictionarySize;
            size_t size = job->input.size() - job->dictionarySize;
            deflater->compress(job->input.data(), job->dictionarySize, data, size, job->last, job->output);
            // The inner call yields Adler-32's starting value, 1; the dictionary is left out of
            // the sum.
            job->adler = adler32(adler32(0, nullptr, 0), data, uInt(size));
        } catch (...) {
            job->failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            job->done = true;
        }
        // All waiters share one condition, so waking just one could pick a thread that waits for
        // another job.
        finished_.notify_all();
    }
}
