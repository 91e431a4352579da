/*
 * Writes notes into their JSON file form by hand and reads them back, and picks the short text a
 * tile shows. measure predicts the bytes appendString writes, so encodedLength and fittingText
 * size text against a byte budget without encoding it. decodeNotes checks each object's fields and
 * gives up on the whole file at the first bad entry; repairNotes then gives repeated ids fresh
 * ones, clears a one-character title that repeats the body, and sorts newest first. sharedEnds
 * finds the common start and end of two texts without splitting a surrogate pair.
 */
#include "NoteRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace tavrenhold {

namespace {
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceEpoch = 978307200.0;

// The text without white space at either end; a view, so nothing is copied.
QStringView trimmedView(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Closes in from both ends; a text of only spaces gives an empty view.
    while (from < to && text.at(from).isSpace())
        ++from;
    while (to > from && text.at(to - 1).isSpace())
        --to;
    return text.mid(from, to - from);
}

// At most `tileTextLength` characters of a line, a surrogate pair never split.
QString shownPart(QStringView line)
{
    if (line.size() <= tileTextLength)
        return line.toString();
    qsizetype length = tileTextLength;
    // If the limit falls between a high and a low surrogate, one unit fewer is kept so the pair
    // goes whole.
    if (line.at(length - 1).isHighSurrogate() && line.at(length).isLowSurrogate())
        --length;
    return line.left(length).toString();
}

// The first line of a trimmed text: up to its first line feed.
QStringView firstLine(QStringView trimmed)
{
    const qsizetype end = trimmed.indexOf(QLatin1Char('\n'));
    return end < 0 ? trimmed : trimmed.left(end);
}

// How many UTF-16 units of the text fit in `budget` escaped bytes (slashes plain), and their
// bytes. A surrogate
// pair counts 4 bytes and is never split; a lone surrogate counts as the 3 bytes of a replacement
// character.
std::pair<qsizetype, qint64> measure(QStringView text, qint64 budget)
{
    qint64 bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        // 3 bytes is the UTF-8 length of any other single unit at 0x800 or above, lone surrogates
        // included.
        int step = 3;
        if (pair)
            step = 4;
        else if (c == u'"' || c == u'\\' || c == u'\b' || c == u'\f' || c == u'\n' || c == u'\r' || c == u'\t')
            step = 2;
        else if (c < 0x20)
            step = 6;
        else if (c < 0x80)
            step = 1;
        else if (c < 0x800)
            step = 2;
        // Stops at the first unit that would pass the budget, so the result is a prefix: "aé" with
        // budget 2 gives 1 unit, 1 byte, since 'é' needs 2 more.
        if (bytes + step > budget)
            break;
        bytes += step;
        i += pair ? 2 : 1;
    }
    return {i, bytes};
}

// The user-perceived characters of a text.
QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary found closes one grapheme that began at the previous one.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

void appendString(QByteArray &out, const QString &text, Slash slash)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    // Escaping works on UTF-8 bytes: bytes at 0x80 and above pass unchanged, so only ASCII is ever
    // escaped.
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append(slash == Slash::escaped ? "\\/" : "/"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xf]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

// The shortest decimal that reads back as the same double, never with an exponent.
bool appendNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value))
        return false;
    char buffer[400];
    // Fixed format with no precision gives the shortest form that reads back; 400 bytes is room
    // for the longest fixed text of a finite double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return false;
    out.append(buffer, result.ptr - buffer);
    return true;
}

// 8-4-4-4-12 hexadecimal digits of either case, nothing around them.
bool hasUuidShape(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Dashes only at 8, 13, 18 and 23; every other place is a hex digit.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                     || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

// A one-character title that only repeats the start of a longer first body line. Only the start of
// each text is looked at: a character (a grapheme cluster) is never this long in practice.
bool titleRepeatsBody(const NoteRecord &note)
{
    constexpr qsizetype looked = 256;
    // Long titles are skipped before the grapheme split, which bounds the work.
    if (note.title.size() > looked)
        return false;
    const QStringList title = graphemes(note.title.normalized(QString::NormalizationForm_C));
    if (title.size() != 1)
        return false;
    // Only the first 256 units of the trimmed body are searched for its first line.
    const QStringView line = firstLine(trimmedView(note.body).left(looked));
    if (line.isEmpty())
        return false;
    // Both texts are put in NFC first, so composed and decomposed forms of a character compare
    // equal.
    const QStringList first = graphemes(line.toString().normalized(QString::NormalizationForm_C));
    // Title "A", body "Apples": first grapheme A matches and there are more, so the title repeats.
    // Body "A" alone has one grapheme and keeps the title.
    return first.size() >= 2 && first.first() == title.first();
}
} // namespace

qint64 encodedLength(QStringView text) { return measure(text, std::numeric_limits<qint64>::max()).second; }

qsizetype fittingLength(QStringView text, qint64 budget) { return measure(text, budget).first; }

std::pair<qsizetype, qint64> fittingText(QStringView text, qint64 budget) { return measure(text, budget); }

qint64 encodedLength(const NoteRecord &note)
{
    QByteArray time;
    // A time that cannot be written is counted at the buffer's full 400 bytes, no less than
    // appendNumber could write.
    if (!appendNumber(time, note.updatedAt))
        time = QByteArray(400, '0');
    // {"id":"<36>","title":"…","body":"…","updatedAt":…}
    return qint64(sizeof "{\"id\":\"\",\"title\":\"\",\"body\":\"\",\"updatedAt\":}" - 1) + 36 + encodedLength(note.title)
           + encodedLength(note.body) + time.size();
}

qint64 encodedLength(const std::vector<NoteRecord> &notes)
{
    // The brackets plus a comma between notes: 3 notes give 2 + 2.
    qint64 bytes = 2 + std::max<qint64>(0, qint64(notes.size()) - 1);
    for (const NoteRecord &note : notes)
        bytes += encodedLength(note);
    return bytes;
}

QString displayTitle(const NoteRecord &note)
{
    const QStringView title = trimmedView(note.title);
    if (!title.isEmpty())
        return shownPart(title);
    const QStringView body = trimmedView(note.body);
    // tileTextLength + 1 units are enough for shownPart either to cut or to show the line whole.
    if (!body.isEmpty())
        return shownPart(firstLine(body.left(tileTextLength + 1)));
    return QStringLiteral("Untitled");
}

QString preview(const NoteRecord &note)
{
    const QStringView body = trimmedView(note.body);
    if (body.isEmpty())
        return QStringLiteral("Empty note");
    // With a title, the body is shown from its start.
    if (!trimmedView(note.title).isEmpty())
        return shownPart(body);
    // The lines after the first, each cut, until there is more than a tile shows.
    QString shown;
    // Without a title the first line is the display title, so the preview starts after it.
    qsizetype end = firstLine(body).size();
    // Stops once tileTextLength units are shown; the last line appended may take it past that.
    while (end < body.size() && shown.size() < tileTextLength) {
        const qsizetype start = end + 1;
        end = body.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = body.size();
        // Blank lines are skipped.
        if (end == start)
            continue;
        if (!shown.isEmpty())
            shown += QLatin1Char('\n');
        shown += shownPart(body.mid(start, end - start));
    }
    return shown.isEmpty() ? QStringLiteral("Empty note") : shown;
}

std::optional<QByteArray> encodeNotes(const std::vector<NoteRecord> &notes, Slash slash)
{
    QByteArray out;
    out.append('[');
    bool first = true;
    for (const NoteRecord &note : notes) {
        if (!first)
            out.append(',');
        first = false;
        out.append("{\"id\":");
        // The id goes out without braces, in upper case.
        appendString(out, note.id.toString(QUuid::WithoutBraces).toUpper(), slash);
        out.append(",\"title\":");
        appendString(out, note.title, slash);
        out.append(",\"body\":");
        appendString(out, note.body, slash);
        out.append(",\"updatedAt\":");
        // A time that is not finite fails the whole file rather than writing something unreadable.
        if (!appendNumber(out, note.updatedAt))
            return std::nullopt;
        out.append('}');
    }
    out.append(']');
    return out;
}

std::optional<std::vector<NoteRecord>> decodeNotes(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    std::vector<NoteRecord> notes;
    const QJsonArray array = doc.array();
    notes.reserve(std::size_t(array.size()));
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue title = object.value(QLatin1String("title"));
        const QJsonValue body = object.value(QLatin1String("body"));
        const QJsonValue updatedAt = object.value(QLatin1String("updatedAt"));
        // isDouble holds for any JSON number, integers included.
        if (!id.isString() || !title.isString() || !body.isString() || !updatedAt.isDouble())
            return std::nullopt;
        if (!hasUuidShape(id.toString()) || !std::isfinite(updatedAt.toDouble()))
            return std::nullopt;
        const QUuid uuid = QUuid::fromString(id.toString());
        if (uuid.isNull() && id.toString() != QLatin1String("00000000-0000-0000-0000-000000000000"))
            return std::nullopt;
        notes.push_back(NoteRecord{uuid, title.toString(), body.toString(), updatedAt.toDouble()});
    }
    return notes;
}

std::vector<NoteRecord> repairNotes(std::vector<NoteRecord> notes)
{
    // Two notes under one id would be edited and deleted as one: the later one gets an id of its own.
    QSet<QUuid> seen;
    for (NoteRecord &note : notes) {
        // Repeats until the new id is unseen too, so every id in the result is distinct.
        while (seen.contains(note.id))
            note.id = QUuid::createUuid();
        seen.insert(note.id);
        if (titleRepeatsBody(note))
            note.title.clear();
    }
    // Newest first; stable, so equal times keep their file order.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const NoteRecord &a, const NoteRecord &b) { return a.updatedAt > b.updatedAt; });
    return notes;
}

// Seconds since 2001-01-01 UTC: 978307200000 ms gives 0.
double noteTime(const QDateTime &time) { return double(time.toMSecsSinceEpoch()) / 1000.0 - referenceEpoch; }

std::pair<qsizetype, qsizetype> sharedEnds(QStringView before, QStringView after)
{
    const qsizetype most = std::min(before.size(), after.size());
    // head counts equal leading units within the shorter text's length.
    qsizetype head = std::mismatch(after.begin(), after.begin() + most, before.begin()).first - after.begin();
    // When head stops just after a high surrogate whose low half differs, it backs off so the pair
    // is not split.
    if (head > 0 && head < after.size() && after.at(head - 1).isHighSurrogate())
        --head;
    const auto afterEnd = std::make_reverse_iterator(after.end());
    const auto beforeEnd = std::make_reverse_iterator(before.end());
    // tail is limited to most - head so the two never overlap: "aa" to "aaa" gives head 2, tail 0.
    qsizetype tail = std::mismatch(afterEnd, afterEnd + (most - head), beforeEnd).first - afterEnd;
    // Likewise a tail that would start on a low surrogate loses that unit.
    if (tail > 0 && after.size() - tail > head && after.at(after.size() - tail).isLowSurrogate())
        --tail;
    return {head, tail};
}

} // namespace tavrenhold
