#ifndef NET_CLOCK_H
#define NET_CLOCK_H

#include <cstdint>
#include <sys/select.h>
#include <sys/time.h>

namespace net {

// Where the client meets the passage of time: the time of day and the
// waits. The system's version forwards to the calls of the same names;
// tests put a clock in its place that skips long waits, so that the
// 100-second limits are reached in milliseconds. It forwards and decides
// nothing.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int gettimeofday(struct timeval* now) = 0;
    virtual int select(int nfds, fd_set* readable, struct timeval* limit) = 0;
    virtual void sleep(unsigned seconds) = 0;
};

Clock& systemClock();

// The time of day in microseconds; throws error "gettimeofday() failed".
uint64_t nowMicros(Clock& clock);

} // namespace net

#endif
