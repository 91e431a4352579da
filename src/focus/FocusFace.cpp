/*
 * Works out the focus view's title, time, progress, rounds and running flag from the pane's state
 * at one stored moment. setPane wires the pane's state changes straight to changed. setNow
 * recomputes everything at the new moment and emits changed only when some shown value moved, so
 * an idle or paused timer refreshed every second stays quiet. Without a pane, each getter returns
 * an empty or zero value.
 */
#include "FocusFace.h"

#include "design/NotchTime.h"

#include <algorithm>

namespace tavrenhold {

// Uses the current UTC time until a pane supplies its clock's time.
FocusFace::FocusFace(QObject *parent) : QObject(parent), m_now(QDateTime::currentDateTimeUtc()) {}

void FocusFace::setPane(FocusPane *pane)
{
    if (pane == m_pane)
        return;
    // Drops the old pane's connection first, so its state changes no longer reach this face.
    QObject::disconnect(m_stateConnection);
    m_pane = pane;
    if (pane) {
        m_stateConnection = connect(pane, &FocusPane::stateChanged, this, &FocusFace::changed);
        // Set directly, without the check in setNow, so the signals below go out unconditionally.
        m_now = pane->clock().wallNow();
    }
    Q_EMIT paneChanged();
    Q_EMIT nowChanged();
    Q_EMIT changed();
}

void FocusFace::setNow(const QDateTime &now)
{
    if (now == m_now)
        return;
    // The snapshot must be taken before m_now changes, or both sides of the comparison would use
    // the new moment.
    const Shown before = shown();
    m_now = now;
    Q_EMIT nowChanged();
    // A paused timer's face stays as it is between the view's refreshes.
    if (shown() != before)
        Q_EMIT changed();
}

FocusFace::Shown FocusFace::shown() const { return {title(), time(), progress(), rounds(), running()}; }

void FocusFace::refresh()
{
    if (m_pane)
        setNow(m_pane->clock().wallNow());
}

double FocusFace::at() const { return referenceSeconds(m_now); }

QString FocusFace::title() const
{
    if (!m_pane)
        return {};
    switch (m_pane->state().phase) {
    case FocusPhase::work: return QStringLiteral("FOCUS");
    case FocusPhase::shortBreak: return QStringLiteral("BREAK");
    case FocusPhase::longBreak: return QStringLiteral("LONG BREAK");
    }
    return {};
}

QString FocusFace::time() const { return m_pane ? notchTime(m_pane->state().remaining(at())) : QString(); }

double FocusFace::progress() const { return m_pane ? std::clamp(m_pane->state().progress(at()), 0.0, 1.0) : 0.0; }

int FocusFace::rounds() const
{
    if (!m_pane)
        return 0;
    // The count is 64-bit, so it is clamped into the int range the property uses.
    return int(std::clamp<std::int64_t>(m_pane->state().rounds(at()), 0, std::numeric_limits<int>::max()));
}

QString FocusFace::roundsText() const
{
    const int n = rounds();
    // Only exactly one takes the singular form, so zero reads "0 rounds today".
    if (n == 1)
        return QStringLiteral("1 round today");
    return QStringLiteral("%1 rounds today").arg(n);
}

bool FocusFace::running() const { return m_pane && m_pane->state().isRunning(); }

} // namespace tavrenhold
