/*
 * Keeps a shelf of dropped files in one cache folder, each stored as "<UUID>-<name>" and shown by
 * its name. Drops become copy jobs queued in m_jobs; one job at a time runs copyAll on a worker
 * thread, which copies sources under hidden ".partial-" names, and finishJob then renames each
 * copy into place on the GUI thread through park, replaces any item of the same name and gathers
 * notices. Construction runs load, which trashes leftovers, unadopted staging folders, expired
 * entries and older duplicates before listing the folder into items. While items exist, a sweep
 * coroutine calls purgeExpired each period. Drag-outs are copied in the background into a sibling
 * DragOut folder, one UUID-named folder per drag, and m_stopCopies is the flag every worker
 * watches.
 */
#include "DropPane.h"
#include "ShelfFiles.h"
#include "drop/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <QCoro/QCoroTask>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <sys/stat.h>

namespace tavrenhold {

namespace {

// The length of a UUID written with hyphens and no braces: 32 hex digits and 4 hyphens.
constexpr int uuidLength = 36;

// Upper-case, without braces: the 36-character form that isUuidText and displayName accept as a
// stored name's prefix.
QString newUuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The folder's visible entries; hidden names (staging in progress, partial copies) are skipped.
std::optional<QStringList> listEntries(const QString &folder)
{
    // std::nullopt tells a missing folder apart from an empty one; without QDir::Hidden, dot-names
    // are left out.
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    return dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Exactly 36 units that QUuid parses; the nil UUID parses to a null QUuid like a failure does, so
// it is accepted by comparison instead.
bool isUuidText(QStringView text)
{
    if (text.size() != uuidLength)
        return false;
    const QUuid parsed = QUuid::fromString(text);
    return !parsed.isNull() || text == QLatin1String("00000000-0000-0000-0000-000000000000");
}

// Far earlier than any real modification time, so an entry with no time sorts first and always
// falls before an expiry cutoff.
QDateTime distantPast() { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-2000); }

const QLatin1String stagingPrefix("staging-");
const QLatin1String partialPrefix(".partial-");

// A folder the drop well made for a promised file: "staging-" and a UUID, nothing else. A parked
// entry's name starts with a UUID, so it is never one, whatever the dropped file was called.
bool isStagingFolder(const QString &folder, const QString &name)
{
    // The name is checked before the file system is asked, so most entries cost no stat call.
    if (!name.startsWith(stagingPrefix) || !isUuidText(QStringView(name).mid(stagingPrefix.size())))
        return false;
    const auto facts = shelf::facts(folder + QLatin1Char('/') + name);
    return facts && facts->isDirectory;
}

// Entries with names no listing shows that an earlier run left: partial copies and trash.
QStringList leftovers(const QString &folder)
{
    // Both prefixes are hidden names, so QDir::Hidden is needed for them to be listed at all.
    return QDir(folder).entryList({partialPrefix + QLatin1Char('*'), QLatin1String(ShelfTrash::prefix) + QLatin1Char('*')},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString quoted(const QString &name) { return QStringLiteral("\u201c") + name + QStringLiteral("\u201d"); }

} // namespace

// The DragOut folder sits beside the shelf folder; cleanPath folds the "/.." so the path compares
// equal in discardDragOut.
DropPane::DropPane(const QString &directory, Clock &clock, QObject *parent)
    : NotchPane(parent), m_directory(QDir::cleanPath(directory)),
      m_dragOut(QDir::cleanPath(directory + QStringLiteral("/../DragOut"))), m_clock(clock)
{
    (void)QDir().mkpath(m_directory);
    // load comes first so rescheduleSweep sees the items that survived it and starts no sweep for
    // an empty shelf.
    load();
    rescheduleSweep();
}

// Workers capture their own copy of m_stopCopies, so the flag outlives the pane and each running
// copy sees the stop.
DropPane::~DropPane() { m_stopCopies->store(true); }

QString DropPane::standardDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/app.tavrenhold/DropShelf");
}

// Example: "<36-char UUID>-photo.jpg" gives "photo.jpg". The loop walks up to 37 graphemes,
// leaving lastStart and end around the 37th; if the name has fewer, they frame its last grapheme
// and the checks below fail. A "-" joined with a combining mark is one grapheme that is not a
// plain "-", so such a name is shown whole.
QString DropPane::displayName(const QString &storedName)
{
    // Counts user-perceived characters: the 37th must be a plain "-" and the 36 before it a UUID.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, storedName);
    qsizetype lastStart = 0;
    qsizetype end = 0;
    for (int taken = 0; taken < uuidLength + 1; ++taken) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        lastStart = end;
        end = next;
    }
    if (QStringView(storedName).mid(lastStart, end - lastStart) != QLatin1String("-"))
        return storedName;
    if (!isUuidText(QStringView(storedName).left(lastStart)))
        return storedName;
    return storedName.mid(end);
}

IdleSignal DropPane::idle() const
{
    // An empty shelf shows no idle badge; otherwise the badge carries the item count and the pulse
    // bumped after each ordinary drop.
    if (m_items.count() == 0)
        return IdleSignal::inactive;
    IdleSignal signal;
    signal.isLive = true;
    signal.priority = 40;
    signal.identity = IdleBadge{symbol(), QString::number(m_items.count())};
    signal.pulse = m_pulse;
    return signal;
}

QUrl DropPane::content() const { return QUrl(QStringLiteral("qrc:/Tavrenhold/Drop/qml/DropPaneView.qml")); }

void DropPane::setItems(std::vector<ShelfItem> items)
{
    // idleChanged fires only when the count changes, since only the count reaches the badge.
    const int before = m_items.count();
    m_items.assign(std::move(items));
    if (m_items.count() != before)
        Q_EMIT idleChanged();
}

const ShelfItem *DropPane::find(const QString &itemId) const
{
    const QUuid id = QUuid::fromString(itemId);
    const auto &all = m_items.items();
    const auto it = std::find_if(all.begin(), all.end(), [&](const ShelfItem &i) { return i.id == id; });
    // The pointer points into m_items and must not be used after the next setItems.
    return it == all.end() ? nullptr : &*it;
}

void DropPane::load()
{
    // Partial copies and trash of an earlier run that ended mid-way, deleted in the background.
    for (const QString &folder : {m_directory, m_dragOut}) {
        for (const QString &name : leftovers(folder))
            m_trash.erase(folder + QLatin1Char('/') + name);
    }
    // Staging folders of promises that were never adopted: whatever a source left there is no item.
    if (const auto entries = listEntries(m_directory)) {
        for (const QString &entry : *entries) {
            if (isStagingFolder(m_directory, entry))
                (void)m_trash.discard(m_directory + QLatin1Char('/') + entry);
        }
    }

    // Runs while m_items is still empty, so it acts only on the folder listing and DragOut; the
    // folder is listed for items after it.
    purgeExpired();
    const auto entries = listEntries(m_directory);
    if (!entries)
        return;
    std::vector<ShelfItem> items;
    for (const QString &entry : *entries) {
        const QString path = m_directory + QLatin1Char('/') + entry;
        const auto facts = shelf::facts(path);
        ShelfItem item;
        // Ids are made afresh each start, so an item id is only valid within one run.
        item.id = QUuid::createUuid();
        item.name = displayName(entry);
        item.url = QUrl::fromLocalFile(path);
        item.byteSize = facts ? facts->byteSize : 0;
        item.addedAt = facts && facts->modified ? *facts->modified : distantPast();
        items.push_back(std::move(item));
    }
    // Oldest first; walking in reverse meets the newest of each name first. Example: two "a.txt"
    // parked at 10:00 and 11:00, the 10:00 one is discarded. Equal times keep name order, so the
    // later stored name counts as newer.
    std::stable_sort(items.begin(), items.end(), [](const ShelfItem &a, const ShelfItem &b) { return a.addedAt < b.addedAt; });
    // The newest entry of each name stays; older ones of the same name are deleted.
    std::set<QString> seen;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!seen.insert(it->name).second)
            (void)m_trash.discard(it->url.toLocalFile());
    }
    // Every item whose path no longer has facts is dropped here, after the duplicate pass.
    std::erase_if(items, [](const ShelfItem &i) { return !shelf::facts(i.url.toLocalFile()).has_value(); });
    setItems(std::move(items));
}

void DropPane::purgeExpired()
{
    // Anything added strictly before now minus expirySeconds is trashed.
    const QDateTime cutoff = m_clock.wallNow().addSecs(-expirySeconds);
    std::vector<ShelfItem> kept;
    for (const ShelfItem &item : m_items.items()) {
        if (item.addedAt < cutoff)
            (void)m_trash.discard(item.url.toLocalFile());
        else
            kept.push_back(item);
    }
    setItems(std::move(kept));

    // Entries without an item are judged by modification time, which park sets to the parking
    // time, so both checks measure the same age.
    if (const auto entries = listEntries(m_directory)) {
        for (const QString &entry : *entries) {
            const QString path = m_directory + QLatin1Char('/') + entry;
            const auto facts = shelf::facts(path);
            const QDateTime modified = facts && facts->modified ? *facts->modified : distantPast();
            if (modified < cutoff)
                (void)m_trash.discard(path);
        }
    }
    purgeDragOut();
}

void DropPane::purgeDragOut()
{
    // Receivers may read a dragged-out copy well after the drag ended: keep each a day.
    const QDateTime cutoff = m_clock.wallNow().addSecs(-expirySeconds);
    // Copies still being made, and trash, have hidden names.
    const QStringList folders = QDir(m_dragOut).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &folder : folders) {
        const QString path = m_dragOut + QLatin1Char('/') + folder;
        const auto facts = shelf::facts(path);
        // An entry with no facts or no modification time counts as expired.
        if (!facts || !facts->modified || *facts->modified < cutoff)
            (void)m_trash.discard(path);
    }
}

// Runs on a worker thread and reads no member: the folder, job and stop flag come in as arguments.
// nameBytes leaves room for the 37-byte "<UUID>-" prefix; with a 255-byte limit a name keeps at
// most 218 bytes.
std::vector<DropPane::Copied> DropPane::copyAll(const QString &directory, const CopyJob &job, const std::atomic<bool> &stop)
{
    // A stored name is "<UUID>-<name>": the name gets what the file system leaves after the prefix.
    const qsizetype nameBytes = shelf::maxNameBytes(directory) - (uuidLength + 1);
    std::vector<Copied> copied;
    for (QString source : job.sources) {
        // The stop flag is checked between sources; results made so far are still returned.
        if (stop)
            break;
        // "/" itself keeps its slash; its file name is empty, so it is skipped below.
        while (source.size() > 1 && source.endsWith(QLatin1Char('/')))
            source.chop(1);
        QString name = QFileInfo(source).fileName();
        // "…/sub/.." and "…/." name a folder by a step: park the folder under its real name.
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            // A step that does not resolve gives an empty canonical path, hence an empty name, and
            // is skipped.
            source = QFileInfo(source).canonicalFilePath();
            name = QFileInfo(source).fileName();
        }
        if (name.isEmpty())
            continue;
        // The name is fitted before copying so notices and the stored name use the same text; the
        // second field is the partial path, filled only on success.
        Copied result{shelf::fitName(name, nameBytes), QString()};
        if (!shelf::facts(source)) {
            qCDebug(lcDrop) << "drop not parked: the entry is gone";
            result.trouble = Trouble::missing;
        } else if (shelf::containsFolder(source, directory)) {
            // A folder that holds the shelf would be copied into itself.
            qCDebug(lcDrop) << "drop not parked: the folder holds the shelf";
            result.trouble = Trouble::holdsShelf;
        } else {
            // Copied under a hidden name and renamed into place, so a failed or cut-off copy never shows.
            const QString partial = directory + QLatin1Char('/') + partialPrefix + newUuidText();
            // A promised file must be a regular file; an ordinary drop may be a folder.
            const auto kinds = job.promised ? shelf::CopyKinds::regularFileOnly : shelf::CopyKinds::any;
            const shelf::CopyResult copy = shelf::copyEntry(source, partial, kinds, &stop);
            result.skipped = copy.skipped;
            switch (copy.failure) {
            case shelf::CopyFailure::none: result.partial = partial; break;
            case shelf::CopyFailure::notCopyable:
                qCDebug(lcDrop) << "drop not parked: not a file that is copied";
                result.trouble = Trouble::notCopyable;
                break;
            case shelf::CopyFailure::noSpace:
                qCDebug(lcDrop) << "drop not parked: the disk is full";
                result.trouble = Trouble::noSpace;
                break;
            // A stopped copy skips the push_back, so it yields no result and no notice.
            case shelf::CopyFailure::stopped: continue;
            case shelf::CopyFailure::other:
                qCDebug(lcDrop) << "drop not parked: the copy failed";
                result.trouble = Trouble::failed;
                break;
            }
        }
        copied.push_back(std::move(result));
    }
    return copied;
}

// Returns an empty string for a clean copy with nothing skipped; addNotice ignores empty text.
QString DropPane::explain(const Copied &copied, bool promised)
{
    const QString name = quoted(copied.name);
    switch (copied.trouble) {
    case Trouble::none: break;
    case Trouble::missing: return QStringLiteral("%1 was not parked: it is no longer there.").arg(name);
    case Trouble::holdsShelf: return QStringLiteral("%1 was not parked: it holds the shelf itself.").arg(name);
    case Trouble::notCopyable:
        return promised ? QStringLiteral("%1 was not parked: the program that sent it did not give a plain file.").arg(name)
                        : QStringLiteral("%1 was not parked: it is a pipe, socket or device, not a file.").arg(name);
    case Trouble::noSpace: return QStringLiteral("%1 was not parked: the disk is full.").arg(name);
    case Trouble::failed: return QStringLiteral("%1 was not parked: it could not be copied.").arg(name);
    }
    if (copied.skipped == 1)
        return QStringLiteral("%1 was parked without the pipe, socket or device inside it.").arg(name);
    if (copied.skipped > 1)
        return QStringLiteral("%1 was parked without the %2 pipes, sockets or devices inside it.")
            .arg(name)
            .arg(copied.skipped);
    return {};
}

DropPane::Trouble DropPane::park(const Copied &copied)
{
    const QString destination = m_directory + QLatin1Char('/') + newUuidText() + QLatin1Char('-') + copied.name;
    // Both paths are in m_directory, so rename() moves the whole copy into view in one step.
    if (::rename(QFile::encodeName(copied.partial).constData(), QFile::encodeName(destination).constData()) != 0) {
        const int error = errno;
        qCDebug(lcDrop) << "parked copy could not be renamed into place: errno" << error;
        // A full disk or exhausted quota is reported as noSpace; any other errno as failed.
        const bool full = error == ENOSPC || error == EDQUOT;
        m_trash.erase(copied.partial);
        return full ? Trouble::noSpace : Trouble::failed;
    }
    // The parking time, not the source's own date, is what a later start and the folder pass read.
    const QDateTime parked = m_clock.wallNow();
    (void)shelf::setModified(destination, parked);
    const auto facts = shelf::facts(destination);
    if (!facts)
        return Trouble::failed;

    // An earlier item of the same name is replaced: its file is discarded and the new item goes
    // last.
    std::vector<ShelfItem> items;
    for (const ShelfItem &item : m_items.items()) {
        if (item.name == copied.name)
            (void)m_trash.discard(item.url.toLocalFile());
        else
            items.push_back(item);
    }
    items.push_back(ShelfItem{QUuid::createUuid(), copied.name, QUrl::fromLocalFile(destination), facts->byteSize, parked});
    setItems(std::move(items));
    return Trouble::none;
}

void DropPane::setNotice(const QString &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

// Notices of one batch are joined with a space; setNotice emits only on an actual change.
void DropPane::addNotice(const QString &notice)
{
    if (!notice.isEmpty())
        setNotice(m_notice.isEmpty() ? notice : m_notice + QLatin1Char(' ') + notice);
}

// Jobs run one at a time: m_copying turns true once here and false when startNextJob finds the
// queue empty.
void DropPane::enqueue(CopyJob job)
{
    m_jobs.push_back(std::move(job));
    if (m_copying)
        return;
    m_copying = true;
    Q_EMIT isCopyingChanged();
    startNextJob();
}

void DropPane::startNextJob()
{
    if (m_jobs.empty()) {
        m_copying = false;
        Q_EMIT isCopyingChanged();
        return;
    }
    // The worker gets its own copies of everything; a pane that goes first tells it to stop, and
    // what it leaves under a hidden name is removed at the next start.
    auto *watcher = new QFutureWatcher<std::vector<Copied>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // The finished job is still the queue's front, since jobs are only appended at the back;
        // it is popped only after the worker is done.
        const CopyJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // finishJob runs before the next job starts, so parking and notices follow the order of
        // the drops.
        finishJob(job, watcher->result());
        startNextJob();
    });
    // The lambda captures copies of the folder, job and stop pointer and nothing of the pane.
    watcher->setFuture(QtConcurrent::run(
        [directory = m_directory, job = m_jobs.front(), stop = m_stopCopies] { return copyAll(directory, job, *stop); }));
}

void DropPane::finishJob(const CopyJob &job, std::vector<Copied> copied)
{
    bool parked = false;
    for (Copied &c : copied) {
        if (c.trouble == Trouble::none) {
            // park can still turn a good copy into noSpace or failed, and that trouble is what
            // explain reports.
            c.trouble = park(c);
            parked = parked || c.trouble == Trouble::none;
        }
        addNotice(explain(c, job.promised));
    }
    if (job.promised) {
        // The staging folder goes whether or not its file was parked: what a source left there is
        // never an item of the shelf.
        const QString parent = QFileInfo(job.sources.value(0)).absolutePath();
        // Only a "staging-" folder directly inside the shelf folder is trashed, never a source's
        // own parent elsewhere.
        if (QFileInfo(parent).fileName().startsWith(stagingPrefix)
            && QDir::cleanPath(QFileInfo(parent).absolutePath()) == m_directory)
            (void)m_trash.discard(parent);
        // A promised drop bumps no pulse; it starts a sweep only if it parked something and none
        // is running.
        if (parked && !m_sweeping)
            rescheduleSweep();
        return;
    }
    ++m_pulse;
    Q_EMIT pulseChanged();
    Q_EMIT idleChanged();
    rescheduleSweep();
}

void DropPane::ingest(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    setNotice({});
    CopyJob job;
    for (const QUrl &url : urls) {
        // Only file URLs on this host are taken; any other URL is left out without a notice.
        const bool local =
            url.scheme() == QLatin1String("file") && (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
        if (local)
            job.sources.append(url.path());
    }
    enqueue(std::move(job));
}

void DropPane::adoptPromisedFile(const QString &path)
{
    setNotice({});
    enqueue(CopyJob{{path}, true});
}

void DropPane::remove(const QString &itemId)
{
    const ShelfItem *item = find(itemId);
    if (!item)
        return;
    const QUuid id = item->id;
    (void)m_trash.discard(item->url.toLocalFile());
    // The list is copied and filtered; `item` points into m_items and is not used after setItems.
    std::vector<ShelfItem> items = m_items.items();
    std::erase_if(items, [&](const ShelfItem &i) { return i.id == id; });
    setItems(std::move(items));
    // Cancels the sweep when the shelf became empty, or restarts its period otherwise.
    rescheduleSweep();
}

void DropPane::clear()
{
    for (const ShelfItem &item : m_items.items())
        (void)m_trash.discard(item.url.toLocalFile());
    setItems({});
    setNotice({});
    rescheduleSweep();
}

// Returns the future path at once so a drag can start with its URI before the copy exists; `done`
// later gets the path or std::nullopt. An unknown item gives std::nullopt both ways.
std::optional<QString> DropPane::prepareDragOut(const QString &itemId, QObject *context,
                                                std::function<void(std::optional<QString>)> done)
{
    const ShelfItem *item = find(itemId);
    const QString stored = item ? item->url.toLocalFile() : QString();
    // A name that is a step ("..", ".") would put the copy beside the folder, among other copies.
    const bool plain = item && !item->name.isEmpty() && item->name != QLatin1String(".") && item->name != QLatin1String("..");
    // Falls back to the stored file name, prefix included, when the display name is empty or a
    // step.
    const QString name = plain ? item->name : QFileInfo(stored).fileName();
    const QString id = newUuidText();
    const QString path = m_dragOut + QLatin1Char('/') + id + QLatin1Char('/') + name;
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, context = QPointer<QObject>(context), done = std::move(done)] {
                watcher->deleteLater();
                --m_dragOutsPreparing;
                const std::optional<QString> path = watcher->result();
                // With the context gone nobody will take the copy, so it is discarded instead of
                // waiting out its expiry.
                if (!context) {
                    if (path)
                        discardDragOut(*path);
                    return;
                }
                done(path);
            });
    ++m_dragOutsPreparing;
    // Made under a hidden folder name and renamed into place once whole, so a copy cut off by the
    // end of the program is removed at the next start, not kept a day.
    watcher->setFuture(
        QtConcurrent::run([dragOut = m_dragOut, stored, name, id, path, stop = m_stopCopies]() -> std::optional<QString> {
            // Runs on a worker thread with copies of every value; the hidden folder is made with
            // mode 0700 and becomes visible only through the rename.
            if (stored.isEmpty() || !QDir().mkpath(dragOut))
                return std::nullopt;
            const QString partial = dragOut + QLatin1Char('/') + partialPrefix + id;
            const QString folder = dragOut + QLatin1Char('/') + id;
            if (::mkdir(QFile::encodeName(partial).constData(), 0700) != 0)
                return std::nullopt;
            if (!shelf::shareEntry(stored, partial + QLatin1Char('/') + name, stop.get())
                || ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(folder).constData()) != 0) {
                (void)shelf::removeEntry(partial, stop.get());
                return std::nullopt;
            }
            return path;
        }));
    // The path is reported before the copy is made; the caller learns the outcome through `done`.
    return stored.isEmpty() ? std::nullopt : std::optional(path);
}

void DropPane::discardDragOut(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Only a folder directly inside DragOut is trashed, so a path from elsewhere leaves nothing
    // deleted.
    if (QDir::cleanPath(QFileInfo(folder).absolutePath()) == m_dragOut)
        (void)m_trash.discard(folder);
}

void DropPane::reportDragOutFailed(const QString &itemId)
{
    if (const ShelfItem *item = find(itemId))
        addNotice(QStringLiteral("%1 was not dragged out: it could not be copied.").arg(quoted(item->name)));
}

std::optional<QString> DropPane::storedPath(const QString &itemId) const
{
    const ShelfItem *item = find(itemId);
    return item ? std::optional(item->url.toLocalFile()) : std::nullopt;
}

void DropPane::beginTargeting()
{
    // The callback may rebuild what holds this pane's drop targets: check the pane is still here.
    const QPointer<DropPane> self(this);
    if (m_onDragRequestsExpand)
        m_onDragRequestsExpand();
    // m_targeted is read only after the check, since the callback may have destroyed the pane.
    if (!self || m_targeted)
        return;
    m_targeted = true;
    Q_EMIT isTargetedChanged();
}

void DropPane::endTargeting()
{
    if (!m_targeted)
        return;
    m_targeted = false;
    Q_EMIT isTargetedChanged();
}

void DropPane::rescheduleSweep()
{
    // Cancelling the old token ends any running sweep before a new one starts, so at most one loop
    // acts on the token.
    m_sweep.cancel();
    m_sweeping = false;
    if (m_items.count() == 0)
        return;
    m_sweeping = true;
    sweep(QPointer(this), m_clock, m_sweep.renew());
}

QCoro::Task<> DropPane::sweep(QPointer<DropPane> self, Clock &clock, CancelToken token)
{
    // The first purge comes one full period after the reschedule, not at once.
    QDateTime due = clock.wallNow().addSecs(sweepSeconds);
    for (;;) {
        const bool slept = co_await clock.sleepUntil(due, token);
        // The pane may be gone after any await, so `self` and the token are checked before
        // touching it.
        if (!slept || token.isCancelled() || !self)
            co_return;
        const QDateTime now = clock.wallNow();
        if (now < due) {
            // Woken early by a clock change: never wait longer than one period from now.
            due = std::min(due, now.addSecs(sweepSeconds));
            continue;
        }
        // The purge may empty the shelf or cancel this sweep through setItems and its listeners,
        // hence the checks after it.
        self->purgeExpired();
        if (token.isCancelled() || !self)
            co_return;
        if (self->m_items.count() == 0) {
            // Clearing m_sweeping lets a later promised drop start a new sweep in finishJob.
            self->m_sweeping = false;
            co_return;
        }
        due = now.addSecs(sweepSeconds);
    }
}

} // namespace tavrenhold
