/*
 * Passes each wait and time query to the system call, and folds the time of day into one count
 * that deadlines can be added to.
 */
#include "net_clock.h"

#include <unistd.h>

#include "net_error.h"

namespace net {

namespace {

class SystemClock : public Clock {
public:
    int gettimeofday(struct timeval* now) override { return ::gettimeofday(now, nullptr); }
    int select(int nfds, fd_set* readable, struct timeval* limit) override
    {
        return ::select(nfds, readable, nullptr, nullptr, limit);
    }
    void sleep(unsigned seconds) override { ::sleep(seconds); }
};

} // namespace

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

uint64_t nowMicros(Clock& clock)
{
    struct timeval now;
    if (clock.gettimeofday(&now) < 0)
        throw error("gettimeofday() failed");
    // Widened before multiplying: 5000 s becomes 5000000000, more than 32 bits hold.
    return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_usec);
}

} // namespace net
