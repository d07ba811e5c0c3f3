#include "parallel_compressor.h"

#include <algorithm>

ParallelCompressor::ParallelCompressor(Writer& writer, unsigned workers)
    : writer_(writer), inFlightLimit_(blocksPerWorker * workers), adler_(adler32(0, nullptr, 0)),
      workers_(workers)
{
    filling_ = freshJob();
    // The zlib header of a 32 KiB window at the default level, as deflate
    // writes it: the blocks themselves are raw deflate data.
    const unsigned char header[2] = {0x78, 0x9C};
    writer_.writeData(header, sizeof header);
}

std::unique_ptr<DeflateJob> ParallelCompressor::freshJob()
{
    if (spare_.empty()) {
        auto job = std::make_unique<DeflateJob>();
        job->input.reserve(dictionarySize + blockSize);
        return job;
    }
    std::unique_ptr<DeflateJob> job = std::move(spare_.back());
    spare_.pop_back();
    job->input.clear();
    job->dictionarySize = 0;
    return job;
}

void ParallelCompressor::write(const void* data, size_t n)
{
    const unsigned char* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        size_t held = filling_->input.size() - filling_->dictionarySize;
        // A full block leaves only when more data comes: the last block
        // ends the stream, and only finalize knows which one that is.
        if (held == blockSize) {
            dispatch(false);
            continue;
        }
        size_t take = std::min(n, blockSize - held);
        filling_->input.insert(filling_->input.end(), in, in + take);
        in += take;
        n -= take;
    }
}

void ParallelCompressor::finalize()
{
    dispatch(true);
    while (!inFlight_.empty())
        writeOldest();
    unsigned char trailer[4];   // the one integer of a zlib stream that is big-endian
    trailer[0] = uint8_t(adler_ >> 24);
    trailer[1] = uint8_t(adler_ >> 16);
    trailer[2] = uint8_t(adler_ >> 8);
    trailer[3] = uint8_t(adler_);
    writer_.writeData(trailer, sizeof trailer);
}

void ParallelCompressor::dispatch(bool last)
{
    if (inFlight_.size() == inFlightLimit_)
        writeOldest();
    std::unique_ptr<DeflateJob> next;
    if (!last) {
        // The next block's dictionary: the 32 KiB of the stream before it.
        next = freshJob();
        const std::vector<unsigned char>& input = filling_->input;
        size_t keep = std::min(dictionarySize, input.size());
        next->input.assign(input.end() - long(keep), input.end());
        next->dictionarySize = keep;
    }
    filling_->last = last;
    workers_.submit(*filling_);
    inFlight_.push_back(std::move(filling_));
    filling_ = std::move(next);
}

void ParallelCompressor::writeOldest()
{
    std::unique_ptr<DeflateJob> job = std::move(inFlight_.front());
    inFlight_.pop_front();
    workers_.waitFor(*job);
    if (job->failure)
        std::rethrow_exception(job->failure);
    writer_.writeData(job->output.data(), unsigned(job->output.size()));
    adler_ = adler32_combine(adler_, job->adler, z_off_t(job->input.size() - job->dictionarySize));
    spare_.push_back(std::move(job));
}
