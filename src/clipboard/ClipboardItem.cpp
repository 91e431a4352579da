/*
 * Gives clipboard entries their display texts and maps their kinds and times to and from the forms
 * the history and the list use. preview() picks what an entry shows, and rowPreview() cuts that to
 * a bounded start for a list row; thumbnail() decodes the stored picture. The kind travels as the
 * raw strings "text" and "image". Times are seconds counted from the start of 2001 in UTC, and
 * relativeTime() turns two such values into a phrase such as "3 minutes ago".
 */
#include "ClipboardItem.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace tavrenhold {

namespace {
// The epoch historySeconds() counts from; entry times and the service's now() both use it, so
// relativeTime() compares like with like.
const QDateTime referenceDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

// The plural is made only by adding "s": 1 gives "1 minute", 5 gives "5 minutes".
QString counted(qint64 n, const char *unit)
{
    return n == 1 ? QStringLiteral("1 %1").arg(QLatin1String(unit)) : QStringLiteral("%1 %2s").arg(n).arg(QLatin1String(unit));
}
} // namespace

QString ClipboardItem::preview() const
{
    if (kind == Kind::image)
        return QStringLiteral("Image");
    const QString trimmed = text ? text->trimmed() : QString();
    return trimmed.isEmpty() ? QStringLiteral("Empty text") : trimmed;
}

QString ClipboardItem::rowPreview() const
{
    // The cut is at rowPreviewLength characters or at the third line break, whichever comes first;
    // for "a\nb\nc\nd" the breaks fall at 1, 3 and 5, so end becomes 5 and the result is
    // "a\nb\nc".
    const QString whole = preview();
    qsizetype end = std::min(whole.size(), rowPreviewLength);
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (whole.at(i) == QLatin1Char('\n') && ++breaks == 3) {
            end = i;
            break;
        }
    }
    // When the cut falls inside a surrogate pair, the high half goes too, so no lone surrogate is
    // shown; this applies only when something was cut.
    if (end > 0 && end < whole.size() && whole.at(end - 1).isHighSurrogate())
        --end;
    return end == whole.size() ? whole : whole.first(end);
}

std::optional<QImage> ClipboardItem::thumbnail() const
{
    if (kind != Kind::image || !imageData)
        return std::nullopt;
    // fromData guesses the format from the bytes; bytes it cannot decode give a null image and so
    // no thumbnail.
    QImage image = QImage::fromData(*imageData);
    if (image.isNull())
        return std::nullopt;
    return image;
}

QString rawValue(ClipboardItem::Kind kind)
{
    return kind == ClipboardItem::Kind::image ? QStringLiteral("image") : QStringLiteral("text");
}

std::optional<ClipboardItem::Kind> clipboardKindFromRaw(const QString &raw)
{
    if (raw == QLatin1String("text"))
        return ClipboardItem::Kind::text;
    if (raw == QLatin1String("image"))
        return ClipboardItem::Kind::image;
    return std::nullopt;
}

// The millisecond difference is kept as a fraction of a second; times before the epoch come out
// negative.
double historySeconds(const QDateTime &time) { return double(referenceDate.msecsTo(time)) / 1000.0; }

QString relativeTime(double time, double now)
{
    // NaN or infinite times give an empty text instead of a phrase.
    if (!std::isfinite(time) || !std::isfinite(now))
        return QString();
    const double delta = now - time;
    const bool past = delta >= 0;
    const double span = std::abs(delta);
    // A count of one uses the single word ("yesterday", "next week"); seconds, minutes and hours
    // skip this, so they read "1 hour ago".
    const auto phrase = [past](qint64 n, const char *unit, const char *last, const char *next) {
        if (n == 1)
            return QString::fromLatin1(past ? last : next);
        return past ? counted(n, unit) + QStringLiteral(" ago") : QStringLiteral("in ") + counted(n, unit);
    };
    if (span < 1)
        return QStringLiteral("now");
    if (span < 60)
        return past ? counted(qint64(span), "second") + QStringLiteral(" ago")
                    : QStringLiteral("in ") + counted(qint64(span), "second");
    if (span < 3600) {
        const qint64 n = qint64(span / 60);
        return past ? counted(n, "minute") + QStringLiteral(" ago") : QStringLiteral("in ") + counted(n, "minute");
    }
    if (span < 86400) {
        const qint64 n = qint64(span / 3600);
        return past ? counted(n, "hour") + QStringLiteral(" ago") : QStringLiteral("in ") + counted(n, "hour");
    }
    // Days are truncated, then grouped as weeks of 7, months of 30 and years of 365; a span of 40
    // days gives 40 / 30 = 1 month, so "last month" or "next month", and 364 days gives "12 months
    // ago".
    const qint64 days = qint64(span / 86400);
    if (days < 7)
        return phrase(days, "day", "yesterday", "tomorrow");
    if (days < 30)
        return phrase(days / 7, "week", "last week", "next week");
    if (days < 365)
        return phrase(days / 30, "month", "last month", "next month");
    return phrase(days / 365, "year", "last year", "next year");
}

} // namespace tavrenhold
