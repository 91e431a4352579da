/*
 * Implements the expanded Music view's model and its volume controls. MusicPaneViewModel keeps
 * little state of its own: each property is computed from the coordinator's current state when
 * read. It turns the pane's position signals and the coordinator's state, player-list and launch
 * signals into its own change signals, and setPane rewires these. The favourite flag is read
 * asynchronously for each track, and a generation counter lets only the newest read land.
 * VolumeController keeps a copy of the output's volume and mute, refreshed by setPane and reload,
 * and sends every change straight to the pane's audio system.
 */
#include "MusicPaneViewModel.h"

#include "design/NotchTime.h"
#include "platform/AudioSystem.h"

#include <QVariantMap>

#include <cmath>

namespace tavrenhold {

MusicPaneViewModel::MusicPaneViewModel(QObject *parent) : QObject(parent) {}

// Every connection to the old pane and its coordinator is dropped before the new ones are made, so
// a replaced pane stops driving this model. The signals at the end fire even for a null pane, so
// bindings fall back to the idle state.
void MusicPaneViewModel::setPane(MusicPane *pane)
{
    if (pane == m_pane)
        return;
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_pane = pane;
    if (m_pane) {
        m_connections << connect(m_pane, &MusicPane::elapsedChanged, this, &MusicPaneViewModel::scrubChanged)
                      << connect(m_pane, &MusicPane::fractionChanged, this, &MusicPaneViewModel::scrubChanged);
        // The coordinator is held by a guarded pointer and can be null, so its signals are
        // connected only when it still exists.
        if (NowPlayingPublisher *service = m_pane->coordinator()) {
            m_connections << connect(service, &NowPlayingPublisher::stateChanged, this, &MusicPaneViewModel::stateChanged)
                          << connect(service, &NowPlayingPublisher::installedPlayersChanged, this,
                                     &MusicPaneViewModel::changed)
                          << connect(service, &NowPlayingPublisher::launchingPlayerChanged, this,
                                     &MusicPaneViewModel::changed);
        }
    }
    Q_EMIT paneChanged();
    Q_EMIT changed();
    Q_EMIT scrubChanged();
    // Re-reads the favourite for the new pane's current track and shows it as not favourited until
    // the answer arrives.
    refreshFavorite();
}

NowPlayingPublisher *MusicPaneViewModel::coordinator() const { return m_pane ? m_pane->coordinator() : nullptr; }

NowPlayingState MusicPaneViewModel::state() const
{
    const NowPlayingPublisher *service = coordinator();
    return service ? service->state() : NowPlayingState::idle();
}

// The favourite is read again only when the track id differs from the one last read. A pause or
// position change within the same track keeps the flag. Going from a track to none also refreshes
// and records no track.
void MusicPaneViewModel::stateChanged()
{
    Q_EMIT changed();
    Q_EMIT scrubChanged();
    const NowPlayingState now = state();
    const std::optional<QString> track = now.track ? std::optional(now.track->id) : std::nullopt;
    if (track != m_favoriteTrack)
        refreshFavorite();
}

bool MusicPaneViewModel::live() const { return state().isLive(); }

bool MusicPaneViewModel::playing() const { return state().status == PlaybackStatus::playing; }

QString MusicPaneViewModel::title() const
{
    const NowPlayingState now = state();
    if (now.track && !now.track->title.isEmpty())
        return now.track->title;
    return QStringLiteral("Nothing playing");
}

QString MusicPaneViewModel::subtitle() const
{
    const NowPlayingState now = state();
    // The automation issue comes before everything else, even while a track is known.
    if (now.issue && now.issue->kind == NowPlayingIssue::Kind::automationDenied)
        return QStringLiteral("Allow Automation for ") + now.issue->player
               + QStringLiteral(" in System Settings to control playback.");
    if (!now.track) {
        const NowPlayingPublisher *service = coordinator();
        if (service && !service->installedPlayers().isEmpty())
            return QStringLiteral("Play in any app, or start a player from here.");
        return QStringLiteral("Play something in any app to control it here.");
    }
    QStringList parts;
    if (!now.track->artist.isEmpty())
        parts << now.track->artist;
    if (!now.track->album.isEmpty())
        parts << now.track->album;
    // For example, artist "A" with an empty album gives "A". With both empty the player's name is
    // used, or an empty string when there is no player.
    if (!parts.isEmpty())
        return parts.join(QStringLiteral("  \u00B7  "));
    return now.player ? now.player->name : QString();
}

bool MusicPaneViewModel::canOpenSource() const
{
    const NowPlayingState now = state();
    return now.isLive() && now.player.has_value();
}

QString MusicPaneViewModel::openSourceHelp() const
{
    if (!canOpenSource())
        return {};
    const NowPlayingPublisher *service = coordinator();
    if (service && service->isAppleMusic())
        return QStringLiteral("Open in Music");
    // Reached only after canOpenSource has confirmed that a player is present.
    return QStringLiteral("Open ") + state().player->name;
}

QString MusicPaneViewModel::playSymbol() const
{
    return playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

bool MusicPaneViewModel::showsHeart() const
{
    const NowPlayingPublisher *service = coordinator();
    return live() && service && service->isAppleMusic();
}

QString MusicPaneViewModel::heartSymbol() const
{
    return m_favorited ? QStringLiteral("heart.fill") : QStringLiteral("heart");
}

QString MusicPaneViewModel::heartHelp() const
{
    return m_favorited ? QStringLiteral("In Favorites") : QStringLiteral("Add to Favorites");
}

double MusicPaneViewModel::shownFraction() const
{
    if (m_scrub)
        return *m_scrub;
    // With no pane and no drag the position reads 0.
    return m_pane ? m_pane->fraction() : 0;
}

double MusicPaneViewModel::shownElapsed() const
{
    if (m_scrub) {
        const NowPlayingState now = state();
        // For example, a scrub at 0.25 on a 200 s track shows 50 s; without a track it shows 0.
        return now.track ? *m_scrub * now.track->duration : 0;
    }
    return m_pane ? m_pane->elapsed() : 0;
}

QString MusicPaneViewModel::elapsedText() const { return notchTime(shownElapsed()); }

QString MusicPaneViewModel::durationText() const
{
    const NowPlayingState now = state();
    return notchTime(now.track ? now.track->duration : 0);
}

bool MusicPaneViewModel::showsSettingsTile() const { return state().issue.has_value(); }

QVariantList MusicPaneViewModel::playerTiles() const
{
    QVariantList tiles;
    const NowPlayingPublisher *service = coordinator();
    if (!service)
        return tiles;
    const std::optional<QString> launching = service->launchingPlayer();
    for (const MusicPlayerOption &option : service->installedPlayers()) {
        // Compares the optional id with this option's id, so this is true only while this player
        // is being launched.
        const bool starting = launching == option.id;
        tiles.append(QVariantMap{
            {QStringLiteral("id"), option.id},
            {QStringLiteral("name"), option.name},
            {QStringLiteral("text"),
             starting ? QStringLiteral("Starting %1").arg(option.name) : QStringLiteral("Play in %1").arg(option.name)},
            {QStringLiteral("opacity"), starting ? 0.6 : 1.0},
        });
    }
    return tiles;
}

// Non-finite values are ignored and an unchanged value emits nothing. The value is not clamped
// here; the pane's seek clamps it on commit.
void MusicPaneViewModel::scrub(double fraction)
{
    if (!std::isfinite(fraction))
        return;
    if (m_scrub == fraction)
        return;
    m_scrub = fraction;
    Q_EMIT scrubChanged();
}

// The seek is sent first, even when no drag was recorded. The drag state is cleared afterwards, so
// the shown fraction falls back to the pane's pinned position.
void MusicPaneViewModel::commitScrub(double fraction)
{
    if (m_pane)
        m_pane->seek(fraction);
    if (!m_scrub)
        return;
    m_scrub.reset();
    Q_EMIT scrubChanged();
}

void MusicPaneViewModel::previous()
{
    if (NowPlayingPublisher *service = coordinator())
        service->send(TransportCommand::previous());
}

void MusicPaneViewModel::togglePlayback()
{
    if (NowPlayingPublisher *service = coordinator())
        service->send(TransportCommand::toggle());
}

void MusicPaneViewModel::next()
{
    if (NowPlayingPublisher *service = coordinator())
        service->send(TransportCommand::next());
}

void MusicPaneViewModel::openSource()
{
    if (!canOpenSource())
        return;
    coordinator()->openCurrent();
}

void MusicPaneViewModel::favorite()
{
    // The heart fills at once, without waiting for the coordinator's answer.
    setFavorited(true);
    if (NowPlayingPublisher *service = coordinator())
        service->favoriteCurrent();
}

void MusicPaneViewModel::openSettings()
{
    if (NowPlayingPublisher *service = coordinator())
        service->openAutomationSettings();
}

void MusicPaneViewModel::launch(const QString &playerID)
{
    NowPlayingPublisher *service = coordinator();
    if (!service)
        return;
    // An id that matches no installed player launches nothing.
    for (const MusicPlayerOption &option : service->installedPlayers()) {
        if (option.id == playerID) {
            service->launch(option);
            return;
        }
    }
}

void MusicPaneViewModel::setFavorited(bool favorited)
{
    if (favorited == m_favorited)
        return;
    m_favorited = favorited;
    Q_EMIT favoritedChanged();
}

void MusicPaneViewModel::refreshFavorite()
{
    // Each refresh advances the generation and clears the flag at once, so an earlier track's
    // heart does not stay visible while the new read is pending. Only a coordinator that reports
    // Music is asked.
    const quint64 generation = ++m_favoriteGeneration;
    const NowPlayingState now = state();
    m_favoriteTrack = now.track ? std::optional(now.track->id) : std::nullopt;
    setFavorited(false);
    NowPlayingPublisher *service = coordinator();
    if (service && service->isAppleMusic())
        readFavorite(QPointer(this), service, generation);
}

QCoro::Task<> MusicPaneViewModel::readFavorite(QPointer<MusicPaneViewModel> self, NowPlayingPublisher *coordinator,
                                               quint64 generation)
{
    // Guarded, so the check after the await notices if the coordinator was destroyed while the
    // read was pending.
    QPointer<NowPlayingPublisher> service(coordinator);
    const bool favorited = co_await coordinator->isCurrentFavorited();
    // A later refresh (another track, or the view shown again) overtakes this one.
    if (!self || !service || self->m_favoriteGeneration != generation)
        co_return;
    self->setFavorited(favorited);
}

VolumeController::VolumeController(QObject *parent) : QObject(parent) {}

void VolumeController::setPane(MusicPane *pane)
{
    if (pane == m_pane)
        return;
    m_pane = pane;
    Q_EMIT paneChanged();
    reload();
}

QString VolumeController::symbol() const
{
    // A volume below 0.01 counts as silent for the icon; for example, 0.005 shows the slashed
    // speaker.
    return m_muted || m_volume < 0.01 ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill");
}

QString VolumeController::muteHelp() const { return m_muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"); }

// A non-finite volume is stored as 0. changed fires only when the volume or the mute flag actually
// differs.
void VolumeController::set(double volume, bool muted)
{
    if (!std::isfinite(volume))
        volume = 0;
    if (volume == m_volume && muted == m_muted)
        return;
    m_volume = volume;
    m_muted = muted;
    Q_EMIT changed();
}

void VolumeController::reload()
{
    if (!m_pane)
        return;
    // audio() dereferences the pane's output, which the pane always sets, possibly to an empty
    // one.
    const platform::AudioSystem &audio = m_pane->audio();
    set(audio.volume(), audio.isMuted());
}

// The local copy is updated before the pane check, so the slider follows the drag even without a
// pane. Muted becomes false to match the unmute sent to the output.
void VolumeController::setSliderValue(double value)
{
    if (!std::isfinite(value))
        return;
    set(value, false);
    if (!m_pane)
        return;
    m_pane->audio().setMuted(false);
    m_pane->audio().setVolume(value);
}

void VolumeController::toggleMute()
{
    const bool muted = !m_muted;
    set(m_volume, muted);
    if (!m_pane)
        return;
    m_pane->audio().setMuted(muted);
    // After unmuting, the shown volume is replaced by the output's own value, which may differ
    // from the remembered one.
    if (!muted)
        set(m_pane->audio().volume(), false);
}

} // namespace tavrenhold
