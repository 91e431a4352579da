#include "Clock.h"

#include <QCoroSignal>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <coroutine>

namespace tavrenhold {

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

MonoTime SystemClock::now() const { return std::chrono::steady_clock::now(); }

QDateTime SystemClock::wallNow() const { return QDateTime::currentDateTimeUtc(); }

namespace {
// Waits for one timer event and resumes the waiting coroutine from inside it. Awaiting a timer's
// signal resumes through a posted event instead: one more pass of the event loop, and a wakeup of
// its dispatcher, for every sleep. Resuming may end the coroutine and destroy this object, so
// nothing touches it afterwards (as a single-shot timer deletes itself in its own event).
class TimerWait final : public QObject {
public:
    TimerWait(Millis d, Qt::TimerType type, const CancelToken &token) : m_d(d), m_type(type)
    {
        // A cancel ends the wait at the event loop's next pass, not inside cancel(); the connection
        // goes with this object.
        token.onCancel(this, [this] { restart(Millis(0)); });
    }
    TimerWait(const TimerWait &) = delete;
    TimerWait &operator=(const TimerWait &) = delete;

    // What the coroutine awaits: a handle on this wait, cheap to copy.
    struct Awaiter {
        TimerWait *wait;
        [[nodiscard]] bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            wait->m_handle = handle;
            wait->restart(wait->m_d);
        }
        void await_resume() const noexcept {}
    };
    [[nodiscard]] Awaiter operator co_await() { return Awaiter{this}; }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_id || !m_handle)
            return;
        killTimer(m_id);
        m_id = 0;
        std::exchange(m_handle, {}).resume();
    }

private:
    void restart(Millis d)
    {
        if (!m_handle)
            return;
        if (m_id)
            killTimer(m_id);
        m_id = startTimer(std::max(d, Millis(0)), m_type);
    }

    Millis m_d;
    Qt::TimerType m_type;
    std::coroutine_handle<> m_handle;
    int m_id = 0;
};
} // namespace

QCoro::Task<bool> SystemClock::sleepFor(Millis d, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    const MonoTime end = now() + d;
    {
        TimerWait wait(d, d < Millis(2000) ? Qt::PreciseTimer : Qt::CoarseTimer, token);
        co_await wait;
    }
    // A coarse timer may fire up to 5 % early; callers count on having slept the whole of d (a wait
    // as long as a rest that is then checked against the clock would find the rest not yet over).
    while (!token.isCancelled() && now() < end) {
        TimerWait rest(std::chrono::ceil<Millis>(end - now()), Qt::PreciseTimer, token);
        co_await rest;
    }
    co_return !token.isCancelled();
}

namespace {
// A CLOCK_REALTIME timer file descriptor armed for an absolute time. Unlike QTimer (monotonic,
// stopped during suspend) it fires when the wall clock passes the deadline, also after a resume,
// and it wakes early when the clock is set.
class WallTimerFd {
public:
    explicit WallTimerFd(const QDateTime &deadline) : m_fd(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        const qint64 ms = std::max<qint64>(deadline.toMSecsSinceEpoch(), 1);
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(ms / 1000);
        spec.it_value.tv_nsec = long(ms % 1000) * 1000000L;
        if (::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~WallTimerFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WallTimerFd(const WallTimerFd &) = delete;
    WallTimerFd &operator=(const WallTimerFd &) = delete;

    [[nodiscard]] int fd() const { return m_fd; }
    // Consumes the expiry (or the clock-set notice, which reads as ECANCELED).
    void drain() const
    {
        quint64 expirations = 0;
        while (::read(m_fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
        }
    }

private:
    int m_fd = -1;
};
} // namespace

QCoro::Task<bool> SystemClock::sleepUntil(QDateTime deadline, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    if (!deadline.isValid())
        co_return true;
    WallTimerFd timer(deadline);
    if (timer.fd() < 0) {
        // No timer descriptor to be had: fall back to a monotonic sleep for the remaining time.
        const qint64 left = std::max<qint64>(wallNow().msecsTo(deadline), 0);
        co_return co_await sleepFor(Millis(left), token);
    }
    QSocketNotifier notifier(timer.fd(), QSocketNotifier::Read);
    QTimer wake; // bridges a cancel into the one signal the coroutine awaits
    wake.setSingleShot(true);
    QObject::connect(&notifier, &QSocketNotifier::activated, &wake, [&] {
        notifier.setEnabled(false);
        timer.drain();
        wake.start(0);
    });
    const auto connection = token.onCancel(&wake, [&wake] { wake.start(0); });
    co_await qCoro(&wake, &QTimer::timeout);
    QObject::disconnect(connection);
    co_return !token.isCancelled();
}

} // namespace tavrenhold
