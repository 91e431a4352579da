/*
 * Turns Payload values into newline-ended JSON lines. toJson writes only the fields that hold a
 * usable value. diffJson compares two such objects, so a field that is unset and a field that is
 * unusable look the same in the output. LineMaker keeps the last Payload it turned into a line and
 * sends either the full object or only the changes. bundleIdentifierFor derives an application id
 * from a desktop entry, or failing that from a bus name.
 */
#include "Payload.h"

#include "base/MprisNames.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace tavrenhold::adapter {

namespace {

// Leaves out an empty optional. It also leaves out a non-finite double, which JSON cannot carry,
// and an invalid date. Dates are written as UTC ISO text with milliseconds, and bytes as base64
// text.
template <typename T>
void put(QJsonObject &json, const char *key, const std::optional<T> &value)
{
    if (!value)
        return;
    if constexpr (std::is_same_v<T, double>) {
        if (std::isfinite(*value))
            json.insert(QLatin1String(key), *value);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        if (value->isValid())
            json.insert(QLatin1String(key), isoTimestamp(*value));
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        json.insert(QLatin1String(key), QString::fromLatin1(value->toBase64()));
    } else {
        json.insert(QLatin1String(key), *value);
    }
}

bool isDesktopId(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return re.match(s).hasMatch();
}

} // namespace

QString isoTimestamp(const QDateTime &at) { return at.toUTC().toString(Qt::ISODateWithMs); }

QJsonObject toJson(const Payload &p)
{
    QJsonObject json;
    put(json, "title", p.title);
    put(json, "artist", p.artist);
    put(json, "album", p.album);
    put(json, "duration", p.duration);
    put(json, "elapsedTime", p.elapsedTime);
    put(json, "timestamp", p.timestamp);
    put(json, "playing", p.playing);
    put(json, "playbackRate", p.playbackRate);
    put(json, "bundleIdentifier", p.bundleIdentifier);
    put(json, "artworkData", p.artworkData);
    return json;
}

// Keys that are new or changed in `to` carry their new value. Keys that are gone from `to` carry
// null. For example, from {title:"A", playing:true} to {title:"B"} gives {title:"B",
// playing:null}.
QJsonObject diffJson(const Payload &from, const Payload &to)
{
    const QJsonObject a = toJson(from);
    const QJsonObject b = toJson(to);
    QJsonObject diff;
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (a.value(it.key()) != it.value())
            diff.insert(it.key(), it.value());
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (!b.contains(it.key()))
            diff.insert(it.key(), QJsonValue::Null);
    }
    return diff;
}

std::optional<QByteArray> LineMaker::lineFor(const Payload &next)
{
    // An equal payload yields no line, so repeats never reach the output.
    if (m_last && *m_last == next)
        return std::nullopt;
    QJsonObject envelope{{QStringLiteral("type"), QStringLiteral("data")}};
    if (m_diff) {
        envelope.insert(QStringLiteral("diff"), true);
        // The first line in diff mode compares against an empty Payload, so it carries every field
        // that is set.
        envelope.insert(QStringLiteral("payload"), diffJson(m_last.value_or(Payload{}), next));
    } else {
        envelope.insert(QStringLiteral("payload"), toJson(next));
    }
    m_last = next;
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact) + '\n';
}

QString bundleIdentifierFor(const QString &busName, const QString &desktopEntry)
{
    QString id = desktopEntry.trimmed();
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(int(qstrlen(".desktop")));
    // When the trimmed desktop entry, without ".desktop", is not a plain id, the id falls back to
    // the bus name after the MPRIS prefix, minus a trailing ".instance…" segment. So the prefix
    // followed by "vlc.instance42" gives "vlc". If both sources fail, the result is an empty
    // string.
    if (!isDesktopId(id)) {
        id.clear();
        if (busName.startsWith(mprisbus::prefix)) {
            id = busName.mid(mprisbus::prefix.size());
            static const QRegularExpression instance(QStringLiteral("\\.instance[^.]*$"));
            id.remove(instance);
        }
        if (!isDesktopId(id))
            return {};
    }
    // Either spelling, in any case, maps to one id.
    if (id.compare(QLatin1String("spotify"), Qt::CaseInsensitive) == 0
        || id.compare(QLatin1String("com.spotify.client"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("com.spotify.client");
    return id;
}

} // namespace tavrenhold::adapter
