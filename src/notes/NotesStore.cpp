#include "NotesStore.h"

#include "Logging.h"

#include "platform/SetAside.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>
#include <limits>

namespace tavrenhold {

namespace {
// Canonically equal texts count as equal. The same text, or one empty beside one that is not, is
// told at once, however long.
bool sameText(const QString &a, const QString &b)
{
    if (a.size() == b.size() && (a.constData() == b.constData() || a == b))
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Nothing but white space and line breaks; told at the first other character.
bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

QString qmlId(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

// Something is at the path, even a link to nothing.
bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
} // namespace

// ---- The rows

NotesList::NotesList(const NotesStore &store, QObject *parent) : QAbstractListModel(parent), m_store(store) {}

int NotesList::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_store.count(); }

QVariant NotesList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const NoteRecord &note = m_store.m_notes[std::size_t(index.row())];
    switch (role) {
    case IdRole: return qmlId(note.id);
    case TitleRole: return note.title;
    case BodyRole: return note.body;
    case DisplayTitleRole: return displayTitle(note);
    case PreviewRole: return preview(note);
    default: return {};
    }
}

QHash<int, QByteArray> NotesList::roleNames() const
{
    return {{IdRole, "id"},
            {TitleRole, "title"},
            {BodyRole, "body"},
            {DisplayTitleRole, "displayTitle"},
            {PreviewRole, "preview"}};
}

// ---- The store

NotesStore::NotesStore(QString filePath, Clock &clock, QObject *parent)
    : NotesStore(std::move(filePath), clock, Loading::atOnce, parent)
{
}

NotesStore::NotesStore(QString filePath, Clock &clock, Loading loading, QObject *parent)
    : QObject(parent), m_path(std::move(filePath)), m_clock(clock)
{
    connect(&m_writeWatcher, &QFutureWatcher<Written>::finished, this, &NotesStore::finishWrite);
    const qint64 asideSeconds = m_clock.wallNow().toSecsSinceEpoch();
    if (loading == Loading::atOnce) {
        take(read(m_path, asideSeconds));
        return;
    }
    m_loading = true;
    connect(&m_loadWatcher, &QFutureWatcher<Loaded>::finished, this, &NotesStore::finishLoading);
    m_load = QtConcurrent::run(&NotesStore::read, m_path, asideSeconds);
    m_loadWatcher.setFuture(m_load);
}

NotesStore::~NotesStore()
{
    m_persist.cancel();
    m_writeWatcher.disconnect(this);
    // What is still to be written is written now, after the read and the write under way: the file
    // then holds the latest notes. That includes notes whose last write failed.
    (void)writeForExit();
}

bool NotesStore::writeForExit()
{
    bool unwritten = m_pending || m_writeLoaded || m_queued.has_value() || m_failed;
    m_write.waitForFinished();
    if (m_writing && m_write.result() != Written::written)
        unwritten = true;
    if (!unwritten || m_path.isEmpty())
        return true;
    if (!m_loading)
        return m_writable && writeFile(m_path, m_notes) == Written::written;
    // The notes read go below those made meanwhile, less any deleted or cleared meanwhile, as
    // take() puts them; the store itself is left as it is.
    m_load.waitForFinished();
    const Loaded loaded = m_load.result();
    if (!loaded.writable)
        return false;
    std::vector<NoteRecord> notes = m_notes;
    if (!m_clearLoaded) {
        std::copy_if(loaded.notes.begin(), loaded.notes.end(), std::back_inserter(notes),
                     [this](const NoteRecord &note) { return !m_dropLoaded.contains(note.id); });
    }
    return writeFile(m_path, notes) == Written::written;
}

void NotesStore::flush()
{
    m_persist.cancel();
    // While the file is read this only marks the notes to be written once they are in.
    if (std::exchange(m_pending, false))
        write();
    if (m_loading && m_writeLoaded) {
        m_load.waitForFinished();
        finishLoading();
    }
    const auto waitForWrites = [this] {
        while (m_writing) {
            m_write.waitForFinished();
            finishWrite();
        }
    };
    waitForWrites();
    // Notes whose last write failed are tried once more now, not at the retry cancelled above (a
    // failure again arms it anew).
    if (m_failed && !m_loading) {
        m_persist.cancel();
        write();
        waitForWrites();
    }
}

QString NotesStore::defaultPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    const QString folder = data + QStringLiteral("/app.tavrenhold");
    // A folder that cannot be made only makes the writes fail.
    [[maybe_unused]] const bool made = QDir().mkpath(folder);
    return folder + QStringLiteral("/notes.json");
}

NotesStore::Loaded NotesStore::read(const QString &path, qint64 asideSeconds)
{
    Loaded loaded;
    if (path.isEmpty() || !occupied(path))
        return loaded;
    // Only a regular file of sensible size is read; anything else there is moved aside whole.
    const QFileInfo info(path);
    if (info.isFile() && info.size() <= maxFileBytes) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(maxFileBytes + 1);
            if (file.error() == QFileDevice::NoError && bytes.size() <= maxFileBytes) {
                if (auto decoded = decodeNotes(bytes)) {
                    loaded.notes = repairNotes(std::move(*decoded));
                    loaded.bytes = encodedLength(loaded.notes);
                    return loaded;
                }
            }
        }
    }
    if (auto aside = platform::setAside(path, asideSeconds)) {
        loaded.setAside = std::move(*aside);
        return loaded;
    }
    // Neither readable nor movable: leave it exactly as it is for the rest of the run.
    loaded.writable = false;
    return loaded;
}

void NotesStore::take(Loaded loaded)
{
    m_setAside = std::move(loaded.setAside);
    m_writable = loaded.writable;
    if (!m_setAside.isEmpty())
        qCDebug(lcNotes) << "the notes file could not be read; set aside";
    if (!m_writable)
        qCDebug(lcNotes) << "the notes file can be neither read nor set aside; it is not written this run";
    std::vector<NoteRecord> &read = loaded.notes;
    // Cleared or deleted while they were being read: gone as if they had been there.
    if (std::exchange(m_clearLoaded, false))
        read.clear();
    const QSet<QUuid> dropped = std::exchange(m_dropLoaded, {});
    std::erase_if(read, [&](const NoteRecord &note) {
        if (!dropped.contains(note.id))
            return false;
        loaded.bytes -= encodedLength(note) + 1;
        return true;
    });
    if (read.empty())
        return;
    // Notes made while the file was read are the newest: they stay on top.
    const int first = count();
    m_list.beginInsertRows({}, first, first + int(read.size()) - 1);
    m_bytes = m_notes.empty() ? loaded.bytes : m_bytes + loaded.bytes - 1;
    m_notes.insert(m_notes.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    m_list.endInsertRows();
    Q_EMIT notesChanged();
}

void NotesStore::finishLoading()
{
    if (!m_loading)
        return;
    m_loading = false;
    m_loadWatcher.disconnect(this);
    take(m_load.result());
    m_load = {};
    // What was done meanwhile is written now, once, with the notes read.
    if (std::exchange(m_writeLoaded, false))
        write();
    Q_EMIT loadedChanged();
}

QString NotesStore::notice() const
{
    if (m_notice.isEmpty() || m_saveNotice.isEmpty())
        return m_notice + m_saveNotice;
    return m_notice + QLatin1Char(' ') + m_saveNotice;
}

void NotesStore::setNotice(const QString &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void NotesStore::setSaveNotice(const QString &notice)
{
    if (notice == m_saveNotice)
        return;
    m_saveNotice = notice;
    Q_EMIT noticeChanged();
}

QString NotesStore::editingIDText() const { return m_editingID ? qmlId(*m_editingID) : QString(); }

void NotesStore::setEditingIDText(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    setEditingID(id.isEmpty() || uuid.isNull() ? std::nullopt : std::optional(uuid));
}

void NotesStore::setEditingID(std::optional<QUuid> id)
{
    if (id == m_editingID)
        return;
    m_editingID = id;
    m_sharesRest = false;
    Q_EMIT editingIDChanged();
}

void NotesStore::setDraftTitle(const QString &title)
{
    if (sameText(title, m_draftTitle))
        return;
    m_draftTitle = title;
    Q_EMIT draftTitleChanged();
}

void NotesStore::setDraft(const QString &draft)
{
    if (sameText(draft, m_draft))
        return;
    m_draft = draft;
    m_shown = shownLength(m_draft);
    // The note's own body, as opening it gives: the two share all of it.
    const auto it = std::find_if(m_notes.begin(), m_notes.end(), [&](const NoteRecord &n) { return n.id == m_editingID; });
    m_sharesRest = it != m_notes.end() && it->body.constData() == m_draft.constData() && it->body.size() == m_draft.size();
    m_noteShown = m_shown;
    Q_EMIT draftChanged();
}

qsizetype NotesStore::shownLength(const QString &body)
{
    if (body.size() <= editorLength)
        return body.size();
    // At the end of a line in the last quarter, else at the bound, a surrogate pair kept whole.
    const qsizetype lineEnd = QStringView(body).left(editorLength).lastIndexOf(QLatin1Char('\n'));
    if (lineEnd >= editorLength - editorLength / 4)
        return lineEnd;
    return body.at(editorLength - 1).isHighSurrogate() && body.at(editorLength).isLowSurrogate() ? editorLength - 1
                                                                                                 : editorLength;
}

QString NotesStore::shownDraft() const { return m_shown == m_draft.size() ? m_draft : m_draft.left(m_shown); }

void NotesStore::setShownDraft(const QString &shown)
{
    // Only the start the editor holds changes; the rest of the body stays as it was. What the editor
    // holds is decided when the draft is set, not while it is typed: the editor keeps all it has.
    if (sameText(shown, m_shown == m_draft.size() ? m_draft : m_draft.left(m_shown)))
        return;
    if (m_shown == m_draft.size()) {
        m_draft = shown;
    } else {
        // Built in memory an earlier draft of this note used, not in new memory at each keystroke.
        const QStringView rest = QStringView(m_draft).mid(m_shown);
        QString draft = std::exchange(m_spare, {});
        draft.resize(0);
        if (draft.capacity() < shown.size() + rest.size())
            draft.reserve(shown.size() + rest.size() + editorLength);
        draft.append(shown).append(rest);
        recycle(std::exchange(m_draft, std::move(draft)));
    }
    m_shown = shown.size();
    Q_EMIT draftChanged();
}

int NotesStore::insertIntoDraft(int from, int to, const QString &text)
{
    if (!m_editingID || from < 0 || to < from || to > m_shown)
        return -1;
    const auto it = std::find_if(m_notes.begin(), m_notes.end(), [&](const NoteRecord &n) { return n.id == *m_editingID; });
    if (it == m_notes.end())
        return -1;
    const bool editorHolds = m_shown - (to - from) + text.size() <= editorLength;
    const qsizetype cursor = placePaste(*it, false, from, to, text, encodedLength(text), false);
    return editorHolds ? -1 : int(std::min(cursor, m_shown));
}

namespace {
// What a surrogate pair formed across the seam of `a` and `b` saves of the bytes they take apart.
qint64 seam(QStringView a, QStringView b)
{
    return !a.isEmpty() && !b.isEmpty() && a.back().isHighSurrogate() && b.front().isLowSurrogate() ? 4 - 3 - 3 : 0;
}

qint64 seams(QStringView left, QStringView middle, QStringView right)
{
    return middle.isEmpty() ? seam(left, right) : seam(left, middle) + seam(middle, right);
}
} // namespace

qsizetype NotesStore::placePaste(NoteRecord &note, bool title, qsizetype from, qsizetype to, QStringView text, qint64 bytes,
                                 bool cut, QString joined)
{
    const bool open = m_editingID == note.id;
    if (open)
        commitDraft(false);
    const QString &held = title ? note.title : note.body;
    const QStringView left = QStringView(held).left(from);
    const QStringView old = QStringView(held).mid(from, to - from);
    const QStringView right = QStringView(held).mid(to);
    // Measured by its parts: what the paste takes, less what it replaces, and the time's digits.
    const double now = noteTime(m_clock.wallNow());
    const qint64 oldBytes = encodedLength(old) + seams(left, old, right);
    const qint64 timeGrowth =
        encodedLength(NoteRecord{note.id, {}, {}, now}) - encodedLength(NoteRecord{note.id, {}, {}, note.updatedAt});
    qint64 growth = bytes + seams(left, text, right) - oldBytes + timeGrowth;
    // What `text` may point into while `joined` is made anew.
    QString made;
    if (m_bytes + growth > maxFileBytes) {
        // Only the paste is cut: what the note held stays.
        const auto [keep, kept] = fittingText(text, std::max<qint64>(0, bytes - (m_bytes + growth - maxFileBytes)));
        text.truncate(keep);
        made = std::exchange(joined, QString());
        cut = true;
        growth = kept + seams(left, text, right) - oldBytes + timeGrowth;
    }
    if (cut) {
        qCDebug(lcNotes) << "what a paste added was cut where the notes are full";
        setNotice(QStringLiteral("Too long to keep: what was added was cut where the notes are full."));
    }
    const qsizetype cursor = from + text.size();
    if (text.isEmpty() && old.isEmpty())
        return cursor;
    if (joined.isNull()) {
        joined.reserve(left.size() + text.size() + right.size());
        joined.append(left).append(text).append(right);
    }
    m_bytes += growth;
    note.updatedAt = now;
    if (title) {
        note.title = std::move(joined);
        if (open) {
            m_draftTitle = note.title;
            Q_EMIT pasteForTitle(int(from), int(to), text.toString());
            Q_EMIT draftTitleChanged();
        }
    } else {
        note.body = std::move(joined);
        if (open) {
            // The editor takes a paste it can hold itself; a larger one is given the draft's start again.
            const bool editorHolds = m_shown - (to - from) + text.size() <= editorLength;
            m_spare = QString();
            m_draft = note.body;
            m_shown = editorHolds ? m_shown - (to - from) + text.size() : shownLength(m_draft);
            m_sharesRest = true;
            m_noteShown = m_shown;
            if (editorHolds) {
                Q_EMIT pasteForEditor(int(from), int(to), text.toString());
                Q_EMIT draftChanged();
            } else {
                qCDebug(lcNotes) << "a paste of" << text.size() << "characters goes into the draft, not the editor";
                Q_EMIT draftChanged();
                Q_EMIT draftCursorAsked(int(std::min(cursor, m_shown)));
            }
        }
    }
    const QModelIndex row = m_list.index(int(&note - m_notes.data()));
    Q_EMIT m_list.dataChanged(row, row);
    Q_EMIT notesChanged();
    // Into the open editor it is written like typing; into a closed note at once.
    persist(!open);
    return cursor;
}

void NotesStore::recycle(QString text)
{
    if (text.isDetached() && text.capacity() > std::max<qsizetype>(m_spare.capacity(), editorLength))
        m_spare = std::move(text);
}

void NotesStore::closeEditor()
{
    m_spare = QString();
    setEditingID(std::nullopt);
    setDraftTitle(QString());
    setDraft(QString());
    setNotice(QString());
}

void NotesStore::open(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    const auto it = std::find_if(m_notes.begin(), m_notes.end(), [&](const NoteRecord &n) { return n.id == uuid; });
    if (uuid.isNull() || it == m_notes.end())
        return;
    const NoteRecord note = *it;
    setEditingID(note.id);
    setDraftTitle(note.title);
    setDraft(note.body);
}

void NotesStore::create()
{
    const NoteRecord note{QUuid::createUuid(), QString(), QString(), noteTime(m_clock.wallNow())};
    const qint64 bytes = m_bytes + encodedLength(note) + (m_notes.empty() ? 0 : 1);
    if (bytes > maxFileBytes) {
        setNotice(QStringLiteral("No room for another note: the notes are full."));
        return;
    }
    setNotice(QString());
    m_bytes = bytes;
    m_list.beginInsertRows({}, 0, 0);
    m_notes.insert(m_notes.begin(), note);
    m_list.endInsertRows();
    Q_EMIT notesChanged();
    setEditingID(note.id);
    setDraftTitle(QString());
    setDraft(QString());
    persist(true);
}

namespace {
// Cuts the new text of `after` (what it does not share with `before`) from its end until the whole
// takes at most `budget` bytes, or to nothing when the shared text alone takes more. The range cut
// away, empty when nothing was.
std::pair<qsizetype, qsizetype> cutNewText(QStringView before, QString &after, qint64 budget)
{
    const auto [head, tail] = sharedEnds(before, after);
    const qsizetype end = after.size() - tail;
    const QStringView added = QStringView(after).mid(head, end - head);
    const qint64 kept = encodedLength(QStringView(after).left(head)) + encodedLength(QStringView(after).mid(end));
    if (kept + encodedLength(added) <= budget)
        return {end, end};
    const qsizetype from = head + fittingLength(added, std::max<qint64>(0, budget - kept));
    after.remove(from, end - from);
    return {from, end};
}
} // namespace

void NotesStore::fitDraft(const NoteRecord &note, double now)
{
    // What the file takes without the note's texts, and so what is left for them.
    // A note may always keep what it holds: only text it did not hold is cut.
    const NoteRecord bare{note.id, QString(), QString(), now};
    const qint64 left = std::max(maxFileBytes - (m_bytes - encodedLength(note)) - encodedLength(bare),
                                 encodedLength(note.title) + encodedLength(note.body));
    const qint64 titleBytes = encodedLength(m_draftTitle);
    if (titleBytes + encodedLength(m_draft) <= left)
        return;
    // The body's new text first, with the title as typed; then the title's, in what the body left.
    const auto [from, to] = cutNewText(note.body, m_draft, left - titleBytes);
    if (from < to) {
        if (m_shown > from)
            m_shown = m_shown >= to ? m_shown - (to - from) : from;
        Q_EMIT draftChanged();
    }
    const auto [titleFrom, titleTo] = cutNewText(note.title, m_draftTitle, left - encodedLength(m_draft));
    if (titleFrom < titleTo)
        Q_EMIT draftTitleChanged();
    qCDebug(lcNotes) << "what a draft added was cut where the notes are full";
    setNotice(QStringLiteral("Too long to keep: what was added was cut where the notes are full."));
}

void NotesStore::commitDraft(bool flush)
{
    if (!m_editingID)
        return;
    const auto it = std::find_if(m_notes.begin(), m_notes.end(), [&](const NoteRecord &n) { return n.id == *m_editingID; });
    if (it == m_notes.end())
        return;
    // While the draft and the note share what follows the editor's start, only the starts are
    // compared and measured: a keystroke in a long note costs what the editor holds, not the note.
    const QString before = m_sharesRest ? it->body.left(m_noteShown) : it->body;
    const QString after = m_sharesRest ? m_draft.left(m_shown) : m_draft;
    // Only a real change moves the note's time, so opening and closing a note keeps its place at
    // the next start.
    if (!sameText(it->title, m_draftTitle) || !sameText(before, after)) {
        const double now = noteTime(m_clock.wallNow());
        const qint64 growth = encodedLength(NoteRecord{it->id, {}, {}, now})
                              - encodedLength(NoteRecord{it->id, {}, {}, it->updatedAt}) + encodedLength(m_draftTitle)
                              - encodedLength(it->title) + encodedLength(after) - encodedLength(before);
        if (m_bytes + growth <= maxFileBytes) {
            m_bytes += growth;
        } else {
            fitDraft(*it, now);
            m_bytes += encodedLength(NoteRecord{it->id, m_draftTitle, m_draft, now}) - encodedLength(*it);
        }
        it->title = m_draftTitle;
        recycle(std::exchange(it->body, m_draft));
        it->updatedAt = now;
        m_sharesRest = true;
        m_noteShown = m_shown;
        const QModelIndex row = m_list.index(int(it - m_notes.begin()));
        Q_EMIT m_list.dataChanged(row, row);
        Q_EMIT notesChanged();
    } else if (!flush || !(m_pending || m_failed)) {
        // Nothing changed and nothing is waiting to be written: the file already holds the note.
        return;
    }
    persist(flush);
}

void NotesStore::save()
{
    commitDraft(true);
    if (m_editingID && isBlank(m_draftTitle) && isBlank(m_draft)) {
        removeId(*m_editingID);
        persist(true);
    }
    closeEditor();
}

void NotesStore::removeId(const QUuid &id)
{
    if (m_loading)
        m_dropLoaded.insert(id);
    for (int row = count() - 1; row >= 0; --row) {
        if (m_notes[std::size_t(row)].id != id)
            continue;
        m_bytes -= encodedLength(m_notes[std::size_t(row)]) + (m_notes.size() > 1 ? 1 : 0);
        m_list.beginRemoveRows({}, row, row);
        m_notes.erase(m_notes.begin() + row);
        m_list.endRemoveRows();
    }
    Q_EMIT notesChanged();
}

void NotesStore::deleteNote(const NoteRecord &note)
{
    // The note may be one of the list's own, gone after the removal.
    const QUuid id = note.id;
    removeId(id);
    setNotice(QString());
    if (m_editingID == id)
        closeEditor();
    persist(true);
}

void NotesStore::deleteNote(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    if (uuid.isNull())
        return;
    deleteNote(NoteRecord{uuid, {}, {}, 0});
}

void NotesStore::clearAll()
{
    closeEditor();
    m_clearLoaded = m_loading;
    m_dropLoaded.clear();
    m_list.beginResetModel();
    m_notes.clear();
    m_bytes = 2;
    m_list.endResetModel();
    Q_EMIT notesChanged();
    persist(true);
}

void NotesStore::persist(bool now)
{
    const CancelToken token = m_persist.renew();
    // The wait between failed writes grows only while nothing changes.
    m_retry = retryFirst;
    if (now) {
        m_pending = false;
        write();
        return;
    }
    m_pending = true;
    writeAfter(QPointer(this), m_clock, debounce, token);
}

QCoro::Task<> NotesStore::writeAfter(QPointer<NotesStore> self, Clock &clock, Millis delay, CancelToken token)
{
    co_await clock.sleepFor(delay, token);
    if (token.isCancelled() || !self)
        co_return;
    self->m_pending = false;
    self->write();
}

void NotesStore::retryLater()
{
    qCDebug(lcNotes) << "write tried again in" << m_retry.count() << "ms";
    writeAfter(QPointer(this), m_clock, m_retry, m_persist.renew());
    m_retry = std::min(m_retry * 2, retryLongest);
}

void NotesStore::write()
{
    if (!writesFile())
        return;
    // Nothing is written over notes not yet read.
    if (m_loading) {
        m_writeLoaded = true;
        return;
    }
    // After the write under way, in order; only the latest notes are kept for it.
    if (m_writing) {
        m_queued = m_notes;
        return;
    }
    if (m_bytes > workerWriteBytes) {
        startWrite(m_notes);
        return;
    }
    wrote(writeFile(m_path, m_notes));
}

void NotesStore::startWrite(std::vector<NoteRecord> notes)
{
    m_writing = true;
    m_write = QtConcurrent::run(&NotesStore::writeFile, m_path, std::move(notes));
    m_writeWatcher.setFuture(m_write);
}

void NotesStore::finishWrite()
{
    if (!m_writing)
        return;
    m_writing = false;
    wrote(m_write.result());
    m_write = {};
    if (m_queued) {
        std::vector<NoteRecord> next = std::move(*m_queued);
        m_queued.reset();
        startWrite(std::move(next));
    }
}

void NotesStore::wrote(Written written)
{
    switch (written) {
    case Written::written:
        m_failed = false;
        m_retry = retryFirst;
        setSaveNotice(QString());
        return;
    case Written::tooLarge:
        // Times read in a long form (1e300 is written with all its digits) can still take a file
        // read within the bound past it: the file read stays, rather than one the next start would
        // set aside. Trying again would fail the same way; a change tries again.
        m_failed = false;
        qCDebug(lcNotes) << "write refused: the file would be too large to read back";
        setSaveNotice(QString());
        setNotice(QStringLiteral("Not saved: the notes would be too large to read back."));
        return;
    case Written::diskFull:
        setSaveNotice(QStringLiteral("Notes could not be saved: the disk is full. They will be saved when there is room."));
        break;
    case Written::failed:
        setSaveNotice(QStringLiteral("Notes could not be saved: their file cannot be written. Trying again."));
        break;
    }
    m_failed = true;
    qCDebug(lcNotes) << "write failed:" << (written == Written::diskFull ? "the disk is full" : "the file cannot be written");
    // A change waiting for its debounce or for the write under way writes the latest notes anyway.
    if (!m_pending && !m_queued)
        retryLater();
}

NotesStore::Written NotesStore::writeFile(const QString &path, const std::vector<NoteRecord> &notes)
{
    auto bytes = encodeNotes(notes);
    // Escaped slashes could take a file read with plain ones past what a load reads.
    if (bytes && bytes->size() > maxFileBytes)
        bytes = encodeNotes(notes, Slash::plain);
    if (!bytes)
        return Written::failed;
    if (bytes->size() > maxFileBytes)
        return Written::tooLarge;
    // Notes are as private as the clipboard history: the owner's alone, also when an earlier file
    // was readable by others.
    const Status<platform::WriteFailure> written = platform::writeWholeFile(path, *bytes, true);
    if (written)
        return Written::written;
    return written.error() == platform::WriteFailure::diskFull ? Written::diskFull : Written::failed;
}

} // namespace tavrenhold
