/*
 * Implements a test clock whose monotonic time moves only through advance(), with wall time
 * derived from an anchor pair: the anchored wall time plus the monotonic time elapsed since the
 * anchor. Pending sleeps live as shared Sleeper records in m_sleepers. advance() fires them in
 * deadline order, and setWall() re-anchors and fires each sleeper that has a wall deadline. The
 * sleep coroutine removes its own record once woken or cancelled.
 */
#include "ManualClock.h"

#include <algorithm>

namespace tavrenhold::test {

// Monotonic time starts at an arbitrary 1000 hours, and that instant is tied to a fixed wall time,
// so wallNow() gives the same answer on every run.
ManualClock::ManualClock()
    : m_now(MonoTime(std::chrono::hours(1000))), m_wallAnchorMono(m_now),
      m_wallAnchor(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC))
{
}

QDateTime ManualClock::wallNow() const
{
    // After advance(10min) from construction this is 600000 ms, so the wall time reads 09:10 UTC.
    const auto ms = std::chrono::duration_cast<Millis>(m_now - m_wallAnchorMono).count();
    return m_wallAnchor.addMSecs(ms);
}

// The inverse of wallNow() through the same anchor: a wall time one hour past the anchor maps to
// m_wallAnchorMono plus 3600000 ms.
MonoTime ManualClock::monoFor(const QDateTime &wall) const { return m_wallAnchorMono + Millis(m_wallAnchor.msecsTo(wall)); }

void ManualClock::setWall(const QDateTime &wall)
{
    m_wallAnchor = wall;
    // Re-anchoring at the current instant leaves now() unchanged; only the wall mapping moves.
    m_wallAnchorMono = m_now;
    // Sleepers are collected first and erased before each fire, because a fired wakeup resumes its
    // coroutine directly and that coroutine erases from m_sleepers.
    std::vector<std::shared_ptr<Sleeper>> woken;
    for (const auto &sleeper : m_sleepers) {
        if (sleeper->wallDeadline.isValid()) {
            sleeper->deadline = monoFor(sleeper->wallDeadline);
            woken.push_back(sleeper);
        }
    }
    for (const auto &sleeper : woken) {
        std::erase(m_sleepers, sleeper);
        sleeper->wakeup.fire();
    }
}

QCoro::Task<bool> ManualClock::sleepFor(Millis d, CancelToken token)
{
    auto sleeper = std::make_shared<Sleeper>();
    // A negative duration clamps to zero, but the sleep still waits for the next advance() call,
    // even advance(0).
    sleeper->deadline = m_now + std::max(d, Millis(0));
    return sleep(std::move(sleeper), std::move(token));
}

QCoro::Task<bool> ManualClock::sleepUntil(QDateTime deadline, CancelToken token)
{
    auto sleeper = std::make_shared<Sleeper>();
    // An invalid deadline means now, which sleep() then finishes at once without suspending.
    sleeper->wallDeadline = deadline.isValid() ? deadline : wallNow();
    sleeper->deadline = std::max(m_now, monoFor(sleeper->wallDeadline));
    return sleep(std::move(sleeper), std::move(token));
}

QCoro::Task<bool> ManualClock::sleep(std::shared_ptr<Sleeper> sleeper, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    // Only wall-clock sleeps finish immediately when already due; sleepFor(0) still suspends.
    if (sleeper->wallDeadline.isValid() && sleeper->deadline <= m_now)
        co_return !token.isCancelled();
    m_sleepers.push_back(sleeper);
    // Cancellation fires the same wakeup, and the weak pointer keeps the handler from extending
    // the sleeper's lifetime.
    const auto connection = token.onCancel([weak = std::weak_ptr(sleeper)] {
        if (auto s = weak.lock())
            s->wakeup.fire();
    });
    co_await sleeper->wakeup.wait();
    QObject::disconnect(connection);
    // Needed after a cancellation; after advance() or setWall() the record is already gone.
    std::erase(m_sleepers, sleeper);
    co_return !token.isCancelled();
}

bool ManualClock::hasSleeperUntil(MonoTime deadline) const
{
    return std::any_of(m_sleepers.begin(), m_sleepers.end(),
                       [deadline](const auto &sleeper) { return sleeper->deadline == deadline; });
}

void ManualClock::advance(Millis d)
{
    const MonoTime target = m_now + d;
    for (;;) {
        // The minimum is searched again on each pass, because a woken task may start new sleeps,
        // and those fire in this same call if they are due by target.
        auto due = std::min_element(m_sleepers.begin(), m_sleepers.end(),
                                    [](const auto &a, const auto &b) { return a->deadline < b->deadline; });
        if (due == m_sleepers.end() || (*due)->deadline > target)
            break;
        auto sleeper = *due;
        m_sleepers.erase(due);
        // now() steps to each deadline before the fire, so a woken task sees its own deadline as
        // the time; max keeps time from going back for an overdue sleeper.
        m_now = std::max(m_now, sleeper->deadline);
        sleeper->wakeup.fire();
    }
    m_now = target;
}

} // namespace tavrenhold::test
