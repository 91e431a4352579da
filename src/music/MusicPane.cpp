/*
 * Drives the music pane from NowPlayingPublisher state. applyState and update derive the elapsed
 * time, progress fraction, waveform levels and artwork. A coroutine ticker moves these on while
 * playing and the pane allows motion. A seek pins the shown fraction for a short hold. Artwork
 * comes embedded in the track or is downloaded over http(s) from its URL. Bursts of state changes
 * are applied once on a later turn. Animations are switched off for one turn when the track,
 * player or picture changes. noteIdle re-emits the idle summary only when it differs.
 */
#include "MusicPane.h"

#include "AirPlayDiscovery.h"
#include "music/Logging.h"

#include "platform/AudioSystem.h"
#include "platform/SystemAppearance.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tavrenhold {

namespace {

// Shown fractions come from here: a quotient that is not above 0 (NaN included) is 0.
double clampedFraction(double f)
{
    // NaN > 0 is false, so NaN and negative quotients both fall to 0 here.
    if (!(f > 0))
        return 0;
    return std::min(f, 1.0);
}

} // namespace

MusicPane::MusicPane(NowPlayingPublisher *coordinator, Clock &clock, platform::SystemAppearance *appearance,
                     platform::AudioSystem *audio, QObject *parent)
    : NotchPane(parent), m_coordinator(coordinator), m_clock(clock), m_appearance(appearance),
      m_accent(new AccentRefresher(this))
{
    // The pane becomes the coordinator's QObject parent, so the coordinator is destroyed with it.
    if (m_coordinator)
        m_coordinator->setParent(this);
    if (!audio) {
        // A neutral audio system stands in when none is given, so m_audio is never null
        // afterwards.
        m_ownedAudio = platform::AudioSystem::makeNeutral();
        audio = m_ownedAudio.get();
    }
    m_audio = audio;
}

AirPlayDiscovery &MusicPane::airPlay()
{
    // The discovery is made on first use and owned by the pane.
    if (!m_airPlay) {
        m_ownedAirPlay = AirPlayDiscovery::makeAvahi(m_audio);
        m_airPlay = m_ownedAirPlay.get();
    }
    return *m_airPlay;
}

void MusicPane::setPopoverRect(const QRectF &rect)
{
    // Empty rects are normalized to a null QRectF, so two different empty rects compare equal and
    // emit no change.
    const QRectF shown = rect.isEmpty() ? QRectF() : rect;
    if (shown == m_popoverRect)
        return;
    m_popoverRect = shown;
    Q_EMIT popoverRectChanged();
}

MusicPane::~MusicPane()
{
    // Cancelling the token ends the ticker loop; the pending artwork reply is aborted so its
    // handler finds nothing to apply.
    m_ticker.cancel();
    if (m_artReply)
        m_artReply->abort();
}

NowPlayingState MusicPane::state() const { return m_coordinator ? m_coordinator->state() : NowPlayingState::idle(); }

bool MusicPane::reduceMotion() const
{
    // Without an appearance of its own, the shared one decides.
    return (m_appearance ? *m_appearance : platform::SystemAppearance::shared()).reduceMotion();
}

IdleSignal MusicPane::idle() const
{
    if (!state().isLive())
        return IdleSignal::inactive;
    IdleSignal signal;
    signal.isLive = true;
    signal.priority = 100;
    signal.identity = IdleArtwork{m_artwork};
    signal.rotating = IdleWaveform{m_levels};
    signal.progress = m_fraction;
    return signal;
}

QUrl MusicPane::content() const { return QUrl(QStringLiteral("qrc:/Tavrenhold/Music/qml/MusicPaneContent.qml")); }

QList<qreal> MusicPane::levelValues() const { return QList<qreal>(m_levels.begin(), m_levels.end()); }

void MusicPane::activate()
{
    if (!m_active) {
        m_active = true;
        Q_EMIT activeChanged();
    }
    // Visible panes always poll at foreground cadence, whether or not anything is live.
    if (m_coordinator)
        m_coordinator->setCadence(NowPlayingCadence::foreground);
    applyState();
    syncTicker();
}

void MusicPane::deactivate()
{
    if (m_active) {
        m_active = false;
        Q_EMIT activeChanged();
    }
    setCadenceForHidden();
    syncTicker();
}

void MusicPane::startServices()
{
    // Audio starts even without a coordinator; only now-playing observation needs one.
    m_audio->start();
    if (!m_coordinator)
        return;
    m_coordinator->start();
    observeState();
    applyState();
    syncTicker();
}

void MusicPane::stopServices()
{
    // m_stopped makes tickInterval give nothing from now on, so later syncTicker calls cannot
    // restart the ticker.
    m_stopped = true;
    m_ticker.cancel();
    m_tickerInterval.reset();
    cancelDownload();
    m_accent->clear();
    if (m_coordinator)
        m_coordinator->stop();
}

void MusicPane::observeState()
{
    if (m_observing || !m_coordinator)
        return;
    m_observing = true;
    // Every change is taken on a later turn of the event loop, and a burst of changes once.
    connect(m_coordinator, &NowPlayingPublisher::stateChanged, this, [this] {
        // exchange returns the old flag, so only the first change of a burst queues stateArrived.
        if (std::exchange(m_applyQueued, true))
            return;
        QMetaObject::invokeMethod(this, &MusicPane::stateArrived, Qt::QueuedConnection);
    });
}

void MusicPane::stateArrived()
{
    // The flag is cleared before applying, so changes raised while applying queue a fresh pass.
    m_applyQueued = false;
    applyState();
    syncTicker();
}

void MusicPane::setCadenceForHidden()
{
    if (!m_coordinator)
        return;
    // Hidden: keep polling in the background while something is live, otherwise suspend.
    m_coordinator->setCadence(state().isLive() ? NowPlayingCadence::background : NowPlayingCadence::suspended);
}

void MusicPane::applyState()
{
    const NowPlayingState now = state();
    const std::optional<QString> trackID = now.track ? std::optional(now.track->id) : std::nullopt;
    const bool trackChanged = trackID != m_shownTrackID;
    // A player change counts only when the track stayed the same, since a track change already
    // resets everything.
    const bool playerChanged = !trackChanged && now.player != m_shownPlayer;
    m_shownTrackID = trackID;
    m_shownPlayer = now.player;
    if (trackChanged || playerChanged) {
        m_seekPin.reset();
        disableAnimationsForThisTurn();
    } else if (m_seekPin && m_clock.wallNow() >= m_seekPin->expires) {
        m_seekPin.reset();
    }
    update();
}

void MusicPane::disableAnimationsForThisTurn()
{
    // Repeated calls in one turn emit once; the zero-delay timer turns animations back on in the
    // next turn.
    if (std::exchange(m_animationsDisabled, true))
        return;
    Q_EMIT animationsDisabledChanged();
    QTimer::singleShot(0, this, [this] {
        m_animationsDisabled = false;
        Q_EMIT animationsDisabledChanged();
    });
}

void MusicPane::update()
{
    const NowPlayingState now = state();
    if (!now.track) {
        m_seekPin.reset();
        setFraction(0);
        setElapsed(0);
        setLevels(flatLevels());
        // The track has gone: its picture must not arrive after it.
        cancelDownload();
        setArtwork(std::nullopt);
        m_artTrackID.reset();
        noteIdle();
        return;
    }
    const Display display = displayPosition(*now.track, now);
    setElapsed(std::floor(display.position));
    setFraction(display.fraction);
    // While playing, tick sets the levels; otherwise the waveform lies flat.
    if (now.status != PlaybackStatus::playing)
        setLevels(flatLevels());
    // Liveness can change while hidden, so the cadence is picked again.
    if (!m_active)
        setCadenceForHidden();
    fetchArtworkIfNeeded();
    noteIdle();
}

MusicPane::Display MusicPane::displayPosition(const NowPlayingTrack &track, const NowPlayingState &state)
{
    const QDateTime now = m_clock.wallNow();
    double p = state.position(now);
    if (!std::isfinite(p))
        p = 0;
    const double d = track.duration;
    // For example, position 30 in a 120-second track gives 0.25; a duration of 0 or less gives 0.
    const double f = d > 0 ? clampedFraction(p / d) : 0;
    if (m_seekPin) {
        // After a seek to 0.5 of a 200-second track, while the player still reports 0.1, the pane
        // shows 100 seconds. The pin drops once the report comes within seekCatchUp of 0.5 or the
        // hold expires.
        if (now < m_seekPin->expires && std::abs(f - m_seekPin->fraction) > seekCatchUp)
            return {m_seekPin->fraction * std::max(d, 0.0), m_seekPin->fraction};
        m_seekPin.reset();
    }
    return {p, f};
}

std::optional<Millis> MusicPane::tickInterval() const
{
    if (m_stopped || state().status != PlaybackStatus::playing || reduceMotion())
        return std::nullopt;
    // Hidden panes tick at inactiveInterval, visible ones at activeInterval.
    return m_active ? activeInterval : inactiveInterval;
}

void MusicPane::syncTicker()
{
    const std::optional<Millis> interval = tickInterval();
    if (!interval) {
        m_ticker.cancel();
        m_tickerInterval.reset();
        const NowPlayingState now = state();
        // Playing with reduced motion shows still levels instead of a moving waveform.
        setLevels(now.status == PlaybackStatus::playing && reduceMotion() ? stillLevels() : flatLevels());
        noteIdle();
        return;
    }
    // An interval within 1 ms of the running one keeps the current loop; any other interval starts
    // a new loop.
    if (m_tickerInterval && std::chrono::abs(*m_tickerInterval - *interval) < Millis(1))
        return;
    m_tickerInterval = interval;
    runTicker(QPointer(this), m_clock, *interval, m_ticker.renew());
}

QCoro::Task<> MusicPane::runTicker(QPointer<MusicPane> self, Clock &clock, Millis interval, CancelToken token)
{
    for (;;) {
        const bool slept = co_await clock.sleepFor(interval, token);
        // The loop ends when the sleep fails, the token is cancelled, or the pane has been
        // destroyed, which the QPointer reports.
        if (!slept || token.isCancelled() || !self)
            co_return;
        self->tick();
    }
}

void MusicPane::tick()
{
    const NowPlayingState now = state();
    if (!now.track || now.status != PlaybackStatus::playing) {
        // Playback stopped, so syncTicker cancels this ticker and flattens the levels.
        syncTicker();
        return;
    }
    const Display display = displayPosition(*now.track, now);
    setLevels(Waveform::next(m_levels, display.position));
    setElapsed(std::floor(display.position));
    // The fraction is updated only after it moves more than fractionStep, which limits how often
    // fractionChanged is emitted.
    if (now.track->duration > 0 && std::abs(display.fraction - m_fraction) > fractionStep)
        setFraction(display.fraction);
    noteIdle();
}

void MusicPane::seek(double fraction)
{
    if (!std::isfinite(fraction))
        return;
    // For example 1.4 becomes 1, and -0.2 becomes 0.
    const double clamped = fraction > 0 ? std::min(fraction, 1.0) : 0;
    m_seekPin = SeekPin{clamped, m_clock.wallNow().addMSecs(seekHold.count())};
    setFraction(clamped);
    const NowPlayingState now = state();
    if (now.track && now.track->duration > 0)
        setElapsed(std::floor(clamped * now.track->duration));
    noteIdle();
    if (m_coordinator)
        m_coordinator->seek(clamped);
}

void MusicPane::fetchArtworkIfNeeded()
{
    const NowPlayingState now = state();
    if (!now.track)
        return;
    const NowPlayingTrack &track = *now.track;
    // Embedded artwork wins: any download is cancelled, and m_artTrackID is set so a later
    // URL-only state for this track fetches nothing.
    if (track.artwork) {
        cancelDownload();
        m_artTrackID = track.id;
        if (m_artwork != track.artwork)
            setArtwork(track.artwork);
        return;
    }
    const bool showsThisTrack = m_artwork && m_artwork->id == track.id;
    // The previous picture stays while the same player moves to a new track; it is cleared only
    // when the player changes.
    if (!showsThisTrack && now.player != m_artworkPlayer)
        setArtwork(std::nullopt);
    // One download attempt per track id: a failure is not retried for the same track.
    if (!track.artworkURL || m_artTrackID == track.id)
        return;
    m_artTrackID = track.id;
    startDownload(*track.artworkURL, track.id);
}

void MusicPane::cancelDownload()
{
    if (QNetworkReply *reply = m_artReply) {
        m_artReply = nullptr;
        reply->abort();
    }
}

void MusicPane::startDownload(const QUrl &url, const QString &trackID)
{
    cancelDownload();
    // Only the web: the network access manager would read local files and inline data too.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Redirects are followed unless they lower security, such as going from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(artworkTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    ++m_downloads;
    m_artReply = reply;
    // A body that grows past the cap ends the download with no effect.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        // total is -1 when the length is unknown, so the received count still enforces the cap.
        if (received > artworkSizeCap || total > artworkSizeCap)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, trackID] {
        // The reply is deleted later because it is emitting this signal.
        reply->deleteLater();
        ++m_downloadsEnded;
        const bool current = m_artReply == reply;
        if (current)
            m_artReply = nullptr;
        // A reply that was cancelled or replaced by a newer one is ignored.
        if (!current)
            return;
        // Never the address: it may carry a token.
        if (reply->error() != QNetworkReply::NoError) {
            qCDebug(lcMusic) << "artwork download failed: network error" << int(reply->error());
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only 200 is accepted; other success codes such as 204 are refused too.
        if (!status.isValid() || status.toInt() != 200) {
            qCDebug(lcMusic) << "artwork download refused: HTTP" << status.toInt();
            return;
        }
        const QByteArray body = reply->readAll();
        if (body.isEmpty() || body.size() > artworkSizeCap) {
            qCDebug(lcMusic) << "artwork download dropped:" << body.size() << "bytes";
            return;
        }
        // Only while the track it was fetched for is still the one playing.
        const NowPlayingState now = state();
        // The track can change while the download runs, so the result is applied only if the same
        // track is still playing.
        if (!now.track || now.track->id != trackID)
            return;
        setArtwork(NotchImage{trackID, body});
        noteIdle();
    });
}

void MusicPane::setArtwork(const std::optional<NotchImage> &image)
{
    // The player is remembered so fetchArtworkIfNeeded can tell when a picture belongs to another
    // player.
    m_artworkPlayer = image ? state().player : std::nullopt;
    if (image != m_artwork) {
        disableAnimationsForThisTurn();
        m_artwork = image;
        Q_EMIT artworkChanged();
    }
    // The accent colour is refreshed even when the image is unchanged.
    m_accent->refresh(image);
}

void MusicPane::setLevels(const std::vector<float> &levels)
{
    if (levels == m_levels)
        return;
    m_levels = levels;
    Q_EMIT levelsChanged();
}

void MusicPane::setFraction(double fraction)
{
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    Q_EMIT fractionChanged();
}

void MusicPane::setElapsed(double elapsed)
{
    if (!std::isfinite(elapsed))
        elapsed = 0;
    if (elapsed == m_elapsed)
        return;
    m_elapsed = elapsed;
    Q_EMIT elapsedChanged();
}

void MusicPane::noteIdle()
{
    IdleSignal now = idle();
    // Each setter already skips equal values; this keeps idleChanged to real changes of the
    // summary as well.
    if (now == m_lastIdle)
        return;
    m_lastIdle = std::move(now);
    Q_EMIT idleChanged();
}

} // namespace tavrenhold
