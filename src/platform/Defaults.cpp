/*
 * Keeps settings as one JSON object in one file. load reads the file once, at construction. The
 * typed getters read only the in-memory object, while set, setData and remove change that object
 * and rewrite the whole file. A file too large or not parseable as a JSON object is moved aside,
 * so the next write starts fresh. A file that is not regular or cannot be read makes the store
 * read-only, and values then live only in memory. A leading byte order mark is remembered so that
 * writes keep it.
 */
#include "Defaults.h"

#include "BoundedFile.h"
#include "SetAside.h"
#include "WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cmath>
#include <cstring>

namespace tavrenhold::platform {

namespace {
constexpr auto kDataKey = "data";
// A UTF-8 byte order mark some editors put at the start; kept when the file is written back.
constexpr auto kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

Defaults::Defaults(QString filePath) : m_path(std::move(filePath)) { load(); }

QString Defaults::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/app.tavrenhold/defaults.json");
}

Defaults &Defaults::standard()
{
    // Built on first use from the standard path, then shared for the rest of the process.
    static Defaults store(standardPath());
    return store;
}

void Defaults::load()
{
    const BoundedFile content = readBoundedRegularFile(m_path, maxStoreFileBytes);
    if (!content) {
        switch (content.error()) {
        case FileRefusal::absent: return;
        // An oversized file is set aside so that later writes replace it.
        case FileRefusal::tooLarge: moveAside(); return;
        case FileRefusal::notRegular:
        case FileRefusal::unreadable:
            // Not ours to replace (a FIFO, a device, a folder, a file we may not read): leave it
            // as it is and keep the values in memory.
            m_writable = false;
            return;
        }
        return;
    }
    QByteArray bytes = content.value();
    if (bytes.startsWith(kByteOrderMark)) {
        m_byteOrderMark = true;
        bytes.remove(0, qsizetype(std::strlen(kByteOrderMark)));
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        m_values = doc.object();
        return;
    }
    // A mark found on a file that is being discarded is not carried into the new one.
    m_byteOrderMark = false;
    moveAside();
}

void Defaults::moveAside()
{
    // If the file cannot be set aside, writes are switched off, so content that could not be read
    // is never overwritten.
    if (auto aside = setAside(m_path, QDateTime::currentSecsSinceEpoch()))
        m_movedAside = std::move(*aside);
    else
        m_writable = false;
}

QJsonValue Defaults::object(const QString &key) const { return m_values.value(key); }

std::optional<QString> Defaults::string(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> Defaults::stringList(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    // A single non-string element makes the whole result absent, not a shorter list.
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

std::optional<bool> Defaults::boolValue(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (v.isBool())
        return v.toBool();
    // Only the numbers 0 and 1 count as booleans: 2 or 0.5 give none.
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d == 0.0)
            return false;
        if (d == 1.0)
            return true;
    }
    return std::nullopt;
}

bool Defaults::boolean(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0.0;
    // A string is read from its first significant character. " +0012" skips the space, the sign
    // and the zeros and reaches '1', giving true. "000" runs out of characters and gives false.
    // "Yes" and "true" give true.
    if (!v.isString())
        return false;
    const QString s = v.toString();
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        ++i;
    while (i < s.size() && s.at(i) == u'0')
        ++i;
    if (i >= s.size())
        return false;
    const QChar c = s.at(i);
    return c == u'y' || c == u'Y' || c == u't' || c == u'T' || (c >= u'1' && c <= u'9');
}

std::optional<double> Defaults::doubleValue(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    // Booleans read as 1 or 0; any non-finite number gives none.
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<QByteArray> Defaults::data(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue encoded = o.value(QLatin1String(kDataKey));
    // Only an object with exactly one key, "data", holding a string counts. Any base64 error gives
    // none rather than partly decoded bytes.
    if (o.size() != 1 || !encoded.isString())
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

void Defaults::set(const QString &key, const QJsonValue &value)
{
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    // The file already holds an unchanged value (unless the last write failed): no rewrite.
    if (m_lastWriteOk && m_values.contains(key) && m_values.value(key) == value)
        return;
    m_values.insert(key, value);
    write();
}

void Defaults::setData(const QString &key, const QByteArray &bytes)
{
    set(key, QJsonObject{{QLatin1String(kDataKey), QString::fromLatin1(bytes.toBase64())}});
}

void Defaults::remove(const QString &key)
{
    // Removing a key that is not there writes nothing, unless the last write failed; then the
    // write is retried.
    if (m_lastWriteOk && !m_values.contains(key))
        return;
    m_values.remove(key);
    write();
}

void Defaults::write()
{
    // The flag is cleared first, so any early return counts as a failed write. The next set of an
    // unchanged value, or remove of a missing key, then writes again.
    m_lastWriteOk = false;
    if (!m_writable)
        return;
    const QFileInfo info(m_path);
    // A folder that cannot be created leaves the write failed, and the values stay in memory.
    if (!QDir().mkpath(info.absolutePath()))
        return;
    // Compact: indentation would grow a deeply nested value many times over at every write.
    QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Compact);
    if (m_byteOrderMark)
        bytes.prepend(kByteOrderMark);
    m_lastWriteOk = bool(writeWholeFile(m_path, bytes, false));
}

} // namespace tavrenhold::platform
