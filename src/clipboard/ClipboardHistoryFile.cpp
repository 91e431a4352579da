/*
 * Reads and writes a clipboard history as one JSON array file, with a folder of image files beside
 * it. Rows are encoded by hand, byte for byte like QJsonDocument, so a long text is not copied and
 * a row's size can be predicted before writing. Decoding goes through QJsonDocument and rejects
 * the whole file on any bad row. ClipboardHistoryStore::read builds a Loaded value (items, image
 * file names, set-aside paths, writability) and take() moves it into the store. persist() calls
 * write() and hands its result to apply(), and write() also deletes whatever in the images folder
 * no kept row names. A history that fails to read is set aside, and if that fails the store stops
 * writing.
 */
#include "ClipboardHistoryFile.h"

#include "platform/BoundedFile.h"
#include "platform/SetAside.h"
#include "platform/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <set>

namespace tavrenhold {

namespace {
// Owner-only read, write and search (0700), applied to the folders this code creates.
constexpr QFileDevice::Permissions folderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// One JSON value as compact text (strings escaped, doubles in their shortest exact form).
QByteArray json(const QJsonValue &value)
{
    // QJsonDocument only serialises arrays and objects, so the value is wrapped in a one-element
    // array; compact output is "[v]", and mid(1, size - 2) drops the brackets, e.g. true gives
    // "[true]" and then "true".
    QByteArray out = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return out.mid(1, out.size() - 2);
}

// An optional string key: absent and null read as nothing; anything else fails the row.
bool optionalString(const QJsonObject &object, const char *key, std::optional<QString> &out)
{
    // A missing key reads as Undefined, so absent and explicit null both leave out unchanged.
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// The whole file, when it is a regular file no larger than `limit`: opened without blocking and read
// only as far as the file goes (never a buffer of the whole bound for a small file).
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit)
{
    // Whatever the reason the bounded read fails, the caller sees only no value.
    platform::BoundedFile content = platform::readBoundedRegularFile(path, limit);
    if (!content.ok())
        return std::nullopt;
    return std::move(content).value();
}

bool writeFile(const QString &path, const QByteArray &bytes) { return bool(platform::writeWholeFile(path, bytes, true)); }

// decodeHistory requires an id of exactly 8-4-4-4-12 hex digits with no braces, the form
// encodeHistory writes with WithoutBraces and toUpper.
const QRegularExpression
    uuidPattern(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
} // namespace

namespace {
// The bytes the character at `i` takes inside a JSON string, and in `step` how many UTF-16 units
// it spans.
qsizetype characterBytes(QStringView text, qsizetype i, qsizetype &step)
{
    step = 1;
    const char16_t c = text[i].unicode();
    // The seven characters with a short escape take a backslash and a letter, so 2 bytes.
    if (c == u'"' || c == u'\\' || c == u'\b' || c == u'\f' || c == u'\n' || c == u'\r' || c == u'\t')
        return 2;
    if (c < 0x20)
        return 6; // \u00XX
    // Otherwise the count is the UTF-8 length: 1 below U+0080, 2 below U+0800 (é, U+00E9, is 2), 4
    // for a full surrogate pair, and 3 for the rest of the BMP (€, U+20AC, is 3).
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    // The pair test needs i + 1 in range; a high surrogate at the very end falls through as a lone
    // half.
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        step = 2;
        return 4;
    }
    if (QChar::isSurrogate(c))
        return 6; // a lone half is escaped
    return 3;
}
} // namespace

qsizetype jsonStringBytes(QStringView text)
{
    // Starts at 2 for the surrounding quotes; the three characters a, quote, b give 2 + 1 + 2 + 1
    // = 6 bytes.
    qsizetype bytes = 2;
    qsizetype step = 1;
    for (qsizetype i = 0; i < text.size(); i += step)
        bytes += characterBytes(text, i, step);
    return bytes;
}

// Returns the longest prefix whose JSON string, quotes included, fits in limit bytes, cutting
// before the character that overflowed, so a surrogate pair is never split. With limit 4, "abc"
// counts 3 at a, 4 at b and 5 at c, giving "ab"; a text that fits comes back whole.
QString cutToJsonBytes(const QString &text, qsizetype limit)
{
    qsizetype bytes = 2;
    qsizetype step = 1;
    for (qsizetype i = 0; i < text.size(); i += step) {
        bytes += characterBytes(text, i, step);
        if (bytes > limit)
            return text.first(i);
    }
    return text;
}

namespace {
// `text` as a JSON string, byte for byte as QJsonDocument writes it, appended to `out` in place
// (a long text is neither copied into a JSON value nor escaped twice).
void appendJsonString(QByteArray &out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    // Only texts over 4096 units pay the extra sizing pass, so the buffer grows once for them.
    if (text.size() > 4096)
        out.reserve(out.size() + jsonStringBytes(text));
    out += '"';
    qsizetype step = 1;
    for (qsizetype i = 0; i < text.size(); i += step) {
        const qsizetype bytes = characterBytes(text, i, step);
        const char16_t c = text[i].unicode();
        if (bytes == 6) {
            const char escape[] = {'\\', 'u', hex[(c >> 12) & 0xf], hex[(c >> 8) & 0xf], hex[(c >> 4) & 0xf], hex[c & 0xf]};
            out.append(escape, 6);
        } else if (bytes == 2 && c < 0x80) {
            // Tab is the only short-escape character left once the others are tested.
            const char letter = c == u'"'    ? '"'
                                : c == u'\\' ? '\\'
                                : c == u'\b' ? 'b'
                                : c == u'\f' ? 'f'
                                : c == u'\n' ? 'n'
                                : c == u'\r' ? 'r'
                                             : 't';
            const char escape[] = {'\\', letter};
            out.append(escape, 2);
        } else if (bytes == 1) {
            out += char(c);
        } else if (bytes == 2) {
            // For example U+00E9 gives 0xC3 0xA9.
            const char utf8[] = {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
            out.append(utf8, 2);
        } else if (bytes == 3) {
            const char utf8[] = {char(0xe0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3f)), char(0x80 | (c & 0x3f))};
            out.append(utf8, 3);
        } else {
            // Only a valid pair reaches here, so text[i + 1] exists; the pair becomes one code
            // point written as four bytes, e.g. U+1F600 gives F0 9F 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            const char utf8[] = {char(0xf0 | (u >> 18)), char(0x80 | ((u >> 12) & 0x3f)), char(0x80 | ((u >> 6) & 0x3f)),
                                 char(0x80 | (u & 0x3f))};
            out.append(utf8, 4);
        }
    }
    out += '"';
}
} // namespace

qsizetype storedRowBytes(const ClipboardItem &item)
{
    // The time as 0 plus room for the widest double, since a copy back changes it.
    constexpr qsizetype widestTime = 24;
    // The text is left out of the encoded row so a long text is not escaped just to be measured;
    // jsonStringBytes counts it instead.
    StoredRow row{item.id, item.kind, std::nullopt, std::nullopt, item.sourceApp, item.pinned, 0};
    if (item.kind == ClipboardItem::Kind::image)
        row.imagePath = imageFileName(item.id);
    // The key ,"text": adds 8 bytes to the string's own size.
    const qsizetype text = item.text ? QByteArrayLiteral(",\"text\":").size() + jsonStringBytes(*item.text) : 0;
    // The row alone as an array, less its brackets, plus the comma that joins it to the others.
    return encodeHistory({row}).size() - 2 + 1 + text + widestTime;
}

// The same id always gives the same file name, in the uppercase, brace-free form encodeHistory
// writes.
QString imageFileName(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tiff"); }

// Rejecting slashes, NUL, "." and ".." keeps a stored imagePath to one entry directly inside the
// images folder.
bool isBareName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

// Fields always come in the same order; text, imagePath and sourceApp are left out when absent,
// which decodeHistory reads back as nothing. No rows give "[]".
QByteArray encodeHistory(const std::vector<StoredRow> &rows)
{
    QByteArray out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const StoredRow &row = rows[i];
        if (i)
            out += ',';
        out += "{\"id\":";
        appendJsonString(out, row.id.toString(QUuid::WithoutBraces).toUpper());
        out += ",\"kind\":";
        appendJsonString(out, rawValue(row.kind));
        if (row.text) {
            out += ",\"text\":";
            appendJsonString(out, *row.text);
        }
        if (row.imagePath) {
            out += ",\"imagePath\":";
            appendJsonString(out, *row.imagePath);
        }
        if (row.sourceApp) {
            out += ",\"sourceApp\":";
            appendJsonString(out, *row.sourceApp);
        }
        // The bool and the double go through json() so they read exactly as QJsonDocument writes
        // them.
        out += ",\"pinned\":" + json(row.pinned);
        out += ",\"copiedAt\":" + json(row.copiedAt);
        out += '}';
    }
    out += ']';
    return out;
}

// All or nothing: a row that is not an object, lacks a well-formed id or a known kind, has a
// non-string optional field, or lacks a bool pinned or a numeric copiedAt rejects the whole file,
// and read() then sets it aside.
std::optional<std::vector<StoredRow>> decodeHistory(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A parse error fails, and so does valid JSON whose top level is not an array.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    std::vector<StoredRow> rows;
    for (const QJsonValue &value : doc.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        StoredRow row;
        const QJsonValue id = object.value(QLatin1String("id"));
        if (!id.isString() || !uuidPattern.match(id.toString()).hasMatch())
            return std::nullopt;
        row.id = QUuid::fromString(id.toString());
        const QJsonValue kind = object.value(QLatin1String("kind"));
        const auto parsedKind = kind.isString() ? clipboardKindFromRaw(kind.toString()) : std::nullopt;
        if (!parsedKind)
            return std::nullopt;
        row.kind = *parsedKind;
        if (!optionalString(object, "text", row.text) || !optionalString(object, "imagePath", row.imagePath)
            || !optionalString(object, "sourceApp", row.sourceApp))
            return std::nullopt;
        const QJsonValue pinned = object.value(QLatin1String("pinned"));
        if (!pinned.isBool())
            return std::nullopt;
        row.pinned = pinned.toBool();
        const QJsonValue copiedAt = object.value(QLatin1String("copiedAt"));
        if (!copiedAt.isDouble())
            return std::nullopt;
        row.copiedAt = copiedAt.toDouble();
        rows.push_back(std::move(row));
    }
    return rows;
}

// An empty folder gives a store that never writes; a missing folder is created, and only when this
// call made it are its permissions set.
ClipboardHistoryStore::ClipboardHistoryStore(QString folder) : m_folder(std::move(folder))
{
    if (m_folder.isEmpty()) {
        m_writable = false;
        return;
    }
    if (!QFileInfo::exists(m_folder) && QDir().mkpath(m_folder))
        QFile::setPermissions(m_folder, folderMode);
}

QString ClipboardHistoryStore::historyPath() const { return m_folder + QStringLiteral("/clipboard-history.json"); }

QString ClipboardHistoryStore::imagesPath() const { return m_folder + QStringLiteral("/clipboard-images"); }

std::vector<ClipboardItem> ClipboardHistoryStore::load(Images images) { return take(read(m_folder, images)); }

// Writability can only go from true to false here. Set-aside paths replace the stored ones only
// when this load set something aside, so a later clean load does not forget an earlier one.
std::vector<ClipboardItem> ClipboardHistoryStore::take(Loaded loaded)
{
    m_imageFiles = std::move(loaded.imageFiles);
    m_writable = m_writable && loaded.writable;
    if (!loaded.historyAside.isEmpty())
        m_historyAside = std::move(loaded.historyAside);
    if (!loaded.imagesAside.isEmpty())
        m_imagesAside = std::move(loaded.imagesAside);
    return std::move(loaded.items);
}

// Returns an empty Loaded when the folder is empty or no history file exists; a dangling link
// still counts as present and is set aside after its read fails.
ClipboardHistoryStore::Loaded ClipboardHistoryStore::read(const QString &folder, Images images)
{
    Loaded loaded;
    if (folder.isEmpty())
        return loaded;
    const QString historyPath = folder + QStringLiteral("/clipboard-history.json");
    const QString imagesPath = folder + QStringLiteral("/clipboard-images");
    const QFileInfo info(historyPath);
    if (!info.exists() && !info.isSymLink())
        return loaded;
    const auto bytes = readRegularFile(historyPath, maxFileBytes);
    // A file that cannot be read and one that does not decode are handled alike.
    const auto rows = bytes ? decodeHistory(*bytes) : std::nullopt;
    if (!rows) {
        setAside(folder, loaded);
        return loaded;
    }
    for (const StoredRow &row : *rows) {
        std::optional<QByteArray> data;
        bool hasFile = false;
        // An imagePath that is not a bare name is ignored, as if the row had none.
        if (row.imagePath && isBareName(*row.imagePath)) {
            const QString path = imagesPath + QLatin1Char('/') + *row.imagePath;
            // With Images::read the bytes come with the item; otherwise only imageFiles records
            // the file, and imageBytes reads it later.
            if (images == Images::read) {
                data = readRegularFile(path, maxFileBytes);
                hasFile = data.has_value();
            } else {
                // Judged without reading: a regular file (after links) within the bound.
                const QFileInfo file(path);
                hasFile = file.isFile() && file.size() <= maxFileBytes;
            }
        }
        // An image row with no usable file is dropped; any other row is kept even then.
        if (row.kind == ClipboardItem::Kind::image && !hasFile)
            continue;
        // Only rows whose file passed the check enter imageFiles, so write() keeps or renames just
        // those files and sweeps the rest.
        if (hasFile)
            loaded.imageFiles[row.id] = *row.imagePath;
        loaded.items.push_back(ClipboardItem{row.id, row.kind, row.text, data, row.sourceApp, row.pinned, row.copiedAt});
    }
    return loaded;
}

QString ClipboardHistoryStore::imageFilePath(const QUuid &id) const
{
    const auto it = m_imageFiles.find(id);
    return it == m_imageFiles.end() ? QString() : imagesPath() + QLatin1Char('/') + it->second;
}

std::optional<QByteArray> ClipboardHistoryStore::imageBytes(const QUuid &id) const
{
    const QString path = imageFilePath(id);
    if (path.isEmpty())
        return std::nullopt;
    return readRegularFile(path, maxFileBytes);
}

// Both setAside calls get the same seconds value. If the history cannot be moved aside, the store
// stops writing.
void ClipboardHistoryStore::setAside(const QString &folder, Loaded &loaded)
{
    const QString historyPath = folder + QStringLiteral("/clipboard-history.json");
    const QString imagesPath = folder + QStringLiteral("/clipboard-images");
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    auto aside = platform::setAside(historyPath, seconds);
    if (!aside) {
        loaded.writable = false;
        return;
    }
    loaded.historyAside = std::move(*aside);
    const QFileInfo images(imagesPath);
    if (!images.exists() && !images.isSymLink())
        return;
    if (auto imagesAside = platform::setAside(imagesPath, seconds))
        loaded.imagesAside = std::move(*imagesAside);
    else
        loaded.writable = false; // the images the old file names would be swept
}

// A store that may not write reports success. The result of write() is applied even when
// incomplete, so images that were written are recorded when the history file failed.
bool ClipboardHistoryStore::persist(const std::vector<ClipboardItem> &items)
{
    if (!m_writable)
        return true;
    Written written = write(m_folder, items, m_imageFiles);
    const bool complete = written.complete;
    apply(std::move(written));
    return complete;
}

// Writes the images, then the history file, then removes every entry in the images folder that no
// kept row names, directories included.
ClipboardHistoryStore::Written ClipboardHistoryStore::write(const QString &folder, const std::vector<ClipboardItem> &items,
                                                            const std::map<QUuid, QString> &imageFiles)
{
    Written written;
    const QString images = folder + QStringLiteral("/clipboard-images");
    if (!QFileInfo(images).isDir() && QDir().mkpath(images))
        QFile::setPermissions(images, folderMode);
    std::set<QString> keep;
    std::vector<StoredRow> rows;
    rows.reserve(items.size());
    for (const ClipboardItem &item : items) {
        StoredRow row{item.id, item.kind, item.text, std::nullopt, item.sourceApp, item.pinned, item.copiedAt};
        if (item.kind == ClipboardItem::Kind::image) {
            const QString name = imageFileName(item.id);
            const auto known = imageFiles.find(item.id);
            if (known != imageFiles.end()) {
                // Written once: a file under another name (from an older history) is renamed.
                if (known->second == name
                    || QFile::rename(images + QLatin1Char('/') + known->second, images + QLatin1Char('/') + name))
                    written.imageFiles[item.id] = name;
                else
                    written.imageFiles[item.id] = known->second;
            } else if (item.imageData) {
                // The row names the file either way; only a file that is there counts as written.
                if (writeFile(images + QLatin1Char('/') + name, *item.imageData))
                    written.imageFiles[item.id] = name;
                else
                    written.complete = false;
                // The name is kept even when the write failed, so the sweep leaves whatever stands
                // under it.
                keep.insert(name);
                row.imagePath = name;
            }
            if (const auto file = written.imageFiles.find(item.id); file != written.imageFiles.end()) {
                keep.insert(file->second);
                row.imagePath = file->second;
            }
        }
        rows.push_back(std::move(row));
    }
    if (!writeFile(folder + QStringLiteral("/clipboard-history.json"), encodeHistory(rows)))
        written.complete = false;
    // When the images folder could not be made there is nothing to sweep.
    QDir dir(images);
    if (!dir.exists())
        return written;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (keep.contains(entry.fileName()))
            continue;
        // A real directory goes with its contents; a link is removed as a link, leaving its target
        // alone.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
    return written;
}

} // namespace tavrenhold
