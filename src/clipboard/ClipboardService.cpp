/*
 * Records clipboard copies into an in-memory history and keeps the history file in step with it.
 * Pasteboard change signals drive poll(), which reads the content asynchronously and passes text
 * or picture entries to ingest(); admit() fits each one within a byte budget and a count limit,
 * keeping per-entry costs and running sums in a ledger. Writes are debounced on a cancellable
 * timer and run on a worker through QtConcurrent, and a failed write is retried after a wait that
 * doubles. While the stored history is still being read on a worker, captured copies and a clear
 * are held back and merged in once loading finishes, and nothing is written before that.
 */
#include "ClipboardService.h"

#include "clipboard/Logging.h"
#include "platform/FrontmostApplication.h"
#include "platform/Pasteboard.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tavrenhold {

namespace {
// Returns an empty array when the image is null or cannot be encoded; callers read empty as having
// no PNG.
QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return png;
}

// Checks for the standard PNG file signature.
bool isPng(const QByteArray &bytes) { return bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")); }

bool isTiff(const QByteArray &bytes)
{
    // Checks for either TIFF byte-order header, little-endian or big-endian.
    return bytes.startsWith(QByteArrayLiteral("II*\0")) || bytes.startsWith(QByteArrayLiteral("MM\0*"));
}

QString megabytes(qsizetype bytes)
{
    // Uses binary megabytes with one decimal: 3670016 bytes gives "3.5 MB".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// NFC makes composed and decomposed forms of the same text compare and hash equal, both for
// duplicate checks and for search.
QString canonical(const QString &text) { return text.normalized(QString::NormalizationForm_C); }
} // namespace

ClipboardService::ClipboardService(platform::Pasteboard &pasteboard, const platform::FrontmostApplication &frontmost,
                                   const QString &folder, Clock &clock, QObject *parent)
    : QObject(parent), m_pasteboard(pasteboard), m_frontmost(frontmost), m_clock(clock), m_store(folder),
      m_lastChangeCount(pasteboard.changeCount())
{
    // Change signals are ignored until start().
    connect(&m_pasteboard, &platform::Pasteboard::changed, this, [this] {
        if (m_started)
            poll();
    });
    connect(&m_writeWatcher, &QFutureWatcher<ClipboardHistoryStore::Written>::finished, this, &ClipboardService::finishWrite);
    // Nothing stored, nothing to wait for.
    const QFileInfo stored(m_store.historyPath());
    // With no folder, or no history file there, nothing is loaded: m_loading stays false and the
    // history starts empty and writable at once. A dangling symlink still counts as a file that is
    // there.
    if (folder.isEmpty() || (!stored.exists() && !stored.isSymLink()))
        return;
    m_loading = true;
    connect(&m_loadWatcher, &QFutureWatcher<Loaded>::finished, this, &ClipboardService::finishLoading);
    // Only the folder string goes to the worker, so the read touches nothing of the service.
    m_load = QtConcurrent::run(&ClipboardService::readStored, m_store.folder());
    m_loadWatcher.setFuture(m_load);
}

ClipboardService::~ClipboardService()
{
    // What the last flush takes in is told to no one: the views go with the service.
    const QSignalBlocker quiet(this);
    // settle() waits for the load and any write in progress, then writes synchronously whatever is
    // still unwritten.
    settle();
}

ClipboardService::Cost ClipboardService::costOf(const ClipboardItem &item)
{
    // Reckoned unpinned: "false" is the longer of the two, so a pin changes nothing.
    ClipboardItem unpinned = item;
    // Costs are reckoned unpinned, so pinning never changes the byte sums; only text entries get a
    // textKey, which lets duplicate checks skip most full comparisons.
    unpinned.pinned = false;
    Cost cost{storedRowBytes(unpinned), 0};
    if (item.kind == ClipboardItem::Kind::text && item.text)
        cost.textKey = qHash(canonical(*item.text));
    return cost;
}

ClipboardService::Loaded ClipboardService::readStored(const QString &folder)
{
    // Images::later leaves picture bytes on disk, so only their rows are costed here.
    Loaded loaded{ClipboardHistoryStore::read(folder, ClipboardHistoryStore::Images::later), {}};
    for (const ClipboardItem &item : loaded.stored.items) {
        const Cost cost = costOf(item);
        // Rows that share an id (a file edited by hand) are each reckoned at the largest one's cost.
        const auto known = loaded.costs.constFind(item.id);
        if (known == loaded.costs.cend() || known->bytes < cost.bytes)
            loaded.costs.insert(item.id, cost);
    }
    return loaded;
}

void ClipboardService::finishLoading()
{
    // settle() may call this directly after waiting; the flag and the watcher's disconnect in
    // takeLoaded() keep it from running a second time.
    if (!m_loading)
        return;
    const bool taken = takeLoaded();
    if (!m_store.historySetAside().isEmpty())
        qCDebug(lcClipboard) << "stored history unreadable: set aside";
    if (!m_store.isWritable())
        qCDebug(lcClipboard) << "stored history unreadable and not set aside: the history is not written";
    // What changed while the history was read is written with the next write.
    if (taken)
        persist();
    Q_EMIT isLoadedChanged();
    // Emitted even when nothing was captured, so the views show the entries just read.
    changed();
}

bool ClipboardService::takeLoaded()
{
    m_loadWatcher.disconnect(this);
    // Callers reach this only after the read finished or was waited for, so result() does not
    // block.
    Loaded loaded = m_load.result();
    m_load = {};
    // take() also adopts the read's image files, its writability and any set-aside paths into the
    // store.
    m_items = m_store.take(std::move(loaded.stored));
    m_costs = std::move(loaded.costs);
    m_loading = false;
    const bool cleared = std::exchange(m_clearLoaded, false);
    bool admitted = false;
    // A pending clear applies first, then captures are admitted oldest first; each notice replaces
    // the one before, so the notice left is the newest copy's.
    for (const Admission &admission : joinCaptured(ledger(), cleared, std::exchange(m_captured, {}))) {
        tell(admission);
        admitted = admission.kept || admitted;
    }
    return cleared || admitted;
}

std::vector<ClipboardService::Admission> ClipboardService::joinCaptured(Ledger history, bool cleared,
                                                                        std::vector<ClipboardItem> captured)
{
    // Like clearHistory(), a clear keeps pinned entries.
    if (cleared)
        std::erase_if(history.items, [](const ClipboardItem &e) { return !e.pinned; });
    // Costs from the read have no sums yet, and file order is unsorted, so both are settled before
    // admitting.
    recount(history);
    sortPinnedFirst(history.items);
    std::vector<Admission> admissions;
    for (auto it = captured.rbegin(); it != captured.rend(); ++it)
        admissions.push_back(admit(history, std::move(*it)));
    return admissions;
}

void ClipboardService::flush()
{
    settle();
    // Still dirty after settle() means the synchronous write failed, so a retry is scheduled.
    if (m_dirty)
        retryLater();
}

bool ClipboardService::writeForExit()
{
    // What is written is built apart from the history, which stays as it is: the views may be going.
    bool unwritten = m_dirty;
    std::map<QUuid, QString> imageFiles = m_store.imageFiles();
    if (m_writing) {
        m_write.waitForFinished();
        ClipboardHistoryStore::Written written = m_write.result();
        unwritten = unwritten || !written.complete; // what failed is written below with the rest
        imageFiles = std::move(written.imageFiles);
    }
    if (!m_loading) {
        // Having nothing to write, or a store that may not be written, counts as success.
        if (!unwritten || !m_store.isWritable())
            return true;
        // This write runs on the calling thread.
        return ClipboardHistoryStore::write(m_store.folder(), m_items, imageFiles).complete;
    }
    // The copies captured meanwhile go in front of the entries read, as takeLoaded() puts them; how
    // each was taken in is told to no one.
    m_load.waitForFinished();
    Loaded loaded = m_load.result();
    // A history that could not be read or set aside is never written over.
    if (!m_store.isWritable() || !loaded.stored.writable)
        return true;
    std::vector<ClipboardItem> items = std::move(loaded.stored.items);
    qsizetype bytes = 0;
    qsizetype pinnedBytes = 0;
    // The ledger is built over locals, so m_items and m_costs stay as they are; the sums start at
    // zero because joinCaptured() recounts them.
    const std::vector<Admission> admissions =
        joinCaptured({items, loaded.costs, bytes, pinnedBytes}, m_clearLoaded, m_captured);
    // With no clear and no kept capture, the file already holds what was read.
    if (!m_clearLoaded && std::none_of(admissions.begin(), admissions.end(), [](const Admission &a) { return a.kept; }))
        return true;
    // The image files found by the read are reused, so only captured pictures are written.
    return ClipboardHistoryStore::write(m_store.folder(), items, loaded.stored.imageFiles).complete;
}

void ClipboardService::settle()
{
    // The order matters: the load first, so no write replaces an unread file, then the write in
    // progress, then one synchronous write.
    if (m_loading) {
        m_load.waitForFinished();
        finishLoading();
    }
    if (m_writing) {
        m_write.waitForFinished();
        (void)takeWrite(); // what failed is written below with the rest
    }
    // A queued rewrite and a pending debounce are dropped because the write below covers them.
    m_writeAgain = false;
    m_writeTimer.cancel();
    if (!m_dirty)
        return;
    m_dirty = false;
    // Success resets the retry wait; failure leaves the history dirty so flush() can schedule a
    // retry.
    if (m_store.persist(m_items)) {
        m_retry = retryFirst;
    } else {
        qCDebug(lcClipboard) << "history write failed";
        m_dirty = true;
    }
}

QString ClipboardService::standardFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // With no writable location the folder is empty, and the service never reads or writes.
    return base.isEmpty() ? QString() : base + QStringLiteral("/app.tavrenhold");
}

void ClipboardService::start()
{
    if (m_started)
        return;
    m_started = true;
    // The first poll catches a change made between construction and start().
    poll();
}

double ClipboardService::now() const { return historySeconds(m_clock.wallNow()); }

void ClipboardService::poll()
{
    // One read at a time: changes during a read set a flag, and any number of them lead to a
    // single poll once the read ends.
    if (m_reading) {
        m_tickPending = true;
        return;
    }
    const qint64 count = m_pasteboard.changeCount();
    if (count == m_lastChangeCount)
        return;
    // The count is recorded even for skipped copies, so they are not considered again.
    m_lastChangeCount = count;
    // The service's own writes, during ownWriteWindow, and content this application holds are not
    // recorded.
    if (m_ignoringOwnWrite || m_pasteboard.ownsClipboard())
        return;
    if (m_paused) {
        qCDebug(lcClipboard) << "copy skipped: recording is paused";
        return;
    }
    const auto front = m_frontmost.frontmost();
    // Blocking goes by bundle identifier; a frontmost application without one is never blocked.
    if (front && front->bundleIdentifier && m_blockedBundles.contains(*front->bundleIdentifier)) {
        qCDebug(lcClipboard) << "copy skipped: made in a blocked application";
        return;
    }
    // The source is taken at poll time, before the asynchronous read, and carried into the
    // callback.
    std::optional<QString> sourceApp = front ? front->localizedName : std::nullopt;
    m_reading = true;
    QPointer<ClipboardService> self(this);
    m_pasteboard.read([self, sourceApp](std::optional<platform::PasteboardContent> content) {
        if (!self)
            return;
        self->m_reading = false;
        if (!content)
            qCDebug(lcClipboard) << "copy dropped: the clipboard could not be read";
        if (content) {
            const auto marker = std::find_if(markerTypes.begin(), markerTypes.end(),
                                             [&](const QString &type) { return content->types.contains(type); });
            const bool concealed = marker != markerTypes.end();
            std::optional<QByteArray> image;
            // A picture wins over text, and TIFF over PNG; empty data counts as absent.
            if (content->tiff && !content->tiff->isEmpty())
                image = content->tiff;
            else if (content->png && !content->png->isEmpty())
                image = content->png;
            if (concealed) {
                // Recorded nowhere; only the marker's name is told.
                qCDebug(lcClipboard) << "copy skipped: marked" << *marker;
            } else if (image) {
                self->ingest(ClipboardItem{QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt, *image, sourceApp,
                                           false, self->now()});
            } else if (content->text) {
                // Text is stored trimmed; a whitespace-only copy is dropped without a notice.
                const QString trimmed = content->text->trimmed();
                if (!trimmed.isEmpty())
                    self->ingest(ClipboardItem{QUuid::createUuid(), ClipboardItem::Kind::text, trimmed, std::nullopt,
                                               sourceApp, false, self->now()});
            } else {
                qCDebug(lcClipboard) << "copy skipped: neither text nor a picture";
            }
        }
        if (std::exchange(self->m_tickPending, false))
            self->poll();
    });
}

void ClipboardService::setNotice(const QString &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

// Erases matching entries and subtracts each one's recorded cost from the sums, returning how many
// went. The cost map is rebuilt only once it holds more than twice the entries plus 64: with 10
// entries, that is past 84 costs.
template <typename Pred>
size_t ClipboardService::eraseEntries(Ledger history, Pred drop)
{
    const size_t removed = std::erase_if(history.items, [&](const ClipboardItem &e) {
        if (!drop(e))
            return false;
        const qsizetype bytes = history.costs.value(e.id).bytes;
        history.bytes -= bytes;
        history.pinnedBytes -= e.pinned ? bytes : 0;
        return true;
    });
    // The costs of entries gone are let go now and then, not one by one: an id may be in twice.
    if (qsizetype(history.costs.size()) > 2 * qsizetype(history.items.size()) + 64) {
        QHash<QUuid, Cost> kept;
        for (const ClipboardItem &e : history.items)
            kept.insert(e.id, history.costs.value(e.id));
        history.costs = std::move(kept);
    }
    return removed;
}

// Rebuilds both sums from the recorded costs, for a ledger whose entries changed without them.
void ClipboardService::recount(Ledger history)
{
    history.bytes = 0;
    history.pinnedBytes = 0;
    for (const ClipboardItem &e : history.items) {
        const qsizetype bytes = history.costs.value(e.id).bytes;
        history.bytes += bytes;
        history.pinnedBytes += e.pinned ? bytes : 0;
    }
}

void ClipboardService::ingest(ClipboardItem item)
{
    // During the load the newest capture goes to the front of m_captured; takeLoaded() admits them
    // all.
    if (m_loading) {
        m_captured.insert(m_captured.begin(), std::move(item));
        return;
    }
    const Admission admission = admit(ledger(), std::move(item));
    tell(admission);
    // A copy not kept changes nothing, so nothing is written.
    if (!admission.kept)
        return;
    persist();
    changed();
}

ClipboardService::Admission ClipboardService::admit(Ledger history, ClipboardItem item)
{
    // The steps: cut oversized text, cost the entry, refuse it if pinned entries leave no room,
    // drop its unpinned duplicates, evict old unpinned entries until it fits, insert it at the
    // front, then apply the count limit.
    Admission admission;
    // A text longer than one entry may take is cut to its start.
    if (item.text) {
        const qsizetype bytes = jsonStringBytes(*item.text);
        if (bytes > maxEntryBytes) {
            // The size before cutting is kept for the notice.
            admission.cutFrom = bytes;
            item.text = cutToJsonBytes(*item.text, maxEntryBytes);
        }
    }
    ClipboardItem unpinned = item;
    unpinned.pinned = false;
    // The cost is worked out after the cut.
    Cost cost{storedRowBytes(unpinned), 0};
    const bool isText = item.kind == ClipboardItem::Kind::text && item.text;
    const QString text = isText ? canonical(*item.text) : QString();
    if (isText)
        cost.textKey = qHash(text);
    // Pinned entries stay; when they leave no room the copy is not kept.
    const qsizetype budget = ClipboardHistoryStore::maxFileBytes - 2; // the array's brackets
    // The budget is 67108864 - 2 = 67108862 bytes; with 67000000 pinned, a 200000-byte copy makes
    // 67200000 and is refused, leaving the history untouched while cutFrom may still be set.
    if (cost.bytes + history.pinnedBytes > budget)
        return admission;
    // The copy replaces its unpinned earlier copies, before anything older makes room for it.
    if (isText) {
        // The hash is compared first and the full canonical text only on a match; pinned
        // duplicates stay.
        eraseEntries(history, [&](const ClipboardItem &e) {
            return !e.pinned && e.kind == ClipboardItem::Kind::text && e.text
                   && history.costs.value(e.id).textKey == cost.textKey && canonical(*e.text) == text;
        });
    }
    // Older unpinned entries make room, as the count limit makes them.
    for (qsizetype i = qsizetype(history.items.size()) - 1; i >= 0 && history.bytes + cost.bytes > budget; --i) {
        const ClipboardItem &e = history.items[size_t(i)];
        if (e.pinned)
            continue;
        history.bytes -= history.costs.value(e.id).bytes;
        history.items.erase(history.items.begin() + i);
    }
    history.costs.insert(item.id, cost);
    history.bytes += cost.bytes;
    history.items.insert(history.items.begin(), std::move(item));
    // trim() counts the new entry first among the unpinned, then sorts it after any pinned ones.
    trim(history);
    admission.kept = true;
    return admission;
}

void ClipboardService::tell(const Admission &admission)
{
    // The cut notice is replaced when the copy was not kept; an empty notice clears an earlier
    // one.
    QString notice;
    if (admission.cutFrom > 0) {
        qCDebug(lcClipboard) << "copy of" << admission.cutFrom << "bytes as stored cut to" << maxEntryBytes;
        notice = QStringLiteral("The last copy (%1 as stored) was cut to its first %2 to fit the history.")
                     .arg(megabytes(admission.cutFrom), megabytes(maxEntryBytes));
    }
    if (!admission.kept) {
        qCDebug(lcClipboard) << "copy not kept: pinned entries fill the history";
        notice = QStringLiteral("The last copy was not kept: pinned entries fill the history.");
    }
    setNotice(notice);
}

void ClipboardService::trim(Ledger history)
{
    int unpinned = 0;
    // Keeps the first `limit` unpinned entries in their current order: with a limit of 3 and A, B,
    // C, D unpinned, D goes.
    eraseEntries(history, [&](const ClipboardItem &e) { return !e.pinned && ++unpinned > limit; });
    sortPinnedFirst(history.items);
}

void ClipboardService::sortPinnedFirst(std::vector<ClipboardItem> &items)
{
    // Pinned entries come before unpinned ones, newest first within each; stable sorting keeps
    // equal times in place.
    std::stable_sort(items.begin(), items.end(), [](const ClipboardItem &a, const ClipboardItem &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        return a.copiedAt > b.copiedAt;
    });
}

void ClipboardService::persist()
{
    // Before the stored history is in, a write would replace it.
    if (m_loading || !m_store.isWritable())
        return;
    const MonoTime now = m_clock.now();
    // The first unwritten change fixes the deadline that later changes cannot push back.
    if (!m_dirty) {
        m_dirty = true;
        m_dirtySince = now;
    }
    // The wait between failed writes grows only while nothing changes.
    m_retry = retryFirst;
    // Time left until writeLatest after that first change, clamped between zero and writeQuiet:
    // changes keep waiting for quiet, but never past the deadline.
    const auto latest = std::chrono::duration_cast<Millis>(m_dirtySince + writeLatest - now);
    armWrite(std::clamp(latest, Millis(0), writeQuiet));
}

void ClipboardService::armWrite(Millis delay)
{
    // Each arming takes a fresh token from m_writeTimer, which settle() cancels.
    writeAfter(QPointer<ClipboardService>(this), m_clock, delay, m_writeTimer.renew());
}

QCoro::Task<> ClipboardService::writeAfter(QPointer<ClipboardService> self, Clock &clock, Millis delay, CancelToken token)
{
    const bool slept = co_await clock.sleepFor(delay, token);
    // A sleep that failed or was cancelled, or a service that is gone, ends without writing.
    if (!slept || token.isCancelled() || !self)
        co_return;
    self->startWrite();
}

void ClipboardService::startWrite()
{
    if (!m_dirty || m_loading)
        return;
    // Only one write runs at a time; a request during one is queued to run after it.
    if (m_writing) {
        m_writeAgain = true;
        return;
    }
    // Cleared before the write starts, so a change during it marks the history dirty again.
    m_dirty = false;
    m_writing = true;
    // The entries share their texts and pictures with the history: the copy costs one step an entry.
    m_write = QtConcurrent::run(&ClipboardHistoryStore::write, m_store.folder(), m_items, m_store.imageFiles());
    m_writeWatcher.setFuture(m_write);
}

void ClipboardService::finishWrite()
{
    // Ignores a stale finished signal when no write is running or it has not finished.
    if (!m_writing || !m_write.isFinished())
        return;
    // A change made during the write is written by its own debounce.
    if (takeWrite())
        retryLater();
    if (std::exchange(m_writeAgain, false))
        startWrite();
}

bool ClipboardService::takeWrite()
{
    m_writing = false;
    ClipboardHistoryStore::Written written = m_write.result();
    m_write = {};
    const bool complete = written.complete;
    // Image files are applied even after a partial failure, so pictures already written are not
    // written again.
    m_store.apply(std::move(written));
    if (complete) {
        m_retry = retryFirst;
        return false;
    }
    const bool waiting = m_dirty;
    m_dirty = true;
    // True only when the history was clean before this failure.
    return !waiting;
}

void ClipboardService::retryLater()
{
    qCDebug(lcClipboard) << "history write failed: trying again in" << m_retry.count() << "ms";
    // The deadline restarts now, so a later persist() counts from this retry; the wait then
    // doubles up to retryLongest.
    m_dirtySince = m_clock.now();
    armWrite(m_retry);
    m_retry = std::min(m_retry * 2, retryLongest);
}

void ClipboardService::changed() { Q_EMIT itemsChanged(); }

std::vector<ClipboardItem> ClipboardService::filtered() const
{
    // The trimmed, NFC query is matched case-insensitively against the preview or the source name;
    // an empty query returns every entry.
    const QString q = canonical(m_searchQuery.trimmed());
    if (q.isEmpty())
        return m_items;
    std::vector<ClipboardItem> out;
    for (const ClipboardItem &item : m_items) {
        if (canonical(item.preview()).contains(q, Qt::CaseInsensitive)
            || (item.sourceApp && canonical(*item.sourceApp).contains(q, Qt::CaseInsensitive)))
            out.push_back(item);
    }
    return out;
}

std::optional<QByteArray> ClipboardService::imageBytes(const ClipboardItem &item) const
{
    if (item.kind != ClipboardItem::Kind::image)
        return std::nullopt;
    // The lookup goes from the given entry's bytes, to the history's copy, then to the file on
    // disk.
    if (item.imageData)
        return item.imageData;
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const ClipboardItem &e) { return e.id == item.id; });
    if (it != m_items.end() && it->imageData)
        return it->imageData;
    return m_store.imageBytes(item.id);
}

std::optional<ClipboardItem> ClipboardService::item(const QUuid &id) const
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const ClipboardItem &e) { return e.id == id; });
    if (it == m_items.end())
        return std::nullopt;
    return *it;
}

void ClipboardService::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    Q_EMIT isPausedChanged();
}

void ClipboardService::setSearchQuery(const QString &query)
{
    if (m_searchQuery == query)
        return;
    m_searchQuery = query;
    Q_EMIT searchQueryChanged();
}

void ClipboardService::setPasteReader(platform::PasteReader *reader) { m_pasteReader = reader; }

void ClipboardService::pasteIntoSearch(int from, int to, bool selection)
{
    // Only one paste runs at a time, and a bad range is ignored.
    if (m_searchPasting || !m_pasteReader || from < 0 || to < from)
        return;
    m_searchPasting = true;
    using Source = platform::PasteReader::Source;
    m_pasteReader->read(
        selection ? Source::selection : Source::clipboard, CancelToken(),
        [self = QPointer(this), from, to](Result<platform::PasteReader::Text, platform::PasteReader::Failure> read) {
            if (!self)
                return;
            self->m_searchPasting = false;
            if (!read)
                return;
            // Only the start is decoded: a search takes one short line, however much is
            // on the clipboard.
            platform::PasteReader::Text start{{}, read.value().latin1};
            qsizetype taken = 0;
            for (const QByteArray &part : read.value().parts) {
                if (taken >= searchPasteLength * 4)
                    break;
                start.parts.append(part.left(searchPasteLength * 4 - taken));
                taken += start.parts.back().size();
            }
            QString text = platform::PasteReader::decode(start);
            // The text is cut at the first CR or LF, then to searchPasteLength characters, then
            // loses any trailing high surrogate.
            const qsizetype lineEnd = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
            text.truncate(std::min(lineEnd < 0 ? text.size() : lineEnd, searchPasteLength));
            if (!text.isEmpty() && text.back().isHighSurrogate())
                text.chop(1);
            if (!text.isEmpty())
                Q_EMIT self->pasteForSearch(from, to, text);
        });
}

std::vector<std::pair<QString, QByteArray>> ClipboardService::imageWrite(const QByteArray &bytes)
{
    // PNG bytes are offered as they are and alone; TIFF is offered as is plus a PNG made from it;
    // any other format that decodes goes only as PNG; anything else gives an empty list.
    if (isPng(bytes))
        return {{QStringLiteral("image/png"), bytes}};
    std::vector<std::pair<QString, QByteArray>> out;
    if (isTiff(bytes))
        out.emplace_back(QStringLiteral("image/tiff"), bytes);
    const QByteArray png = pngOf(QImage::fromData(bytes));
    if (!png.isEmpty())
        out.emplace_back(QStringLiteral("image/png"), png);
    return out;
}

void ClipboardService::copy(const ClipboardItem &item)
{
    // Set before writing, so poll() skips the change this write causes; endOwnWrite() clears it
    // after ownWriteWindow.
    m_ignoringOwnWrite = true;
    platform::PasteboardWrite write;
    if (item.kind == ClipboardItem::Kind::image) {
        if (const auto bytes = imageBytes(item))
            write.data = imageWrite(*bytes);
    } else if (item.kind == ClipboardItem::Kind::text && item.text)
        write.text = item.text;
    m_pasteboard.write(write);
    // The write's own change becomes the baseline that poll() compares with.
    m_lastChangeCount = m_pasteboard.changeCount();
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const ClipboardItem &e) { return e.id == item.id; });
    if (it != m_items.end()) {
        // The copied entry moves to the front with a new time and is written.
        ClipboardItem moved = *it;
        m_items.erase(it);
        moved.copiedAt = now();
        m_items.insert(m_items.begin(), std::move(moved));
        persist();
        changed();
    }
    endOwnWrite(QPointer<ClipboardService>(this), m_clock);
}

QCoro::Task<> ClipboardService::endOwnWrite(QPointer<ClipboardService> self, Clock &clock)
{
    co_await clock.sleepFor(ownWriteWindow);
    if (self)
        self->m_ignoringOwnWrite = false;
}

void ClipboardService::togglePin(const ClipboardItem &item)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const ClipboardItem &e) { return e.id == item.id; });
    if (it == m_items.end())
        return;
    it->pinned = !it->pinned;
    const qsizetype bytes = m_costs.value(it->id).bytes;
    // The cost is the same pinned or not, so only the pinned sum moves.
    m_pinnedBytes += it->pinned ? bytes : -bytes;
    sortPinnedFirst(m_items);
    persist();
    changed();
}

void ClipboardService::remove(const ClipboardItem &item)
{
    // Every row with this id goes; an id that is not there changes nothing and writes nothing.
    if (eraseEntries(ledger(), [&](const ClipboardItem &e) { return e.id == item.id; }) == 0)
        return;
    persist();
    changed();
}

void ClipboardService::clearHistory()
{
    // While loading, the clear is remembered for the entries being read and captured copies are
    // dropped; takeLoaded() applies it.
    if (m_loading) {
        m_clearLoaded = true;
        m_captured.clear();
        return;
    }
    if (eraseEntries(ledger(), [](const ClipboardItem &e) { return !e.pinned; }) == 0)
        return;
    persist();
    changed();
}

} // namespace tavrenhold
