/*
 * Gives the now-playing value types their behaviour: raw texts for the playback status and parsing
 * them back, Unicode-aware text equality used by the operator== methods, the idle state, and
 * position extrapolation.
 */
#include "NowPlayingModels.h"

#include <QHashFunctions>

#include <algorithm>

namespace tavrenhold {

QString rawValue(PlaybackStatus status)
{
    switch (status) {
    case PlaybackStatus::stopped: return QStringLiteral("stopped");
    case PlaybackStatus::paused: return QStringLiteral("paused");
    case PlaybackStatus::playing: return QStringLiteral("playing");
    }
    // Reached only for a value outside the three enumerators.
    return QStringLiteral("stopped");
}

std::optional<PlaybackStatus> playbackStatusFromRaw(QStringView raw)
{
    // Parsing goes through rawValue, so the raw texts are defined in one place.
    for (PlaybackStatus s : {PlaybackStatus::stopped, PlaybackStatus::paused, PlaybackStatus::playing}) {
        if (raw == rawValue(s))
            return s;
    }
    return std::nullopt;
}

// Hashing the raw text keeps the hash in step with rawValue.
size_t NowPlaying::qHash(PlaybackStatus status, size_t seed) noexcept { return ::qHash(rawValue(status), seed); }

bool sameText(const QString &a, const QString &b)
{
    // Identical strings skip normalisation. Otherwise both are brought to NFC, so a precomposed é
    // equals e followed by a combining acute.
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool PlayerIdentity::operator==(const PlayerIdentity &other) const
{
    return sameText(id, other.id) && sameText(name, other.name);
}

namespace {
bool sameImage(const std::optional<NotchImage> &a, const std::optional<NotchImage> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Two absent images are equal; image bytes must match exactly.
    return !a || (sameText(a->id, b->id) && a->bytes == b->bytes);
}
} // namespace

bool NowPlayingTrack::operator==(const NowPlayingTrack &other) const
{
    return sameText(id, other.id) && sameText(title, other.title) && sameText(artist, other.artist)
           && sameText(album, other.album) && duration == other.duration && artworkURL == other.artworkURL
           && sameImage(artwork, other.artwork);
}

bool NowPlayingIssue::operator==(const NowPlayingIssue &other) const
{
    return kind == other.kind && sameText(player, other.player);
}

QDateTime NowPlayingState::distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

const NowPlayingState &NowPlayingState::idle()
{
    // Built once and shared by every caller.
    static const NowPlayingState state{std::nullopt, PlaybackStatus::stopped, 0, distantPast(), std::nullopt, std::nullopt};
    return state;
}

bool NowPlayingState::isLive() const { return track.has_value() && status != PlaybackStatus::stopped; }

// Example: elapsed 30, playing, captured 2.5 s before `at`, duration 200 gives 32.5. Paused, it
// gives 30. An elapsed of 250 caps at 200, and a capture later than `at` adds nothing.
double NowPlayingState::position(const QDateTime &at) const
{
    if (!track)
        return 0;
    double since = 0;
    if (status == PlaybackStatus::playing)
        since = std::max(0.0, double(capturedAt.msecsTo(at)) / 1000.0);
    double p = elapsed + since;
    if (!(p > 0)) // also catches a non-finite elapsed
        p = 0;
    // A duration of zero or less gives min(p, 0), which is 0.
    const double d = track->duration > 0 ? track->duration : 0;
    return std::min(p, d);
}

bool NowPlayingState::operator==(const NowPlayingState &other) const
{
    // capturedAt is compared exactly, so the same reading captured at a new time counts as a
    // change.
    return track == other.track && status == other.status && elapsed == other.elapsed && capturedAt == other.capturedAt
           && player == other.player && issue == other.issue;
}

} // namespace tavrenhold
