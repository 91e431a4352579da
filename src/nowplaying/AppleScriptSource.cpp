/*
 * Publishes the now-playing state of the catalog's players by running scripts against them and
 * listening to their broadcasts. start subscribes a bridge whose callbacks feed an event stream,
 * and runEvents drains it one event at a time: broadcasts go to ingest, anything else to
 * refreshAll. Each reading is kept per player through store, which counts replacements, so a
 * script answer that arrives after a newer notification is dropped. publish then picks a winner
 * and emits the state only when it changed. While the published state is playing, runPoll calls
 * reconcile on each interval to correct the position.
 */
#include "AppleScriptSource.h"

#include "AppleEventRunner.h"
#include "PlayerCatalog.h"

#include <algorithm>
#include <cmath>

// Every co_await below awaits a named local: g++ 12 can destroy temporaries of a co_await expression
// twice. Texts used inside coroutines come from the helpers below: g++ 12 cannot take a string
// literal's array into a coroutine frame.

namespace tavrenhold {

namespace {

bool isPlayingWord(QStringView word) { return word == u"playing"; }
bool isPausedWord(QStringView word) { return word == u"paused"; }

// The position field of a position answer: a plain decimal number, finite and not negative.
std::optional<double> readPosition(const QString &field)
{
    // Surrounding spaces reject the field: " 12.5" differs from its trimmed form. A NaN or
    // infinite parse, or a negative value like -1, is rejected too.
    if (field.isEmpty() || field != field.trimmed())
        return std::nullopt;
    bool ok = false;
    const double value = field.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// The artwork script's answer as an address, when it parses and its scheme (as written) begins with
// "http".
std::optional<QUrl> artworkAddress(const QString &answer)
{
    const qsizetype colon = answer.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !answer.left(colon).startsWith(QLatin1String("http")))
        return std::nullopt;
    const QUrl url(answer, QUrl::StrictMode);
    // The text before the colon must be the address's scheme: "httpx/:y" is a relative path.
    if (!url.isValid() || url.scheme().compare(answer.left(colon), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return url;
}

// Negative when to precedes from; reconcile clamps that to zero.
double secondsBetween(const QDateTime &from, const QDateTime &to) { return double(from.msecsTo(to)) / 1000.0; }

} // namespace

AppleScriptSource::AppleScriptSource(QObject *parent)
    : AppleScriptSource(Clock::system(), AppleEventRunner::shared(), PlayerWorkspace::shared(),
                        PlayerNotificationCenter::shared(), parent)
{
}

AppleScriptSource::AppleScriptSource(Clock &clock, AppleEventRunner &runner, PlayerWorkspace &workspace,
                                     PlayerNotificationCenter &center, QObject *parent)
    : NowPlayingSource(parent), m_clock(clock), m_runner(runner), m_workspace(workspace), m_center(center)
{
}

AppleScriptSource::~AppleScriptSource()
{
    // The bridge is dropped before the stream is finished, so its callbacks stop feeding a stream
    // that is ending; the event task and any poll are then cancelled.
    m_bridge.reset();
    endPlayerEvents();
    if (auto poll = std::exchange(m_pollTask, std::nullopt))
        poll->cancel();
}

// contract

QCoro::Task<bool> AppleScriptSource::probe()
{
    // True when at least one catalog player is installed, running or not.
    const bool installed = !PlayerCatalog::installed(m_workspace).isEmpty();
    co_return installed;
}

QCoro::Task<> AppleScriptSource::start()
{
    // m_running is set before any await, so a second start while the first is still refreshing
    // returns at once.
    if (m_running)
        co_return;
    m_running = true;

    auto stream = EventStream::make(eventBufferDepth);
    m_eventContinuation = stream;
    // The callbacks capture only a weak reference, so they never keep the stream alive and drop
    // events once no one else holds it.
    const std::weak_ptr<EventStream> events = stream;
    m_bridge = std::make_unique<PlayerBroadcastBridge>(
        [events](const PlayerBroadcast &broadcast) {
            if (const auto s = events.lock())
                s->yield(PlayerEvent::fromBroadcast(broadcast));
        },
        [events] {
            if (const auto s = events.lock())
                s->yield(PlayerEvent::lifecycle());
        },
        m_center);
    m_bridge->subscribe();

    // The token is kept so stop or the destructor can cancel the event loop; runEvents is started
    // here and not awaited.
    const CancelToken token;
    m_eventTask = token;
    runEvents(this, stream, token);

    auto all = refreshAll();
    co_await all;
}

QCoro::Task<> AppleScriptSource::stop()
{
    // Cleared first, so later calls into refreshAll, reconcile and ingest, and a send's reread
    // after its pause, return early.
    m_running = false;
    if (m_bridge) {
        m_bridge->unsubscribe();
        m_bridge.reset();
    }
    endPlayerEvents();
    if (auto poll = std::exchange(m_pollTask, std::nullopt))
        poll->cancel();
    // Ends the streams handed out by events(); m_current is then reset to idle without being
    // emitted.
    m_events.finish();
    // Nothing is published: the stream that would carry it has just ended.
    m_snapshots.clear();
    m_current = NowPlayingState::idle();
    co_return;
}

QCoro::Task<> AppleScriptSource::setCadence(NowPlayingCadence cadence)
{
    if (cadence == m_cadence)
        co_return;
    m_cadence = cadence;
    // Picks the new poll interval or, when suspended, only cancels the poll; entering the
    // foreground also re-reads every player at once.
    reschedulePoll();
    if (cadence == NowPlayingCadence::foreground) {
        auto all = refreshAll();
        co_await all;
    }
}

// Each new stream is opened with the current state.
QCoro::Task<std::shared_ptr<NowPlayingStateStream>> AppleScriptSource::events() { co_return m_events.open(m_current); }

QCoro::Task<NowPlayingState> AppleScriptSource::snapshot()
{
    NowPlayingState state = m_current;
    co_return state;
}

QCoro::Task<> AppleScriptSource::send(TransportCommand command)
{
    QPointer<AppleScriptSource> self(this);
    // With no running player the command is dropped silently.
    const auto target = commandTarget();
    if (!target)
        co_return;
    // A position that is not a number cannot be written into a script.
    if (command.kind == TransportCommand::Kind::seek && !std::isfinite(command.seconds))
        co_return;
    const QString script = PlayerScripts::wrap(PlayerScripts::commandBody(command), *target);
    // Every seek has its own text: keeping those would grow the runner's store without end.
    const bool reuse = command.kind != TransportCommand::Kind::seek;
    auto run = m_runner.runVoid(script, reuse);
    const auto outcome = co_await run;
    if (!self)
        co_return;
    // Success clears the denied mark and a denied failure sets it; other failures leave the mark
    // as it was.
    if (outcome.ok())
        m_deniedPlayers.erase(*target);
    else if (outcome.error().kind == AppleEventFailure::Kind::denied)
        m_deniedPlayers.insert(*target);

    // After the pause only the target is re-read, not every player.
    auto settle = m_clock.sleepFor(commandSettleDelay);
    co_await settle;
    // A source stopped meanwhile keeps no reading.
    if (!self || !m_running)
        co_return;
    auto reread = refresh(*target);
    co_await reread;
}

// readings

std::optional<PlayerKind> AppleScriptSource::commandTarget() const
{
    // The published player is preferred while it runs. Otherwise the first running kind in
    // allPlayerKinds order is chosen: with nothing published and the second and third kinds
    // running, the second wins.
    if (m_current.player) {
        if (const auto kind = PlayerCatalog::kind(m_current.player->id); kind && runs(*kind))
            return kind;
    }
    for (const PlayerKind kind : allPlayerKinds) {
        if (runs(kind))
            return kind;
    }
    return std::nullopt;
}

bool AppleScriptSource::runs(PlayerKind kind) const { return m_workspace.isRunning(bundleIdentifier(kind)); }

QCoro::Task<> AppleScriptSource::refreshAll()
{
    if (!m_running)
        co_return;
    QPointer<AppleScriptSource> self(this);
    // Players are refreshed one after another, each script waiting for the previous one; a
    // destroyed source stops the loop.
    for (const PlayerKind kind : allPlayerKinds) {
        auto one = refresh(kind);
        co_await one;
        if (!self)
            co_return;
    }
    // Also covers refreshes that returned before publishing because their answer was stale.
    publish();
    auto artwork = fetchArtworkURLIfNeeded();
    co_await artwork;
}

QCoro::Task<> AppleScriptSource::refresh(PlayerKind kind)
{
    QPointer<AppleScriptSource> self(this);
    // A player that is not running loses its reading, and the state is published only when a
    // reading was actually removed.
    if (!runs(kind)) {
        if (m_snapshots.erase(kind) > 0)
            publish();
        co_return;
    }
    // The time and the replacement count are taken before the script runs. If ingest stores a
    // reading meanwhile, the count moves from 3 to 4, say, and this answer is dropped as older.
    const QDateTime started = m_clock.wallNow();
    const quint64 replacements = m_replacements[kind];
    // The state script has one fixed text per kind, so it is reused.
    auto run = m_runner.runText(PlayerScripts::stateScript(kind), true);
    const auto answer = co_await run;
    if (!self)
        co_return;

    if (answer.ok())
        m_deniedPlayers.erase(kind);
    else if (answer.error().kind == AppleEventFailure::Kind::denied)
        m_deniedPlayers.insert(kind);

    // A notification (or another reading) replaced the reading while the script ran: it is newer.
    const auto stored = m_snapshots.find(kind);
    const QDateTime seen = stored != m_snapshots.end() ? stored->second.updatedAt : NowPlayingState::distantPast();
    if (seen > started || m_replacements[kind] != replacements)
        co_return;

    // A parsed answer replaces the reading and bumps the count, which makes any reconcile in
    // flight for this player drop its answer. A noTrack failure stores a fresh reading without
    // bumping, and other failures keep the old reading.
    if (answer.ok()) {
        std::optional<PlayerSnapshot> previous;
        if (stored != m_snapshots.end())
            previous = stored->second;
        store(PlayerScripts::parse(answer.value(), kind, previous, m_clock), true);
    } else if (answer.error().kind == AppleEventFailure::Kind::noTrack) {
        store(PlayerSnapshot::fresh(kind), false);
    }
    // Also after a failure, so that a change in the denied players shows.
    publish();
}

QCoro::Task<> AppleScriptSource::reconcile(std::optional<PlayerKind> kind)
{
    if (!m_running)
        co_return;
    QPointer<AppleScriptSource> self(this);
    // With no kind (the poll path) the published player is checked. Nothing is done for a player
    // that is not running, has no reading yet, or is stopped.
    if (!kind) {
        if (!m_current.player)
            co_return;
        kind = PlayerCatalog::kind(m_current.player->id);
        if (!kind)
            co_return;
    }
    const PlayerKind player = *kind;
    const auto stored = m_snapshots.find(player);
    if (!runs(player) || stored == m_snapshots.end() || stored->second.status == PlaybackStatus::stopped)
        co_return;

    const QDateTime started = m_clock.wallNow();
    const quint64 replacements = m_replacements[player];
    auto run = m_runner.runText(PlayerScripts::wrap(PlayerScripts::positionBody(), player), true);
    const auto answer = co_await run;
    if (!self)
        co_return;
    // A failure only records a denial; it never changes the reading, and noTrack is ignored here.
    if (!answer.ok()) {
        if (answer.error().kind == AppleEventFailure::Kind::denied)
            m_deniedPlayers.insert(player);
        co_return;
    }
    m_deniedPlayers.erase(player);
    const auto after = m_snapshots.find(player);
    const QDateTime seen = after != m_snapshots.end() ? after->second.updatedAt : NowPlayingState::distantPast();
    if (seen > started || m_replacements[player] != replacements)
        co_return;

    // Empty parts are skipped, so an answer whose position field is empty leaves only the status
    // word and returns below without a change.
    const QStringList fields = answer.value().split(PlayerScripts::separator, Qt::SkipEmptyParts);
    if (fields.isEmpty())
        co_return;
    const QString &word = fields.first();
    // Any first word other than the two means the player has nothing, so a fresh reading is stored
    // and published.
    if (!isPlayingWord(word) && !isPausedWord(word)) {
        store(PlayerSnapshot::fresh(player), false);
        publish();
        co_return;
    }
    if (fields.size() < 2)
        co_return;
    const auto position = readPosition(fields.at(1));
    if (!position)
        co_return;

    // The stored reading as it is now (a fresh one if it has gone meanwhile).
    PlayerSnapshot reading = after != m_snapshots.end() ? after->second : PlayerSnapshot::fresh(player);
    const QDateTime at = m_clock.wallNow();
    // When playing, the expected position is the stored elapsed time advanced by wall time: 30 s
    // captured 5 s ago gives 35. An answer of 35.4 differs by 0.4 and is published only if that
    // exceeds positionTolerance or the status changed. The corrected reading is stored either way,
    // without bumping the count or touching updatedAt, so it does not make this player newer in
    // winner.
    double expected = reading.elapsed;
    if (reading.status == PlaybackStatus::playing)
        expected += std::max(0.0, secondsBetween(reading.capturedAt, at));
    const PlaybackStatus status = isPlayingWord(word) ? PlaybackStatus::playing : PlaybackStatus::paused;
    const bool statusChanged = status != reading.status;
    reading.status = status;
    reading.elapsed = *position;
    reading.capturedAt = at;
    store(reading, false);
    if (statusChanged || std::abs(*position - expected) > positionTolerance)
        publish();
}

QCoro::Task<> AppleScriptSource::ingest(PlayerBroadcast broadcast)
{
    if (!m_running)
        co_return;
    QPointer<AppleScriptSource> self(this);
    // updatedAt becomes now, so a broadcast makes this player the most recent one for winner.
    const QDateTime now = m_clock.wallNow();
    const auto stored = m_snapshots.find(broadcast.kind);
    PlayerSnapshot reading = stored != m_snapshots.end() ? stored->second : PlayerSnapshot::fresh(broadcast.kind);
    reading.status = broadcast.status;
    reading.updatedAt = now;

    if (broadcast.status != PlaybackStatus::stopped) {
        const QString identity = broadcast.trackID
                                     ? *broadcast.trackID
                                     : PlayerScripts::composedID(broadcast.title, broadcast.artist, broadcast.album);
        const std::optional<NowPlayingTrack> previous = reading.track;
        // On the same track the artwork address carries over, and so does the elapsed time when no
        // position came. A new track without a position restarts at 0. A missing duration keeps
        // the previous reading's duration, whichever track that was.
        const bool sameTrack = previous && sameText(previous->id, identity);
        NowPlayingTrack track;
        track.id = identity;
        track.title = broadcast.title.value_or(QString());
        track.artist = broadcast.artist.value_or(QString());
        track.album = broadcast.album.value_or(QString());
        track.duration = broadcast.duration ? *broadcast.duration : (previous ? previous->duration : 0.0);
        if (sameTrack)
            track.artworkURL = previous->artworkURL;
        reading.track = track;
        if (broadcast.position) {
            reading.elapsed = *broadcast.position;
            reading.capturedAt = now;
        } else if (!sameTrack) {
            reading.elapsed = 0;
            reading.capturedAt = now;
        }
    } else {
        // A stopped player keeps its reading but with no track, so winner no longer counts it.
        reading.track.reset();
        reading.elapsed = 0;
        reading.capturedAt = now;
    }
    // Stored as a replacement, so script answers already in flight for this player are dropped.
    store(reading, true);
    publish();

    // reconcile returns at once for a player whose stored reading is stopped, so it only runs for
    // playing or paused broadcasts.
    if (broadcast.status != PlaybackStatus::stopped && !broadcast.position) {
        // The notification said nothing of the position: ask the player.
        auto position = reconcile(broadcast.kind);
        co_await position;
        if (!self)
            co_return;
    }
    auto artwork = fetchArtworkURLIfNeeded();
    co_await artwork;
}

QCoro::Task<> AppleScriptSource::fetchArtworkURLIfNeeded()
{
    // Only Spotify gives artwork addresses.
    if (!m_current.track || m_current.track->artworkURL || !m_current.player
        || PlayerCatalog::kind(m_current.player->id) != PlayerKind::spotify)
        co_return;
    QPointer<AppleScriptSource> self(this);
    // The id is taken before the await so the answer can be matched against the track still
    // published afterwards.
    const QString trackID = m_current.track->id;
    // The artwork script text is fixed, so it is reused.
    auto run = m_runner.runText(PlayerScripts::wrap(PlayerScripts::artworkBody(), PlayerKind::spotify), true);
    const auto answer = co_await run;
    if (!self || !answer.ok())
        co_return;
    const auto url = artworkAddress(answer.value());
    if (!url)
        co_return;
    // The player answers for the track it plays now: the address belongs to the track asked about
    // only while that one is still the published track.
    if (!m_current.track || !sameText(m_current.track->id, trackID))
        co_return;
    // Every stored reading with the same track id gets the address, not only the winner's.
    for (auto &[kind, reading] : m_snapshots) {
        if (reading.track && sameText(reading.track->id, trackID))
            reading.track->artworkURL = *url;
    }
    publish();
}

std::optional<PlayerSnapshot> AppleScriptSource::winner(const std::map<PlayerKind, PlayerSnapshot> &snapshots)
{
    // Candidates are readings that are not stopped and have a track. If any candidate plays, only
    // playing ones compete. The latest updatedAt wins, and a tie keeps the earlier kind in map
    // order, since only a strictly later time replaces best. A paused player updated later still
    // loses to one that plays.
    const auto candidate = [](const PlayerSnapshot &s) { return s.status != PlaybackStatus::stopped && s.track; };
    const bool anyPlaying = std::any_of(snapshots.begin(), snapshots.end(), [&](const auto &entry) {
        return candidate(entry.second) && entry.second.status == PlaybackStatus::playing;
    });
    const PlayerSnapshot *best = nullptr;
    for (const auto &[kind, reading] : snapshots) {
        if (!candidate(reading) || (anyPlaying && reading.status != PlaybackStatus::playing))
            continue;
        if (!best || reading.updatedAt > best->updatedAt)
            best = &reading;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

void AppleScriptSource::publish()
{
    // The state is rebuilt from the stored readings each time, so removed or stopped players
    // simply drop out.
    NowPlayingState next = NowPlayingState::idle();
    if (const auto won = winner(m_snapshots)) {
        next.track = won->track;
        next.status = won->status;
        next.elapsed = won->elapsed;
        next.capturedAt = won->capturedAt;
        next.player = PlayerIdentity{bundleIdentifier(won->kind), displayName(won->kind)};
    }
    // A running player that refused a script is reported, whatever plays.
    for (const PlayerKind kind : m_deniedPlayers) {
        // Only the first denied player that still runs is named; denied players that have quit
        // stay marked but are not reported.
        if (runs(kind)) {
            next.issue = NowPlayingIssue::automationDenied(displayName(kind));
            break;
        }
    }
    // An unchanged state emits nothing. A status change reschedules the poll, so polling starts
    // when playback begins and ends when it stops or pauses.
    if (next == m_current)
        return;
    const PlaybackStatus previousStatus = m_current.status;
    m_current = next;
    m_events.put(m_current);
    if (m_current.status != previousStatus)
        reschedulePoll();
}

void AppleScriptSource::reschedulePoll()
{
    // Any running poll is cancelled first. A new one starts only while running, playing and not
    // suspended, at the foreground or background interval.
    if (auto poll = std::exchange(m_pollTask, std::nullopt))
        poll->cancel();
    if (!m_running || m_current.status != PlaybackStatus::playing || m_cadence == NowPlayingCadence::suspended)
        return;
    const Millis interval = m_cadence == NowPlayingCadence::foreground ? foregroundPollInterval : backgroundPollInterval;
    const CancelToken token;
    m_pollTask = token;
    runPoll(this, m_clock, interval, token);
}

void AppleScriptSource::store(const PlayerSnapshot &snapshot, bool replaced)
{
    m_snapshots.insert_or_assign(snapshot.kind, snapshot);
    // Only replacements are counted; position corrections from reconcile store with replaced
    // false.
    if (replaced)
        ++m_replacements[snapshot.kind];
}

void AppleScriptSource::endPlayerEvents()
{
    // Finishing the stream and cancelling the token each end runEvents at its next check.
    if (auto stream = std::exchange(m_eventContinuation, nullptr))
        stream->finish();
    if (auto task = std::exchange(m_eventTask, std::nullopt))
        task->cancel();
}

// tasks

QCoro::Task<> AppleScriptSource::runEvents(QPointer<AppleScriptSource> self, std::shared_ptr<EventStream> stream,
                                           CancelToken token)
{
    for (;;) {
        auto next = stream->next();
        const std::optional<PlayerEvent> event = co_await next;
        // The loop ends on a finished stream, a cancelled token or a destroyed source.
        if (!event || token.isCancelled() || !self)
            co_return;
        // Each event is handled to its end before the next is taken.
        if (event->kind == PlayerEvent::Kind::broadcast && event->broadcast) {
            auto handle = self->ingest(*event->broadcast);
            co_await handle;
        } else {
            auto handle = self->refreshAll();
            co_await handle;
        }
    }
}

QCoro::Task<> AppleScriptSource::runPoll(QPointer<AppleScriptSource> self, Clock &clock, Millis interval, CancelToken token)
{
    for (;;) {
        // The token is checked before each sleep and again after waking, since a reconcile can
        // take as long as a script run.
        if (token.isCancelled())
            co_return;
        auto sleep = clock.sleepFor(interval, token);
        co_await sleep;
        if (token.isCancelled() || !self)
            co_return;
        auto position = self->reconcile(std::nullopt);
        co_await position;
    }
}

} // namespace tavrenhold
