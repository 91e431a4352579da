#pragma once

// A manual clock that counts every use of it: a flush that must not touch the clock (it may be
// destroyed by then) is checked by the count staying where it was. Header-only.

#include "fakes/ManualClock.h"

namespace tavrenhold::test {

class CountingClock final : public Clock {
public:
    MonoTime now() const override { return ++uses, clock.now(); }
    QDateTime wallNow() const override { return ++uses, clock.wallNow(); }
    QCoro::Task<bool> sleepFor(Millis d, CancelToken token = {}) override
    {
        ++uses;
        return clock.sleepFor(d, std::move(token));
    }
    QCoro::Task<bool> sleepUntil(QDateTime deadline, CancelToken token = {}) override
    {
        ++uses;
        return clock.sleepUntil(std::move(deadline), std::move(token));
    }

    ManualClock clock;
    mutable int uses = 0;
};

} // namespace tavrenhold::test
