/*
 * Turns the values of an MPRIS Metadata map into TrackInfo fields, whatever D-Bus types a player
 * chose. The map is first unwrapped by plainDBusValue; each field is then read by a helper that
 * yields none for an unusable value, so one bad entry leaves only its own field empty.
 * microsecondsFrom is shared with the property code that reads Position.
 */
#include "Metadata.h"

#include "base/DBusValue.h"

#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QStringList>

#include <cmath>
#include <limits>

namespace tavrenhold::adapter {

namespace {

bool isBlank(const QString &s) { return s.trimmed().isEmpty(); }

// A text from `s`, `o`, `as` or `av`; lists are joined, empty entries dropped.
std::optional<QString> textFrom(const QVariant &value)
{
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<QString>()) {
        const QString s = value.toString();
        return isBlank(s) ? std::nullopt : std::optional(s);
    }
    if (type == QMetaType::fromType<QStringList>() || type == QMetaType::fromType<QVariantList>()) {
        QStringList parts;
        // Items that are not strings are skipped and blank ones dropped, so ["A", " ", "B"]
        // becomes "A, B" and a list of blanks gives none. Kept items are not trimmed.
        for (const QVariant &item : value.toList()) {
            if (item.metaType() != QMetaType::fromType<QString>())
                continue;
            const QString s = item.toString();
            if (!isBlank(s))
                parts << s;
        }
        if (parts.isEmpty())
            return std::nullopt;
        return parts.join(QStringLiteral(", "));
    }
    return std::nullopt;
}

// An object path or a plain string is taken unchanged; an empty one is none. No path syntax is
// checked here.
std::optional<QString> pathFrom(const QVariant &value)
{
    QString s;
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        s = value.value<QDBusObjectPath>().path();
    else if (value.metaType() == QMetaType::fromType<QString>())
        s = value.toString();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

} // namespace

std::optional<qint64> microsecondsFrom(const QVariant &raw)
{
    // Signed values below zero and unsigned values above the int64 maximum give none; doubles are
    // rounded, so 1.5e6 gives 1500000.
    const QVariant value = plainDBusValue(raw);
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long: {
        const qint64 v = value.toLongLong();
        return v >= 0 ? std::optional(v) : std::nullopt;
    }
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar: {
        const quint64 v = value.toULongLong();
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        // 9.2e18 is the last double below 2^63 that an int64 holds.
        if (!std::isfinite(v) || v < 0 || v >= 9.2e18)
            return std::nullopt;
        return qint64(std::llround(v));
    }
    default: return std::nullopt;
    }
}

TrackInfo parseMetadata(const QVariantMap &raw)
{
    const QVariant plain = plainDBusValue(raw);
    const QVariantMap metadata = plain.toMap();
    TrackInfo t;
    t.title = textFrom(metadata.value(QStringLiteral("xesam:title")));
    t.artist = textFrom(metadata.value(QStringLiteral("xesam:artist")));
    // xesam:albumArtist is used only when xesam:artist yields nothing.
    if (!t.artist)
        t.artist = textFrom(metadata.value(QStringLiteral("xesam:albumArtist")));
    t.album = textFrom(metadata.value(QStringLiteral("xesam:album")));
    // A length of 0 counts as absent, like a negative or unreadable one.
    if (const auto length = microsecondsFrom(metadata.value(QStringLiteral("mpris:length"))); length && *length > 0)
        t.lengthUs = length;
    t.trackId = pathFrom(metadata.value(QStringLiteral("mpris:trackid")));
    // artUrl is taken only from a string and is trimmed; a blank one stays absent.
    if (const QVariant art = metadata.value(QStringLiteral("mpris:artUrl"));
        art.metaType() == QMetaType::fromType<QString>()) {
        const QString url = art.toString().trimmed();
        if (!url.isEmpty())
            t.artUrl = url;
    }
    return t;
}

bool TrackInfo::isOtherTrackThan(const TrackInfo &other) const
{
    // When either side has a track id, ids alone decide: one with an id and one without are
    // different tracks even with equal titles.
    if (trackId || other.trackId)
        return trackId != other.trackId;
    return title != other.title || artist != other.artist || album != other.album;
}

} // namespace tavrenhold::adapter
