/*
 * Works out what the idle ring shows. Each setter stores its input, signals and restarts. Without
 * a span that ticks, restart shows the clamped progress and label at once. Otherwise it starts a
 * coroutine that reads the clock once per whole second from the span's start. Each restart cancels
 * the previous run's token first, so one loop drives the ring.
 */
#include "RingTimeline.h"

#include "NotchShellModel.h"
#include "design/NotchTime.h"

#include <algorithm>

namespace tavrenhold {

namespace {

// A fraction for drawing: within 0 … 1, and 0 for anything that is not a number.
double unit(double value)
{
    // The negated comparison sends NaN, which fails every comparison, to 0 along with negatives.
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

} // namespace

bool ringTicks(const TimeSpan &span) { return span.lower.isValid() && span.upper.isValid() && span.upper > span.lower; }

RingReading ringReading(const TimeSpan &span, const QDateTime &date)
{
    const QDateTime clamped = std::min(std::max(date, span.lower), span.upper);
    const double length = double(span.lower.msecsTo(span.upper));
    const double gone = double(span.lower.msecsTo(clamped));
    // Example: a 60 s span read 15 s in gives 15000 / 60000 = 0.25, with 45 s left for the
    // caption.
    return RingReading{length > 0 ? unit(gone / length) : 0, notchTime(double(clamped.msecsTo(span.upper)) / 1000.0)};
}

QDateTime ringTick(const TimeSpan &span, const QDateTime &now)
{
    if (now <= span.lower)
        return span.lower;
    // Elapsed time is floored to whole seconds, so 2.7 s after the start gives the tick at start +
    // 2 s.
    const qint64 seconds = span.lower.msecsTo(now) / 1000;
    return span.lower.addSecs(seconds);
}

RingTimeline::RingTimeline(QObject *parent) : QObject(parent) { restart(); }

RingTimeline::~RingTimeline() = default;

void RingTimeline::setShell(NotchShellModel *shell)
{
    if (shell == m_shell)
        return;
    m_shell = shell;
    Q_EMIT inputsChanged();
    restart();
}

void RingTimeline::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT inputsChanged();
    restart();
}

void RingTimeline::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    Q_EMIT inputsChanged();
    restart();
}

void RingTimeline::setHasSpan(bool has)
{
    if (has == m_hasSpan)
        return;
    m_hasSpan = has;
    Q_EMIT inputsChanged();
    restart();
}

void RingTimeline::setSpanStart(const QDateTime &start)
{
    if (start == m_start)
        return;
    m_start = start;
    Q_EMIT inputsChanged();
    restart();
}

void RingTimeline::setSpanEnd(const QDateTime &end)
{
    if (end == m_end)
        return;
    m_end = end;
    Q_EMIT inputsChanged();
    restart();
}

// This holds restarts off while QML sets the properties, so the setters start no run;
// componentComplete restarts once.
void RingTimeline::classBegin() { m_complete = false; }

void RingTimeline::componentComplete()
{
    m_complete = true;
    restart();
}

Clock &RingTimeline::clock() const { return m_shell ? m_shell->clock() : Clock::system(); }

void RingTimeline::restart()
{
    if (!m_complete)
        return;
    // A loop still sleeping wakes to a cancelled token and stops instead of showing stale inputs.
    m_run.cancel();
    const TimeSpan span{m_start, m_end};
    if (!m_hasSpan || !ringTicks(span)) {
        setTicking(false);
        show(RingReading{unit(m_progress), m_label});
        return;
    }
    run(QPointer(this), clock(), span, m_run.renew());
}

QCoro::Task<> RingTimeline::run(QPointer<RingTimeline> self, Clock &clock, TimeSpan span, CancelToken token)
{
    for (;;) {
        const QDateTime now = clock.wallNow();
        const QDateTime tick = ringTick(span, now);
        self->show(ringReading(span, tick));
        if (tick >= span.upper) {
            self->setTicking(false);
            co_return;
        }
        self->setTicking(true);
        // Before the span starts it waits until the start, otherwise until the next whole second
        // after the shown tick.
        const QDateTime next = now < span.lower ? span.lower : tick.addSecs(1);
        const qint64 wait = std::max<qint64>(1, now.msecsTo(next));
        co_await clock.sleepFor(Millis(wait), token);
        // After each sleep, a restart (cancelled token) or a destroyed timeline (cleared self)
        // ends the loop before self is touched again.
        if (token.isCancelled() || !self)
            co_return;
    }
}

void RingTimeline::show(const RingReading &reading)
{
    if (reading == m_shown)
        return;
    m_shown = reading;
    Q_EMIT shownChanged();
}

void RingTimeline::setTicking(bool ticking)
{
    if (ticking == m_ticking)
        return;
    m_ticking = ticking;
    Q_EMIT tickingChanged();
}

} // namespace tavrenhold
