// An exception must not unwind through the system's message dispatch: its
// frames are not ours. The window procedure catches it here and returns;
// the message loop raises it again once dispatch has returned, so it
// reaches the program's entry as if nothing had been in between.
#pragma once

#include <exception>
#include <utility>

class PendingException {
public:
    // call(), or fallback when it raised; the first exception is kept.
    template <class Call, class Result>
    Result guard(Call &&call, Result fallback) noexcept
    {
        try {
            return call();
        } catch (...) {
            if (!pending_)
                pending_ = std::current_exception();
            return fallback;
        }
    }

    // Raises the kept exception, if any, and forgets it.
    void raise()
    {
        if (pending_)
            std::rethrow_exception(std::exchange(pending_, nullptr));
    }

private:
    std::exception_ptr pending_;
};
