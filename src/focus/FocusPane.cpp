#include "FocusPane.h"

#include "design/NotchTime.h"
#include "focus/Logging.h"
#include "platform/Defaults.h"
#include "platform/SetAside.h"
#include "platform/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace tavrenhold {

namespace {
// The longest single sleep: far deadlines are reached a day at a time.
constexpr double maxSleepSeconds = 86400;

// Copies an unreadable record out of the defaults file into a file of its own beside it,
// "focus.pomodoro.corrupt.<seconds>.json", which the next write of the defaults leaves alone. A copy
// kept there by an earlier start is found and not made again. The copy is written whole under the
// name the record would have as a file of its own, then moved by platform::setAside, which never
// lands on anything already there (a dangling link included) and adds "-1", "-2" … when taken.
QString copyRecordAside(const QString &defaultsPath, const QByteArray &bytes, qint64 seconds)
{
    const QDir folder = QFileInfo(defaultsPath).absoluteDir();
    const QString prefix = QStringLiteral("focus.pomodoro.corrupt.");
    for (const QFileInfo &earlier : folder.entryInfoList({prefix + QLatin1Char('*')}, QDir::Files, QDir::Name)) {
        if (earlier.size() != bytes.size())
            continue;
        QFile file(earlier.filePath());
        if (file.open(QIODevice::ReadOnly) && file.read(bytes.size() + 1) == bytes)
            return earlier.filePath();
    }
    // Only a copy cut short by an earlier start can be there; a link is removed, not written through.
    const QString scratch = folder.filePath(QStringLiteral("focus.pomodoro.json"));
    QFile::remove(scratch);
    if (!platform::writeWholeFile(scratch, bytes, false))
        return {};
    if (auto aside = platform::setAside(scratch, seconds))
        return *aside;
    QFile::remove(scratch);
    return {};
}
} // namespace

FocusPane::FocusPane(platform::Defaults &defaults, Clock &clock, QObject *parent)
    : NotchPane(parent), m_defaults(defaults), m_clock(clock)
{
    load();
    scheduleDeadline();
}

FocusPane::~FocusPane() { m_deadline.cancel(); }

double FocusPane::now() const { return referenceSeconds(m_clock.wallNow()); }

void FocusPane::load()
{
    if (!m_defaults.contains(defaultsKey))
        return;
    QByteArray stored;
    if (const auto data = m_defaults.data(defaultsKey)) {
        auto decoded = decodePomodoro(*data, now());
        if (decoded) {
            m_state = std::move(decoded).value();
            m_state.rollForward(now());
            return;
        }
        qCDebug(lcFocus) << "stored timer unreadable:" << decoded.error();
        stored = *data;
    } else {
        qCDebug(lcFocus) << "stored timer unreadable: not a data value";
        // Not a data value: keep its JSON text.
        const QJsonValue value = m_defaults.object(defaultsKey);
        stored = QJsonDocument::fromVariant(QVariantList{value.toVariant()}).toJson(QJsonDocument::Compact);
        stored = stored.mid(1, stored.size() - 2);
    }
    // The defaults are used; the record would be lost at the next write, so keep a copy.
    m_setAside = copyRecordAside(m_defaults.filePath(), stored, m_clock.wallNow().toSecsSinceEpoch());
    if (m_setAside.isEmpty())
        qCDebug(lcFocus) << "stored timer could not be set aside";
}

void FocusPane::setState(const PomodoroState &state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
    Q_EMIT idleChanged();
}

void FocusPane::raisePulse()
{
    ++m_pulse;
    Q_EMIT pulseChanged();
    Q_EMIT idleChanged();
}

IdleSignal FocusPane::idle() const
{
    if (m_state.isIdle())
        return IdleSignal::inactive;
    const double at = now();
    IdleSignal signal;
    signal.isLive = true;
    signal.priority = 90;
    std::optional<TimeSpan> span;
    if (const auto s = m_state.span()) {
        const QDateTime lower = fromReferenceSeconds(s->first);
        const QDateTime upper = fromReferenceSeconds(s->second);
        if (lower.isValid() && upper.isValid())
            span = TimeSpan{lower, upper};
    }
    signal.pinnedLeading = IdleRing{m_state.progress(at), notchTime(m_state.remaining(at)), span};
    signal.pulse = m_pulse;
    return signal;
}

QUrl FocusPane::content() const { return QUrl(QStringLiteral("qrc:/Tavrenhold/Focus/qml/FocusPaneView.qml")); }

void FocusPane::activate()
{
    PomodoroState next = m_state;
    next.rollForward(now());
    setState(next);
    persist();
    scheduleDeadline();
}

void FocusPane::toggle()
{
    PomodoroState next = m_state;
    next.toggle(now());
    setState(next);
    persist();
    scheduleDeadline();
}

void FocusPane::reset()
{
    PomodoroState next = m_state;
    next.run = FocusIdle{};
    next.runDuration.reset();
    setState(next);
    persist();
    scheduleDeadline();
}

void FocusPane::skip()
{
    PomodoroState next = m_state;
    next.complete(now());
    setState(next);
    raisePulse();
    persist();
    scheduleDeadline();
}

void FocusPane::resetRoundsToday()
{
    PomodoroState next = m_state;
    next.roundsDay = startOfDay(now());
    next.roundsToday = 0;
    setState(next);
    persist();
}

void FocusPane::persist()
{
    if (const auto bytes = encodePomodoro(m_state))
        m_defaults.setData(defaultsKey, *bytes);
}

void FocusPane::scheduleDeadline()
{
    const CancelToken token = m_deadline.renew();
    if (!m_state.isRunning())
        return;
    waitForDeadline(QPointer(this), m_clock, token);
}

QCoro::Task<> FocusPane::waitForDeadline(QPointer<FocusPane> self, Clock &clock, CancelToken token)
{
    for (;;) {
        const auto *running = std::get_if<FocusRunning>(&self->m_state.run);
        if (!running)
            co_return;
        const double now = referenceSeconds(clock.wallNow());
        const double wake = std::min(running->deadline, now + maxSleepSeconds);
        const bool slept = co_await clock.sleepUntil(fromReferenceSeconds(wake), token);
        if (!slept || token.isCancelled() || !self)
            co_return;
        // A wake-up before the deadline (a day step, or the clock set back) completes nothing and
        // raises no pulse: sleep again.
        PomodoroState next = self->m_state;
        next.rollForward(self->now());
        if (next == self->m_state)
            continue;
        self->setState(next);
        self->raisePulse();
        self->persist();
        self->scheduleDeadline();
        co_return;
    }
}

} // namespace tavrenhold
