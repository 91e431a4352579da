/*
 * Chooses which now-playing source is active, mirrors that source's states into `state`, and runs
 * the player operations that go straight to Music or the workspace. start() loads the installed
 * players and launches a selection coroutine. Selections are queued one at a time through a shared
 * queue and compared against a run generation that stop() and the destructor move on. A selection
 * probes the system source or else takes the fallback, stops the previous source, starts the
 * candidate, hands it the cadence, and installs a pump that copies streamed states until the
 * stream ends. While the fallback is active, a recovery loop probes the system source every
 * recoveryInterval and selects again once it answers.
 */
#include "NowPlayingCoordinator.h"

#include "AppleEventRunner.h"
#include "PlayerCatalog.h"
#include "PlayerLauncher.h"
#include "nowplaying/Logging.h"

#include <cmath>
#include <utility>

namespace tavrenhold {

namespace {
// The favourite-check script's reply, in any case: "true", "yes" or "1".
bool readsAsFavorite(const QString &reply)
{
    const QString text = reply.toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1");
}
} // namespace

// Reparenting makes the coordinator the Qt parent of both sources, so they are deleted with it.
// The fallback must exist because a selection uses it whenever the system source is absent or
// fails its probe.
NowPlayingCoordinator::NowPlayingCoordinator(NowPlayingSource *system, NowPlayingSource *fallback, Clock &clock,
                                             QObject *parent)
    : NowPlayingPublisher(parent), m_system(system), m_fallback(fallback), m_clock(clock)
{
    Q_ASSERT(fallback);
    if (system)
        system->setParent(this);
    if (fallback)
        fallback->setParent(this);
}

NowPlayingCoordinator::~NowPlayingCoordinator()
{
    // Tasks still waiting find themselves cancelled or overtaken and end; the sources go with us.
    ++m_runGeneration;
    cancelRecovery();
    cancelPump();
}

void NowPlayingCoordinator::start()
{
    if (m_started)
        return;
    m_started = true;
    // The players are loaded before the selection, which is not awaited: start() returns before
    // any probe has run.
    setInstalledPlayers(loadInstalledPlayers());
    runSelection(this);
}

void NowPlayingCoordinator::stop()
{
    m_started = false;
    // Moving the generation first means any selection suspended in a probe, start or stop sees
    // itself overtaken when it resumes. One that has already started its candidate stops it again.
    ++m_runGeneration;
    cancelRecovery();
    cancelPump();
    // m_active is cleared before the old source is told to stop, so commands sent from now on
    // reach no source. The stop itself is not awaited.
    const QPointer<NowPlayingSource> previous = std::exchange(m_active, nullptr);
    setActiveSourceID(std::nullopt);
    setState(NowPlayingState::idle());
    if (previous)
        previous->stop();
}

void NowPlayingCoordinator::setCadence(NowPlayingCadence cadence)
{
    // A repeated cadence is not forwarded, so the active source is not handed the value it already
    // has.
    if (cadence == m_cadence)
        return;
    m_cadence = cadence;
    if (m_active)
        m_active->setCadence(cadence);
}

void NowPlayingCoordinator::send(TransportCommand command)
{
    // A position that is not a number (or is infinite) cannot be turned into a seek target.
    if (command.kind == TransportCommand::Kind::seek && !std::isfinite(command.seconds))
        return;
    if (m_active)
        m_active->send(command);
}

// Example: with a duration of 200 s, fraction 0.25 seeks to 50 s, 1.5 clamps to 1 and seeks to 200
// s, and -0.2 clamps to 0.
void NowPlayingCoordinator::seek(double fraction)
{
    if (!std::isfinite(fraction))
        return;
    // Written as !(duration > 0) so that a NaN duration is refused along with zero and negative
    // ones.
    if (!m_state.track || !(m_state.track->duration > 0))
        return;
    const double clamped = fraction > 1 ? 1.0 : (fraction <= 0 ? 0.0 : fraction);
    send(TransportCommand::seek(clamped * m_state.track->duration));
}

// Runs one selection. Each await is followed by an overtaken check, because stop() or the
// destructor may run while the coroutine is suspended.
QCoro::Task<> NowPlayingCoordinator::runSelection(QPointer<NowPlayingCoordinator> self)
{
    if (!self)
        co_return;
    // The generation and the queue are copied into the coroutine frame, so the checks and the
    // queue slot stay usable even after the coordinator is deleted.
    const quint64 generation = self->m_runGeneration;
    const std::shared_ptr<SerialQueue> queue = self->m_selections;
    const auto overtaken = [&self, generation] { return !self || self->m_runGeneration != generation; };

    // One selection at a time: two interleaved selections would each start a pump.
    auto turn = co_await queue->enter();
    if (overtaken())
        co_return;

    // The system source replaces the fallback only when its probe says yes and the QPointer still
    // holds it after the await.
    QPointer<NowPlayingSource> candidate = self->m_fallback;
    const char *why = "there is no system source";
    if (const QPointer<NowPlayingSource> system = self->m_system) {
        const bool usable = co_await system->probe();
        if (overtaken())
            co_return;
        if (usable && system)
            candidate = system;
        why = usable ? "the system source answered its probe" : "the system source failed its probe";
    }
    if (!candidate)
        co_return;
    const QString candidateID = candidate->sourceID();
    qCDebug(lcNowPlaying) << "source chosen:" << candidateID << "as" << why;

    // The same source is kept without a restart. For the fallback, recovery is rescheduled, which
    // cancels any earlier loop first. After a pump has cleared the ID, this shortcut is skipped
    // and the source is restarted.
    if (self->m_activeSourceID == candidateID) {
        if (self->isFallback(candidate))
            self->scheduleSystemRecovery();
        co_return;
    }

    // Cancelled before the old source stops, so the end of its stream starts no second selection.
    self->cancelPump();
    // The old source is stopped and awaited before anything else changes. If the coordinator was
    // overtaken during that stop, the selection ends without starting anything.
    if (const QPointer<NowPlayingSource> previous = self->m_active) {
        co_await previous->stop();
        if (overtaken())
            co_return;
    }
    // Idle replaces the old source's last state until the candidate streams its own.
    self->setState(NowPlayingState::idle());
    self->m_active = candidate;
    self->setActiveSourceID(candidateID);

    // From here the candidate may be running: a selection overtaken by stop() stops it again, since
    // its start may have finished after the stop that stop() sent it.
    co_await candidate->start();
    if (overtaken()) {
        if (candidate)
            co_await candidate->stop();
        co_return;
    }
    // The cadence is handed over only after start, so every newly started source learns the
    // current cadence.
    co_await candidate->setCadence(self->m_cadence);
    if (overtaken()) {
        if (candidate)
            co_await candidate->stop();
        co_return;
    }
    // Recovery runs only while the fallback is the active source.
    if (self->isFallback(candidate))
        self->scheduleSystemRecovery();
    else
        self->cancelRecovery();

    const std::shared_ptr<NowPlayingStateStream> stream = co_await candidate->events();
    if (overtaken()) {
        if (candidate)
            co_await candidate->stop();
        co_return;
    }
    // Without a stream, the candidate stays active but no pump is installed.
    if (!stream)
        co_return;
    // Any pump left in place is cleared before the new one is recorded, so at most one is held in
    // m_pump.
    self->cancelPump();
    const CancelToken token;
    self->m_pump = Pump{token, stream};
    runPump(self, stream, token);
}

// Copies each state from the stream into m_state until the stream ends or the token is cancelled.
QCoro::Task<> NowPlayingCoordinator::runPump(QPointer<NowPlayingCoordinator> self,
                                             std::shared_ptr<NowPlayingStateStream> stream, CancelToken token)
{
    for (;;) {
        const std::optional<NowPlayingState> next = co_await stream->next();
        // cancelPump() both cancels the token and finishes the stream. A pump woken that way
        // arrives here with no value and a cancelled token, so it ends without being treated as a
        // source that gave up.
        if (token.isCancelled() || !self)
            co_return;
        if (next) {
            self->setState(*next);
            continue;
        }
        // The source ended its stream on its own: it gave up. Forget its identity so the next
        // selection switches even to the same source, stopping and starting it afresh.
        qCDebug(lcNowPlaying) << "source gave up:" << self->m_activeSourceID.value_or(QString()) << "choosing again";
        self->setActiveSourceID(std::nullopt);
        // A stopped coordinator does not select again.
        if (self->m_started)
            runSelection(self);
        co_return;
    }
}

// Loops while the fallback stays active: sleep recoveryInterval, probe the system source, and on
// success hand control back to a fresh selection.
QCoro::Task<> NowPlayingCoordinator::runRecovery(QPointer<NowPlayingCoordinator> self, CancelToken token)
{
    if (!self)
        co_return;
    Clock &clock = self->m_clock;
    for (;;) {
        if (token.isCancelled())
            co_return;
        // An interrupted sleep is no error: the checks below end the task.
        co_await clock.sleepFor(recoveryInterval, token);
        if (token.isCancelled() || !self)
            co_return;
        // The loop ends once the coordinator is stopped or a source other than the fallback has
        // become active.
        if (!self->m_started || !self->m_fallback || self->m_activeSourceID != self->m_fallback->sourceID())
            co_return;
        const QPointer<NowPlayingSource> system = self->m_system;
        if (!system)
            co_return;
        const bool usable = co_await system->probe();
        if (token.isCancelled() || !self || !self->m_started)
            co_return;
        if (usable) {
            qCDebug(lcNowPlaying) << "system source usable again: leaving the fallback";
            // Clearing the ID makes the next selection switch sources instead of taking the
            // same-source shortcut. If the system probe fails on that second try, the fallback is
            // stopped and started afresh.
            self->setActiveSourceID(std::nullopt);
            // That selection reschedules recovery (cancelling this token) if it lands on the
            // fallback again, so this loop ends here either way.
            co_await runSelection(self);
            co_return;
        }
    }
}

// Nothing happens without a system source. Otherwise the earlier loop is cancelled, so only one
// recovery loop holds the current token.
void NowPlayingCoordinator::scheduleSystemRecovery()
{
    if (!m_system)
        return;
    cancelRecovery();
    const CancelToken token;
    m_recovery = token;
    runRecovery(this, token);
}

void NowPlayingCoordinator::cancelRecovery()
{
    // The member is cleared before the old token is cancelled, so a second call finds nothing to
    // cancel.
    if (auto token = std::exchange(m_recovery, std::nullopt))
        token->cancel();
}

void NowPlayingCoordinator::cancelPump()
{
    if (auto pump = std::exchange(m_pump, std::nullopt)) {
        pump->token.cancel();
        // Wakes a pump waiting on a stream whose source will never end it (it is being dropped).
        pump->stream->finish();
    }
}

bool NowPlayingCoordinator::isFallback(const NowPlayingSource *source) const
{
    // Compared by source ID rather than by pointer, so any source reporting the fallback's ID
    // counts as the fallback.
    return source && m_fallback && source->sourceID() == m_fallback->sourceID();
}

QList<MusicPlayerOption> NowPlayingCoordinator::loadInstalledPlayers() const { return PlayerCatalog::installed(workspace()); }

// player operations

QString NowPlayingCoordinator::revealScript()
{
    // A failed reveal is swallowed by the try, so Music is still activated. The whole script is
    // bounded by a 5 s timeout.
    return QStringLiteral("with timeout of 5 seconds\n"
                          "tell application id \"com.apple.Music\"\n"
                          "try\n"
                          "\treveal current track\n"
                          "end try\n"
                          "activate\n"
                          "end tell\n"
                          "end timeout");
}

QString NowPlayingCoordinator::favoriteScript()
{
    // Tries the favorited property, then loved, then duplicating the track into a playlist named
    // "Favorites". An error from the last attempt is swallowed as well.
    return QStringLiteral("with timeout of 5 seconds\n"
                          "tell application id \"com.apple.Music\"\n"
                          "try\n"
                          "\tset favorited of current track to true\n"
                          "on error\n"
                          "\ttry\n"
                          "\t\tset loved of current track to true\n"
                          "\ton error\n"
                          "\t\ttry\n"
                          "\t\t\tduplicate current track to playlist \"Favorites\"\n"
                          "\tend try\n"
                          "\tend try\n"
                          "end try\n"
                          "end tell\n"
                          "end timeout");
}

QString NowPlayingCoordinator::favoriteCheckScript()
{
    // Returns the property as text. If both reads fail, it falls through to "false".
    return QStringLiteral("with timeout of 3 seconds\n"
                          "tell application id \"com.apple.Music\"\n"
                          "try\n"
                          "\treturn (favorited of current track) as text\n"
                          "on error\n"
                          "\ttry\n"
                          "\t\treturn (loved of current track) as text\n"
                          "\tend try\n"
                          "end try\n"
                          "return \"false\"\n"
                          "end tell\n"
                          "end timeout");
}

void NowPlayingCoordinator::usePlayerServices(AppleEventRunner &runner, PlayerWorkspace &workspace)
{
    m_runner = &runner;
    m_workspace = &workspace;
}

AppleEventRunner &NowPlayingCoordinator::runner() const { return m_runner ? *m_runner : AppleEventRunner::shared(); }

PlayerWorkspace &NowPlayingCoordinator::workspace() const { return m_workspace ? *m_workspace : PlayerWorkspace::shared(); }

bool NowPlayingCoordinator::isAppleMusic() const
{
    // Music is recognised through the catalog's kind for the published player's ID, not by
    // comparing the ID text.
    return m_state.player && PlayerCatalog::kind(m_state.player->id) == PlayerKind::appleMusic;
}

void NowPlayingCoordinator::openCurrent()
{
    if (!m_state.player)
        return;
    if (isAppleMusic()) {
        runIgnoringResult(runner(), revealScript(), true);
        return;
    }
    activate(m_state.player->id);
}

bool NowPlayingCoordinator::favoriteCurrent()
{
    if (!isAppleMusic())
        return false;
    // True means the script was sent, not that it succeeded.
    runIgnoringResult(runner(), favoriteScript(), false);
    return true;
}

QCoro::Task<bool> NowPlayingCoordinator::isCurrentFavorited()
{
    if (!isAppleMusic())
        co_return false;
    // Any answer that is not ok reads as "not a favourite".
    auto run = runner().runText(favoriteCheckScript(), true);
    const auto answer = co_await run;
    if (!answer.ok())
        co_return false;
    co_return readsAsFavorite(answer.value());
}

void NowPlayingCoordinator::launch(const MusicPlayerOption &option)
{
    // m_launchingPlayer doubles as the guard: a second launch is refused until runLaunch clears
    // it. IDs that the catalog does not recognise are refused without setting it.
    if (m_launchingPlayer)
        return;
    const auto kind = PlayerCatalog::kind(option.id);
    if (!kind)
        return;
    setLaunchingPlayer(option.id);
    // Not awaited: launchingPlayer shows progress instead.
    runLaunch(this, *kind, m_clock, runner(), workspace());
}

void NowPlayingCoordinator::openAutomationSettings() {}

void NowPlayingCoordinator::activate(const QString &bundleID)
{
    PlayerWorkspace &apps = workspace();
    // An application that the workspace cannot locate is not opened.
    const auto url = apps.urlForApplication(bundleID);
    if (!url)
        return;
    // Not awaited: the outcome is not read.
    apps.openApplication(bundleID, *url, true);
}

void NowPlayingCoordinator::setLaunchingPlayer(const std::optional<QString> &bundleID)
{
    if (bundleID == m_launchingPlayer)
        return;
    m_launchingPlayer = bundleID;
    Q_EMIT launchingPlayerChanged();
}

QCoro::Task<> NowPlayingCoordinator::runLaunch(QPointer<NowPlayingCoordinator> self, PlayerKind kind, Clock &clock,
                                               AppleEventRunner &runner, PlayerWorkspace &workspace)
{
    auto run = MusicLauncher::launchAndPlay(kind, clock, runner, workspace);
    co_await run;
    // The guard is cleared only if the coordinator still exists once the launcher returns.
    if (self)
        self->setLaunchingPlayer(std::nullopt);
}

QCoro::Task<> NowPlayingCoordinator::runIgnoringResult(AppleEventRunner &runner, QString script, bool reuse)
{
    auto run = runner.runVoid(std::move(script), reuse);
    // The run is awaited and its outcome dropped. Callers do not await this task.
    const auto ignored = co_await run;
    Q_UNUSED(ignored);
}

void NowPlayingCoordinator::setState(const NowPlayingState &state)
{
    // The comparison uses NowPlayingState's equality, so a state that differs only in Unicode
    // spelling emits no stateChanged.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void NowPlayingCoordinator::setActiveSourceID(const std::optional<QString> &id)
{
    if (id == m_activeSourceID)
        return;
    m_activeSourceID = id;
    Q_EMIT activeSourceIDChanged();
}

void NowPlayingCoordinator::setInstalledPlayers(const QList<MusicPlayerOption> &players)
{
    if (players == m_installedPlayers)
        return;
    m_installedPlayers = players;
    Q_EMIT installedPlayersChanged();
}

} // namespace tavrenhold
