// labels: unit
// The notes store over a file of its own and a manual clock: what a load keeps, repairs and sets
// aside (never over an earlier copy, never writing over what it could not move), the writes of
// every operation, the 0.3 s debounce, and nothing typed being lost at the end; operations while
// the file is still read, long notes opened by their start, and large writes on a worker, with the
// thread pool held as a slow disk holds it; writes that fail (a full disk of the test's own, a
// folder without write permission) made again later and at the end, and said meanwhile.
#include "fakes/HeldPasteReader.h"
#include "fakes/CountingClock.h"
#include "fakes/ManualClock.h"
#include "notes/NotesStore.h"
#include "peers/PrivateMounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <optional>

using namespace tavrenhold;
using namespace std::chrono_literals;

namespace {
const QByteArray idA = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
const QByteArray idB = "11111111-2222-4333-8444-555555555555";

QByteArray record(const QByteArray &id, const QByteArray &title, const QByteArray &body, const QByteArray &at)
{
    return "{\"id\":\"" + id + "\",\"title\":\"" + title + "\",\"body\":\"" + body + "\",\"updatedAt\":" + at + "}";
}

// Without these capabilities root obeys file permissions like anyone else, so an unreadable file
// is unreadable here too.
void dropPermissionOverrides()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    const auto mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    data[0].effective &= mask;
    [[maybe_unused]] const long r = ::syscall(SYS_capset, &header, data);
}

// Every thread of the global pool held, as a slow disk holds the program's reads and writes: work
// queued there (the file's read, a large write) waits until `release`.
struct HeldPool {
    QSemaphore gate;
    int held = QThreadPool::globalInstance()->maxThreadCount();

    HeldPool()
    {
        for (int i = 0; i < held; ++i)
            QThreadPool::globalInstance()->start([this] { gate.acquire(); });
    }
    ~HeldPool()
    {
        release();
        QThreadPool::globalInstance()->waitForDone();
    }
    void release() { gate.release(std::exchange(held, 0)); }
};

// The inode and change time of a file: a rewrite, even with the same bytes, changes them.
QByteArray identity(const QString &path)
{
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return "(absent)";
    return QByteArray::number(qulonglong(info.st_ino)) + '/' + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qlonglong(info.st_mtim.tv_nsec));
}

// A body of about `size` characters: lines of prose, or one line.
QString bigBody(qsizetype size, bool lines)
{
    const QString line =
        QStringLiteral("The quick brown fox jumps over the lazy dog, then naps in the sun ") + (lines ? "\n" : " ");
    QString body = line.repeated(size / line.size() + 1);
    body.truncate(size);
    return QStringLiteral("Start ") + body + QStringLiteral(" the end");
}

// A wall clock that moves 77 ms on at each reading, from a time with three decimals: times read one
// after the other are written with three, two or one decimals.
class WalkingClock final : public Clock {
public:
    MonoTime now() const override { return m_clock.now(); }
    QDateTime wallNow() const override
    {
        m_steps += 1;
        return m_clock.wallNow().addMSecs(77 * m_steps - 31);
    }
    QCoro::Task<bool> sleepFor(Millis d, CancelToken token = {}) override { return m_clock.sleepFor(d, std::move(token)); }
    QCoro::Task<bool> sleepUntil(QDateTime deadline, CancelToken token = {}) override
    {
        return m_clock.sleepUntil(std::move(deadline), std::move(token));
    }

private:
    test::ManualClock m_clock;
    mutable int m_steps = 0;
};

// Makes writes in a folder fail until it is released: a full disk (a tmpfs of its own filled to
// the last block; room given back by deleting the filler) or the folder's write permission taken.
class Blockage {
public:
    Blockage(const QString &folder, bool fullDisk) : m_folder(folder)
    {
        if (fullDisk)
            m_disk.emplace(folder, "1m");
    }
    ~Blockage() { [[maybe_unused]] const bool released = release(); }
    Blockage(const Blockage &) = delete;
    Blockage &operator=(const Blockage &) = delete;

    // False where no disk of our own can be mounted (it takes root).
    [[nodiscard]] bool available() const { return !m_disk || m_disk->mounted(); }
    [[nodiscard]] bool block() const
    {
        if (!m_disk)
            return QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner);
        return m_disk->fill();
    }
    [[nodiscard]] bool release() const
    {
        if (!m_disk)
            return QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return m_disk->makeRoom();
    }

private:
    QString m_folder;
    std::optional<test::Tmpfs> m_disk;
};

const QString diskFullNotice =
    QStringLiteral("Notes could not be saved: the disk is full. They will be saved when there is room.");
const QString unwritableNotice = QStringLiteral("Notes could not be saved: their file cannot be written. Trying again.");

using HeldReader = test::HeldPasteReader;

struct Rig {
    QTemporaryDir dir;
    test::ManualClock clock;
    std::unique_ptr<NotesStore> store;

    [[nodiscard]] QString path() const { return dir.filePath(QStringLiteral("notes.json")); }
    void put(const QByteArray &bytes) const
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    [[nodiscard]] QByteArray file(const QString &name = QStringLiteral("notes.json")) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(absent)");
    }
    NotesStore &launch(const QString &at = {})
    {
        store.reset();
        store = std::make_unique<NotesStore>(at.isNull() ? path() : at, clock);
        return *store;
    }
    [[nodiscard]] QString asideName(int n = 0) const
    {
        return QStringLiteral("notes.corrupt.%1%2.json")
            .arg(clock.wallNow().toSecsSinceEpoch())
            .arg(n == 0 ? QString() : QStringLiteral("-%1").arg(n));
    }
    // Types one change into the open note, as the editor does.
    void type(const QString &body) const
    {
        store->setDraft(body);
        store->commitDraft(false);
    }
    void open(std::size_t row) const
    {
        const NoteRecord note = store->notes().at(row);
        store->setEditingID(note.id);
        store->setDraftTitle(note.title);
        store->setDraft(note.body);
    }
};
} // namespace

class NotesStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { dropPermissionOverrides(); }

    void missingFileStartsEmptyAndIsMadeByTheFirstWrite()
    {
        Rig rig;
        NotesStore &store = rig.launch();
        QCOMPARE(store.count(), 0);
        QCOMPARE(rig.file(), QByteArray("(absent)"));
        store.create();
        QVERIFY(rig.file().startsWith("[{\"id\":\""));
    }

    // Whatever mode an earlier file had, and with a permissive umask, the written file is the
    // owner's alone.
    void writtenFileIsTheOwnersAlone_data()
    {
        QTest::addColumn<int>("earlierMode");
        QTest::newRow("no earlier file") << -1;
        QTest::newRow("earlier file 0644") << 0644;
        QTest::newRow("earlier file 0666") << 0666;
    }
    void writtenFileIsTheOwnersAlone()
    {
        QFETCH(int, earlierMode);
        Rig rig;
        if (earlierMode >= 0) {
            rig.put("[" + record(idA, "kept", "private", "1") + "]");
            QCOMPARE(::chmod(rig.path().toLocal8Bit().constData(), mode_t(earlierMode)), 0);
        }
        const mode_t umask = ::umask(0);
        NotesStore &store = rig.launch();
        store.create();
        ::umask(umask);
        struct stat info {};
        QCOMPARE(::stat(rig.path().toLocal8Bit().constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(store.count(), earlierMode >= 0 ? 2 : 1);
    }

    // Whatever the store writes, the next start reads whole: a file read with plain slashes (as
    // a reader accepts) that escaping would take past the read bound, and a paste beyond the bound,
    // which is cut where the notes are full and says so.
    void whatIsWrittenIsReadAtTheNextStart_data()
    {
        QTest::addColumn<qint64>("slashBytes");
        QTest::addColumn<qint64>("pasted");
        QTest::addColumn<bool>("cut");
        const qint64 max = NotesStore::maxFileBytes;
        QTest::newRow("plain slashes, one tap on plus") << max * 3 / 4 << qint64(0) << false;
        QTest::newRow("paste of slashes within the bound") << qint64(0) << max / 3 << false;
        QTest::newRow("paste past the bound") << qint64(0) << max + 4096 << true;
        QTest::newRow("paste past what plain slashes left") << max * 3 / 4 << max / 2 << true;
    }
    void whatIsWrittenIsReadAtTheNextStart()
    {
        QFETCH(qint64, slashBytes);
        QFETCH(qint64, pasted);
        QFETCH(bool, cut);
        Rig rig;
        int stored = 0;
        if (slashBytes > 0) {
            // Notes of a megabyte of slashes each, written plain.
            QByteArray file("[");
            const QByteArray slashes(1 << 20, '/');
            for (; (stored + 1) * (qint64(1) << 20) <= slashBytes; ++stored)
                file += (stored > 0 ? "," : "")
                        + record(QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8(), "", slashes, "1");
            rig.put(file + "]");
        }
        NotesStore &store = rig.launch();
        QCOMPARE(store.count(), stored);
        QSignalSpy notices(&store, &NotesStore::noticeChanged);
        store.create();
        QCOMPARE(store.count(), stored + 1);
        if (pasted > 0) {
            store.setDraft(QString(pasted, QLatin1Char('/')));
            store.commitDraft(false);
            QCOMPARE(store.draft().size() < pasted, cut);
            QCOMPARE(store.notes().at(0).body, store.draft());
            store.save();
        }
        QCOMPARE(notices.isEmpty(), !cut);
        QVERIFY(QFileInfo(rig.path()).size() <= NotesStore::maxFileBytes);

        const std::vector<NoteRecord> before = store.notes();
        NotesStore &next = rig.launch();
        QCOMPARE(next.setAsidePath(), QString());
        QCOMPARE(next.count(), stored + 1);
        QCOMPARE(next.notes().at(0).body.size(), before.at(0).body.size());
        QVERIFY(next.notes().at(0).body.size() > (pasted > 0 ? 1000 : -1));
    }

    // A paste the editor could not lay out at once goes into the draft in the editor's place, and the
    // editor is given the draft's start again, as when a long note is opened; one it holds is handed
    // to it to insert, so it keeps its undo. Either way the note ends with exactly what was pasted
    // where it was pasted.
    void aPasteTooLongForTheEditorGoesIntoTheDraft_data()
    {
        QTest::addColumn<qsizetype>("stored");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<qsizetype>("pasted");
        QTest::addColumn<bool>("intoDraft");
        QTest::newRow("8 MB into a small note") << qsizetype(1000) << 500 << 500 << qsizetype(8'000'000) << true;
        QTest::newRow("over a selection, past the editor's bound")
            << qsizetype(1000) << 100 << 900 << NotesStore::editorLength << true;
        QTest::newRow("into a long note's start") << qsizetype(2'000'000) << 10 << 10 << qsizetype(1'000'000) << true;
        QTest::newRow("what the editor holds") << qsizetype(1000) << 500 << 600 << NotesStore::editorLength - 1100 << false;
    }
    void aPasteTooLongForTheEditorGoesIntoTheDraft()
    {
        QFETCH(qsizetype, stored);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(qsizetype, pasted);
        QFETCH(bool, intoDraft);
        Rig rig;
        const NoteRecord note{QUuid::createUuid(), QStringLiteral("Log"), bigBody(stored, true), 5};
        rig.put(encodeNotes({note}).value());
        NotesStore &store = rig.launch();
        rig.open(0);
        const QString shown = store.shownDraft();
        const QString paste = QString(pasted, QLatin1Char('p'));
        const QString expected = note.body.left(from) + paste + note.body.mid(to);

        QSignalSpy forEditor(&store, &NotesStore::pasteForEditor);
        const int cursor = store.insertIntoDraft(from, to, paste);
        QCOMPARE(forEditor.size(), intoDraft ? 0 : 1);
        if (!intoDraft) {
            QCOMPARE(cursor, -1);
            QCOMPARE(forEditor.at(0), QVariantList({from, to, paste}));
            QCOMPARE(store.draft(), expected);
            // The editor's own insert gives the same text back.
            store.setShownDraft(shown.left(from) + paste + shown.mid(to));
            store.commitDraft(false);
        } else {
            QCOMPARE(cursor, int(std::min(from + pasted, store.shownDraft().size())));
            QVERIFY(store.shownDraft().size() <= NotesStore::editorLength);
            QVERIFY(store.showsDraftStart());
            QCOMPARE(store.draft(), expected);
            // Typing goes on in the start the editor was given.
            store.setShownDraft(QStringLiteral("Typed ") + store.shownDraft());
            store.commitDraft(false);
        }
        const QString typed = intoDraft ? QStringLiteral("Typed ") + expected : expected;
        QCOMPARE(store.notes().at(0).body, typed);
        store.save();
        QTRY_VERIFY(!store.writing());
        QCOMPARE(rig.launch().notes().at(0).body, typed);
    }

    // A paste past the bound cuts only the text it adds: what the note held stays byte for byte,
    // also the unseen rest of a note opened by its start, and the pane says so. The cut is measured
    // as the writer writes, whatever time the note is written at, so the next start reads it all.
    void aPastePastTheBoundCutsOnlyWhatItAdds_data()
    {
        QTest::addColumn<qsizetype>("stored");
        QTest::addColumn<qsizetype>("pastedAt");
        QTest::addColumn<qsizetype>("pasted");
        QTest::addColumn<bool>("intoTitle");
        const qsizetype max = NotesStore::maxFileBytes;
        QTest::newRow("20 MB note opened by its start, 14 MB at its start")
            << qsizetype(20'000'000) << qsizetype(0) << qsizetype(14'000'000) << false;
        QTest::newRow("20 MB note, 14 MB inside its shown start")
            << qsizetype(20'000'000) << qsizetype(1000) << qsizetype(14'000'000) << false;
        QTest::newRow("small note, past the bound in its middle") << qsizetype(1000) << qsizetype(500) << max + 4096 << false;
        QTest::newRow("small note, past the bound into its title") << qsizetype(1000) << qsizetype(0) << max + 4096 << true;
    }
    void aPastePastTheBoundCutsOnlyWhatItAdds()
    {
        QFETCH(qsizetype, stored);
        QFETCH(qsizetype, pastedAt);
        QFETCH(qsizetype, pasted);
        QFETCH(bool, intoTitle);
        Rig rig;
        const NoteRecord note{QUuid::createUuid(), QStringLiteral("Log"), bigBody(stored, true), 5};
        rig.put(encodeNotes({note}).value());
        // The wall clock moves on between two readings, as a real one does, so times written with
        // different numbers of digits follow each other.
        WalkingClock clock;
        auto store = std::make_unique<NotesStore>(rig.path(), clock);
        store->setEditingID(note.id);
        store->setDraftTitle(note.title);
        store->setDraft(note.body);
        QSignalSpy notices(store.get(), &NotesStore::noticeChanged);

        const QString paste = QString(pasted, QLatin1Char('p'));
        if (intoTitle) {
            store->setDraftTitle(paste + note.title);
        } else {
            const QString start = store->shownDraft();
            QCOMPARE(start.size() < note.body.size(), stored > NotesStore::editorLength);
            store->setShownDraft(start.left(pastedAt) + paste + start.mid(pastedAt));
        }
        store->commitDraft(false);
        QCOMPARE(store->notice(), QStringLiteral("Too long to keep: what was added was cut where the notes are full."));
        QCOMPARE(notices.count(), 1);
        store->save();
        QTRY_VERIFY(!store->writing());
        const NoteRecord kept = store->notes().at(0);
        const QString &held = intoTitle ? note.title : note.body;
        const QString &grown = intoTitle ? kept.title : kept.body;
        QCOMPARE(intoTitle ? kept.body : kept.title, intoTitle ? note.body : note.title);
        QVERIFY(grown.size() > held.size() + 1000);
        QVERIFY(grown.size() < held.size() + pasted);
        QVERIFY(grown.startsWith(QStringView(held).left(pastedAt)));
        QVERIFY(grown.endsWith(QStringView(held).mid(pastedAt)));
        QCOMPARE(QStringView(grown).mid(pastedAt, grown.size() - held.size()),
                 QStringView(paste).left(grown.size() - held.size()));

        store.reset();
        QVERIFY(QFileInfo(rig.path()).size() <= NotesStore::maxFileBytes);
        NotesStore &next = rig.launch();
        QCOMPARE(next.setAsidePath(), QString());
        QCOMPARE(next.count(), 1);
        QCOMPARE(next.notes().at(0).title, kept.title);
        QCOMPARE(next.notes().at(0).body, kept.body);
    }

    // Times read in a long form are written with all their digits: when that would take the file
    // past what a load reads, the file read stays and the store says why.
    void aWriteTheNextStartCouldNotReadKeepsTheFile()
    {
        Rig rig;
        QByteArray file("[");
        const int count = int(NotesStore::maxFileBytes / 300);
        for (int i = 0; i < count; ++i)
            file += (i > 0 ? "," : "") + record(QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8(), "", "", "1e300");
        file += "]";
        rig.put(file);
        NotesStore &store = rig.launch();
        QCOMPARE(store.count(), count);
        QSignalSpy notices(&store, &NotesStore::noticeChanged);
        store.deleteNote(store.notes().at(0));
        QTRY_COMPARE(notices.count(), 1);
        QVERIFY(!store.writing());
        QCOMPARE(rig.file(), file);
        QCOMPARE(rig.launch().count(), count);
    }

    // A store that reads on a worker, the read held as a slow disk holds it: operations do not wait
    // for it, nothing is written over the notes not yet read, and once they are read they join the
    // notes made meanwhile, written once.
    void loadingOnAWorkerLosesNothing_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("bodiesAfter"); // the list once read
        QTest::addColumn<bool>("written");
        const QStringList both{QStringLiteral("one"), QStringLiteral("two")};
        QTest::newRow("nothing") << QStringList{} << both << false;
        QTest::newRow("plus") << QStringList{QStringLiteral("create")} << QStringList{"", "one", "two"} << true;
        QTest::newRow("plus, typing") << QStringList{QStringLiteral("create"), QStringLiteral("type:milk")}
                                      << QStringList{"milk", "one", "two"} << true;
        QTest::newRow("plus, typing, save")
            << QStringList{QStringLiteral("create"), QStringLiteral("type:milk"), QStringLiteral("save")}
            << QStringList{"milk", "one", "two"} << true;
        QTest::newRow("plus twice, typing in both, saved")
            << QStringList{QStringLiteral("create"), QStringLiteral("type:a"), QStringLiteral("create"),
                           QStringLiteral("type:b"), QStringLiteral("save")}
            << QStringList{"b", "a", "one", "two"} << true;
        QTest::newRow("plus, left blank") << QStringList{QStringLiteral("create"), QStringLiteral("save")} << both << true;
        QTest::newRow("plus, typing, deleted") << QStringList{QStringLiteral("create"), QStringLiteral("type:gone"),
                                                              QStringLiteral("save"), QStringLiteral("delete:new")}
                                               << both << true;
        QTest::newRow("a stored note deleted") << QStringList{QStringLiteral("delete:A")} << QStringList{"two"} << true;
        QTest::newRow("clear") << QStringList{QStringLiteral("clear")} << QStringList{} << true;
        QTest::newRow("clear, then plus and typing")
            << QStringList{QStringLiteral("clear"), QStringLiteral("create"), QStringLiteral("type:after")}
            << QStringList{"after"} << true;
    }
    void loadingOnAWorkerLosesNothing()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, bodiesAfter);
        QFETCH(bool, written);
        Rig rig;
        const QByteArray bytes = "[" + record(idA, "a", "one", "2") + "," + record(idB, "b", "two", "1") + "]";
        rig.put(bytes);
        const QByteArray before = identity(rig.path());
        std::unique_ptr<HeldPool> pool = std::make_unique<HeldPool>();
        rig.store = std::make_unique<NotesStore>(rig.path(), rig.clock, NotesStore::Loading::onWorker);
        NotesStore &store = *rig.store;
        QSignalSpy loaded(&store, &NotesStore::loadedChanged);
        QUuid made;
        for (const QString &step : steps) {
            if (step == QLatin1String("create")) {
                store.create();
                made = store.notes().at(0).id;
            } else if (step.startsWith(QLatin1String("type:"))) {
                rig.type(step.mid(5));
            } else if (step == QLatin1String("save")) {
                store.save();
            } else if (step == QLatin1String("delete:new")) {
                store.deleteNote(made.toString(QUuid::WithoutBraces));
            } else if (step == QLatin1String("delete:A")) {
                store.deleteNote(QString::fromLatin1(idA));
            } else if (step == QLatin1String("clear")) {
                store.clearAll();
            }
            // No step waited for the read, nor wrote over the notes it has not read.
            QVERIFY(!store.loaded());
            QCOMPARE(identity(rig.path()), before);
        }
        rig.clock.advance(1s);
        QVERIFY(!store.loaded());
        QCOMPARE(identity(rig.path()), before);

        pool->release();
        QTRY_VERIFY(store.loaded());
        QCOMPARE(loaded.count(), 1);
        QStringList bodies;
        for (const NoteRecord &note : store.notes())
            bodies << note.body;
        QCOMPARE(bodies, bodiesAfter);
        QTRY_VERIFY(!store.writing());
        QCOMPARE(identity(rig.path()) != before, written);
        if (written)
            QCOMPARE(decodeNotes(rig.file()).value(), store.notes());
        else
            QCOMPARE(rig.file(), bytes);
        // Typing in the open note goes on as ever.
        if (store.showsEditor()) {
            rig.type(QStringLiteral("more"));
            store.save();
            QCOMPARE(decodeNotes(rig.file()).value().at(0).body, QStringLiteral("more"));
        }
    }

    // Opening and closing a note without a change leaves the file alone, whatever its size: not
    // even the same bytes are written again.
    void closingAnUnchangedNoteWritesNothing_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("lines");
        QTest::newRow("short note") << qsizetype(40) << true;
        QTest::newRow("2 MB of lines") << qsizetype(2'000'000) << true;
        QTest::newRow("2 MB in one line") << qsizetype(2'000'000) << false;
    }
    void closingAnUnchangedNoteWritesNothing()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, lines);
        Rig rig;
        const std::vector<NoteRecord> stored{{QUuid::createUuid(), QStringLiteral("Big"), bigBody(size, lines), 5},
                                             {QUuid::createUuid(), QString(), QStringLiteral("small\nnote"), 4}};
        rig.put(encodeNotes(stored).value());
        NotesStore &store = rig.launch();
        const QByteArray before = identity(rig.path());
        for (std::size_t row : {0, 1, 0}) {
            rig.open(row);
            store.commitDraft(false);
            rig.clock.advance(1s);
            store.save();
            QVERIFY(!store.writing());
            QCOMPARE(identity(rig.path()), before);
        }
        QCOMPARE(store.notes(), stored);
        // A change, undone before closing, is written (the note's time moved).
        rig.open(0);
        rig.type(store.draft() + QLatin1Char('!'));
        rig.type(stored.at(0).body);
        store.save();
        QTRY_VERIFY(!store.writing());
        QVERIFY(identity(rig.path()) != before);
        QCOMPARE(decodeNotes(rig.file()).value().at(0).body, stored.at(0).body);
    }

    // A body too long to lay out at once opens by its start; what the editor makes of that start
    // replaces it, and the rest of the body is kept exactly. Large notes are written on a worker:
    // with the pool held, closing returns before the file is written, and the write follows.
    void aLongNoteOpensByItsStartAndKeepsTheRest_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<qsizetype>("shown");
        const qsizetype bound = NotesStore::editorLength;
        const QString lines = bigBody(2'000'000, true);
        const QString oneLine = bigBody(2'000'000, false);
        QTest::newRow("2 MB of lines: cut at a line's end")
            << lines << QStringView(lines).left(bound).lastIndexOf(QLatin1Char('\n'));
        QTest::newRow("2 MB in one line: cut at the bound") << oneLine << bound;
        const QString pair = QString(bound - 1, QLatin1Char('a')) + QStringLiteral("🙂") + QString(bound, QLatin1Char('b'));
        QTest::newRow("a pair across the bound stays whole") << pair << bound - 1;
        const QString within = QString(bound, QLatin1Char('c'));
        QTest::newRow("at the bound: all of it") << within << bound;
        // A long note people write, which opened by its start under an earlier, lower bound.
        const QString ordinary = bigBody(76'811 - 14, true);
        QTest::newRow("76,811 characters of lines: all of it") << ordinary << ordinary.size();
    }
    void aLongNoteOpensByItsStartAndKeepsTheRest()
    {
        QFETCH(QString, body);
        QFETCH(qsizetype, shown);
        Rig rig;
        const NoteRecord big{QUuid::createUuid(), QStringLiteral("Big"), body, 5};
        rig.put(encodeNotes({big}).value());
        NotesStore &store = rig.launch();
        rig.open(0);
        const QString start = store.property("draft").toString();
        QCOMPARE(start.size(), shown);
        QCOMPARE(start, body.left(shown));
        QCOMPARE(store.draft(), body);
        QCOMPARE(store.showsDraftStart(), shown < body.size());

        // The editor writes back what it holds, changed at both ends.
        HeldPool pool;
        const QByteArray before = identity(rig.path());
        store.setProperty("draft", QStringLiteral("New ") + start + QStringLiteral(" typed"));
        store.commitDraft(false);
        const QString expected = QStringLiteral("New ") + start + QStringLiteral(" typed") + body.mid(shown);
        QCOMPARE(store.draft(), expected);
        QCOMPARE(store.notes().at(0).body, expected);
        QCOMPARE(store.property("draft").toString(), QStringLiteral("New ") + start + QStringLiteral(" typed"));
        store.save();
        QVERIFY(!store.showsEditor());
        QCOMPARE(store.notes().at(0).body, expected);
        const bool onWorker = encodedLength(store.notes()) > NotesStore::workerWriteBytes;
        QCOMPARE(store.writing(), onWorker);
        QCOMPARE(identity(rig.path()) == before, onWorker);
        pool.release();
        QTRY_VERIFY(!store.writing());
        QCOMPARE(rig.launch().notes().at(0).body, expected);
    }

    // Changes while a write runs on a worker follow it in order: the file ends with the latest.
    void writesOnAWorkerKeepTheirOrder()
    {
        Rig rig;
        NotesStore &store = rig.launch();
        store.create();
        const QString big = bigBody(4'000'000, true);
        auto pool = std::make_unique<HeldPool>();
        rig.type(big);
        store.commitDraft(true);
        rig.type(big + QStringLiteral(" second"));
        store.commitDraft(true);
        store.save();
        store.create();
        rig.type(QStringLiteral("small"));
        store.save();
        QVERIFY(store.writing());
        QCOMPARE(decodeNotes(rig.file()).value().size(), std::size_t(1));
        pool->release();
        QTRY_VERIFY(!store.writing());
        QCOMPARE(decodeNotes(rig.file()).value(), store.notes());
        QCOMPARE(store.notes().at(1).body, big + QStringLiteral(" second"));
        // Deleting the big note makes the notes small again: written at once.
        store.deleteNote(store.notes().at(1));
        QVERIFY(!store.writing());
        QCOMPARE(decodeNotes(rig.file()).value(), store.notes());
    }

    // A write still under way or waiting when the store ends is finished: the file holds the last
    // notes.
    void theStoreEndsAfterItsWrites()
    {
        Rig rig;
        NotesStore &store = rig.launch();
        store.create();
        const QString big = bigBody(4'000'000, true);
        HeldPool pool;
        rig.type(big);
        store.commitDraft(true);
        rig.type(big + QStringLiteral(" last"));
        QVERIFY(store.writing());
        QCOMPARE(decodeNotes(rig.file()).value().at(0).body, QString());
        rig.store.reset();
        QCOMPARE(decodeNotes(rig.file()).value().at(0).body, big + QStringLiteral(" last"));
    }

    // flush() makes at once, on the caller's thread, what waits for the debounce, the read or a
    // write on a worker (the process may end right after it without the destructor); nothing is
    // written again later, and the store goes on as ever.
    void flushWritesWhatWaits_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::newRow("typing in its debounce") << QStringLiteral("debounce");
        QTest::newRow("typing behind a write on a worker") << QStringLiteral("worker");
        QTest::newRow("typing while the file is read") << QStringLiteral("read");
    }
    void flushWritesWhatWaits()
    {
        QFETCH(QString, waiting);
        Rig rig;
        auto pool = std::make_unique<HeldPool>();
        QString last = QStringLiteral("last words");
        if (waiting == QLatin1String("read")) {
            rig.put("[" + record(idA, "a", "one", "2") + "]");
            rig.store = std::make_unique<NotesStore>(rig.path(), rig.clock, NotesStore::Loading::onWorker);
        } else {
            rig.launch();
        }
        NotesStore &store = *rig.store;
        store.create();
        if (waiting == QLatin1String("worker")) {
            last = bigBody(4'000'000, true);
            rig.type(last + QStringLiteral(" first"));
            store.commitDraft(true);
            QVERIFY(store.writing());
        }
        rig.type(last);

        store.flush();
        QVERIFY(store.loaded());
        QVERIFY(!store.writing());
        const std::vector<NoteRecord> stored = decodeNotes(rig.file()).value();
        QCOMPARE(stored, store.notes());
        QCOMPARE(stored.at(0).body, last);
        QCOMPARE(stored.size(), std::size_t(waiting == QLatin1String("read") ? 2 : 1));
        rig.put("marker");
        pool->release();
        rig.clock.advance(1s);
        QCoreApplication::processEvents();
        QCOMPARE(rig.file(), QByteArray("marker"));
        rig.type(QStringLiteral("more"));
        store.save();
        QTRY_VERIFY(!store.writing());
        QCOMPARE(decodeNotes(rig.file()).value().at(0).body, QStringLiteral("more"));
    }

    void unchangedNotesWriteTheSameBytes()
    {
        Rig rig;
        const QByteArray bytes = "[" + record(idB, "Caf\xc3\xa9 \\/ \\\"q\\\"", "line\\nnext\\u0001", "786153600.123456") + ","
                                 + record(idA, "", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", "-12") + "]";
        rig.put(bytes);
        NotesStore &store = rig.launch();
        QCOMPARE(store.count(), 2);
        // Opening and closing a note without a change writes it back exactly as it was.
        rig.open(0);
        store.save();
        QCOMPARE(rig.file(), bytes);
        rig.open(1);
        store.save();
        QCOMPARE(rig.file(), bytes);
        QCOMPARE(store.notes().at(0).updatedAt, 786153600.123456);
    }

    void loadRepairsAndSortsWithoutWriting()
    {
        Rig rig;
        const QByteArray bytes = "[" + record(idA, "H", "Hello\\nworld", "10") + "," + record(idB, "x", "later", "30") + "]";
        rig.put(bytes);
        NotesStore &store = rig.launch();
        QCOMPARE(store.notes().at(0).title, QStringLiteral("x"));
        QCOMPARE(store.notes().at(1).title, QString());
        QCOMPARE(rig.file(), bytes);
    }

    void undecodableFileIsSetAsideWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("\xff\xfe garbage");
        QTest::newRow("missing updatedAt") << QByteArray("[" + record(idA, "a", "b", "1") + ",{\"id\":\"" + idB
                                                         + "\",\"title\":\"\",\"body\":\"\"}]");
        QTest::newRow("bad id") << QByteArray("[" + record("not-a-uuid", "a", "b", "1") + "]");
    }

    void undecodableFileIsSetAsideWhole()
    {
        QFETCH(QByteArray, bytes);
        Rig rig;
        rig.put(bytes);
        NotesStore &store = rig.launch();
        QCOMPARE(store.count(), 0);
        QCOMPARE(store.setAsidePath(), rig.dir.filePath(rig.asideName()));
        QCOMPARE(rig.file(rig.asideName()), bytes);
        QCOMPARE(rig.file(), QByteArray("(absent)"));
        store.clearAll();
        QCOMPARE(rig.file(), QByteArray("[]"));
        QCOMPARE(rig.file(rig.asideName()), bytes);
    }

    void emptyArrayIsNotSetAside()
    {
        Rig rig;
        rig.put("[]");
        QVERIFY(rig.launch().setAsidePath().isEmpty());
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("notes.json")});
    }

    void setAsideNeverReplacesAnEarlierCopy()
    {
        Rig rig;
        rig.put("first");
        rig.launch();
        rig.put("second");
        rig.launch();
        rig.put("third");
        rig.launch();
        QCOMPARE(rig.file(rig.asideName()), QByteArray("first"));
        QCOMPARE(rig.file(rig.asideName(1)), QByteArray("second"));
        QCOMPARE(rig.file(rig.asideName(2)), QByteArray("third"));
    }

    void unreadableFileIsSetAsideNotOverwritten()
    {
        Rig rig;
        rig.put("[" + record(idA, "keep", "me", "1") + "]");
        QFile::setPermissions(rig.path(), {});
        NotesStore &store = rig.launch();
        QCOMPARE(store.count(), 0);
        const QString aside = rig.dir.filePath(rig.asideName());
        QCOMPARE(store.setAsidePath(), aside);
        store.create();
        QFile::setPermissions(aside, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(rig.file(rig.asideName()), "[" + record(idA, "keep", "me", "1") + "]");
        QCOMPARE(store.count(), 1);
    }

    void oversizedFileAndPipeAreSetAsideUnread()
    {
        Rig rig;
        QByteArray big(NotesStore::maxFileBytes + 1, ' ');
        big.prepend("[");
        big.append("]");
        rig.put(big);
        QCOMPARE(rig.launch().setAsidePath(), rig.dir.filePath(rig.asideName()));
        QCOMPARE(rig.file(rig.asideName()), big);

        // Reading a pipe would wait for a writer forever.
        QCOMPARE(::mkfifo(rig.path().toLocal8Bit().constData(), 0600), 0);
        QCOMPARE(rig.launch().setAsidePath(), rig.dir.filePath(rig.asideName(1)));
        QVERIFY(!QFileInfo::exists(rig.path()));
    }

    void folderAtThePathIsSetAside()
    {
        Rig rig;
        QVERIFY(QDir(rig.dir.path()).mkpath(QStringLiteral("notes.json/inside")));
        NotesStore &store = rig.launch();
        QVERIFY(QFileInfo(rig.dir.filePath(rig.asideName() + QStringLiteral("/inside"))).isDir());
        store.create();
        QVERIFY(QFileInfo(rig.path()).isFile());
    }

    void fileThatCanBeNeitherReadNorMovedIsNeverWritten()
    {
        // The file's folder cannot be changed, but the file is a link into one that can: a write
        // would replace what the link points at.
        Rig rig;
        QDir root(rig.dir.path());
        QVERIFY(root.mkdir(QStringLiteral("fixed")) && root.mkdir(QStringLiteral("open")));
        const QString target = rig.dir.filePath(QStringLiteral("open/real.json"));
        const QString link = rig.dir.filePath(QStringLiteral("fixed/notes.json"));
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("precious");
        }
        QVERIFY(QFile::link(target, link));
        QFile::setPermissions(target, {});
        QFile::setPermissions(rig.dir.filePath(QStringLiteral("fixed")), QFile::ReadOwner | QFile::ExeOwner);

        NotesStore &store = rig.launch(link);
        QVERIFY(!store.writesFile());
        store.create();
        rig.type(QStringLiteral("typed"));
        store.save();
        rig.store.reset();

        QFile::setPermissions(rig.dir.filePath(QStringLiteral("fixed")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(rig.file(QStringLiteral("open/real.json")), QByteArray("precious"));
        QCOMPARE(QDir(rig.dir.filePath(QStringLiteral("fixed"))).entryList(QDir::Files | QDir::System),
                 QStringList{QStringLiteral("notes.json")});
    }

    void notesWithoutAFileStayInMemory()
    {
        Rig rig;
        NotesStore &store = rig.launch(QString(""));
        store.create();
        rig.type(QStringLiteral("memo"));
        store.save();
        QCOMPARE(store.count(), 1);
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList());
    }

    void repeatedIdsBecomeTwoNotes()
    {
        Rig rig;
        rig.put("[" + record(idA, "one", "first", "2") + "," + record(idA, "two", "second", "1") + "]");
        NotesStore &store = rig.launch();
        QCOMPARE(store.count(), 2);
        rig.open(1);
        store.setDraftTitle(QStringLiteral("two!"));
        store.commitDraft(true);
        QCOMPARE(store.notes().at(0).title, QStringLiteral("one"));
        QCOMPARE(store.notes().at(1).title, QStringLiteral("two!"));
        store.deleteNote(store.notes().at(1));
        QCOMPARE(store.count(), 1);
        QCOMPARE(store.notes().at(0).title, QStringLiteral("one"));
    }

    void createPutsABlankNoteOnTopAndOnDisk()
    {
        Rig rig;
        NotesStore &store = rig.launch();
        store.create();
        const QUuid first = store.notes().at(0).id;
        rig.clock.advance(1s);
        store.create();
        QCOMPARE(store.count(), 2);
        QCOMPARE(store.notes().at(1).id, first);
        QCOMPARE(*store.editingID(), store.notes().at(0).id);
        const QByteArray bytes = rig.file();
        QCOMPARE(bytes.count("\"title\":\"\",\"body\":\"\""), 2);
        QVERIFY(bytes.indexOf(store.notes().at(0).id.toString(QUuid::WithoutBraces).toUpper().toLatin1())
                < bytes.indexOf(first.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
    }

    void savingABlankNoteDropsIt_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("kept");
        QTest::newRow("untouched") << ""
                                   << "" << 1;
        QTest::newRow("spaces and line breaks") << "  \n"
                                                << " \n\n\t" << 1;
        QTest::newRow("body only") << ""
                                   << "text" << 2;
        QTest::newRow("title only") << "T"
                                    << "" << 2;
    }

    void savingABlankNoteDropsIt()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(int, kept);
        Rig rig;
        rig.put("[" + record(idA, "old", "note", "1") + "]");
        NotesStore &store = rig.launch();
        const QByteArray before = rig.file();
        store.create();
        store.setDraftTitle(title);
        rig.type(body);
        store.save();
        QVERIFY(!store.showsEditor());
        QCOMPARE(store.draftTitle(), QString());
        QCOMPARE(store.draft(), QString());
        QCOMPARE(store.count(), kept);
        if (kept == 1)
            QCOMPARE(rig.file(), before);
    }

    void editingKeepsThePlaceAndMovesTheTimeOnlyOnAChange()
    {
        Rig rig;
        rig.put("[" + record(idA, "new", "", "20") + "," + record(idB, "old", "", "10") + "]");
        NotesStore &store = rig.launch();
        rig.open(1);
        store.commitDraft(false);
        store.save();
        QCOMPARE(store.notes().at(1).updatedAt, 10.0);
        rig.open(1);
        rig.type(QStringLiteral("changed"));
        store.save();
        QCOMPARE(store.notes().at(1).body, QStringLiteral("changed"));
        QCOMPARE(store.notes().at(1).updatedAt, noteTime(rig.clock.wallNow()));
        QCOMPARE(store.notes().at(0).title, QStringLiteral("new"));
        // The next start puts it first.
        QCOMPARE(rig.launch().notes().at(0).body, QStringLiteral("changed"));
    }

    void deleteAndClearWriteAtOnce()
    {
        Rig rig;
        rig.put("[" + record(idA, "a", "", "2") + "," + record(idB, "b", "", "1") + "]");
        NotesStore &store = rig.launch();
        rig.open(0);
        store.deleteNote(store.notes().at(0));
        QVERIFY(!store.showsEditor());
        QCOMPARE(rig.file(), "[" + record(idB, "b", "", "1") + "]");
        store.clearAll();
        QCOMPARE(store.count(), 0);
        QCOMPARE(rig.file(), QByteArray("[]"));
    }

    void typingWritesOnce300msAfterTheLastChange()
    {
        Rig rig;
        NotesStore &store = rig.launch();
        store.create();
        const QByteArray blank = rig.file();
        for (const char *text : {"a", "ab", "abc"}) {
            rig.clock.advance(100ms);
            rig.type(QString::fromLatin1(text));
            QCOMPARE(rig.file(), blank);
        }
        QCOMPARE(rig.clock.sleepers(), 1);
        rig.clock.advance(299ms);
        QCOMPARE(rig.file(), blank);
        rig.clock.advance(1ms);
        QVERIFY(rig.file().contains("\"body\":\"abc\""));
        // Nothing else is pending.
        rig.put("marker");
        rig.clock.advance(1s);
        QCOMPARE(rig.file(), QByteArray("marker"));
    }

    void savingInsideTheWindowWritesAtOnceAndNoLateWriteFollows()
    {
        Rig rig;
        NotesStore &store = rig.launch();
        store.create();
        rig.type(QStringLiteral("quick"));
        rig.clock.advance(100ms);
        store.save();
        QVERIFY(rig.file().contains("\"body\":\"quick\""));
        rig.put("marker");
        rig.clock.advance(1s);
        QCOMPARE(rig.file(), QByteArray("marker"));
    }

    void pendingWriteIsMadeWhenTheStoreEnds()
    {
        Rig rig;
        NotesStore &store = rig.launch();
        store.create();
        rig.type(QStringLiteral("last words"));
        rig.store.reset();
        QVERIFY(rig.file().contains("\"body\":\"last words\""));
        rig.clock.advance(1s);
    }

    // A write that fails leaves the notes unsaved, and the store says so, until a later try
    // succeeds: what was typed reaches the file once it can be written, without another change,
    // the tries spaced further apart while they keep failing.
    void aFailedWriteIsMadeAgainOnceItCan_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("notice");
        QTest::newRow("full disk") << true << diskFullNotice;
        QTest::newRow("folder not writable") << false << unwritableNotice;
    }
    void aFailedWriteIsMadeAgainOnceItCan()
    {
        QFETCH(bool, fullDisk);
        QFETCH(QString, notice);
        Rig rig;
        Blockage blockage(rig.dir.path(), fullDisk);
        if (!blockage.available())
            QSKIP("a tmpfs cannot be mounted here (it takes root)");
        NotesStore &store = rig.launch();
        store.create();
        rig.type(QStringLiteral("first"));
        store.save();
        QVERIFY(rig.file().contains("\"body\":\"first\""));
        QVERIFY(blockage.block());

        rig.open(0);
        rig.type(QStringLiteral("typed while blocked"));
        store.save();
        QCOMPARE(store.notice(), notice);
        QVERIFY(rig.file().contains("\"body\":\"first\""));
        // Still blocked at the first try; the next comes twice as long after it.
        rig.clock.advance(NotesStore::retryFirst);
        QCOMPARE(store.notice(), notice);
        QVERIFY(blockage.release());
        rig.clock.advance(NotesStore::retryFirst);
        QVERIFY(rig.file().contains("\"body\":\"first\""));
        QSignalSpy notices(&store, &NotesStore::noticeChanged);
        rig.clock.advance(NotesStore::retryFirst);
        QVERIFY(rig.file().contains("\"body\":\"typed while blocked\""));
        QCOMPARE(store.notice(), QString());
        QCOMPARE(notices.count(), 1);
        // Nothing further is armed.
        QCOMPARE(rig.clock.sleepers(), 0);
    }

    // Notes whose write failed are written when the store ends, once they can be, by its
    // destructor or by the flush that an exit() runs: the next start reads them.
    void aFailedWriteIsMadeWhenTheStoreEnds_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("flushed");
        QTest::newRow("saved on a full disk") << true << true << false;
        QTest::newRow("typed on a full disk") << true << false << false;
        QTest::newRow("saved in a folder not writable") << false << true << false;
        QTest::newRow("saved on a full disk, flushed at exit") << true << true << true;
    }
    void aFailedWriteIsMadeWhenTheStoreEnds()
    {
        QFETCH(bool, fullDisk);
        QFETCH(bool, saved);
        QFETCH(bool, flushed);
        Rig rig;
        Blockage blockage(rig.dir.path(), fullDisk);
        if (!blockage.available())
            QSKIP("a tmpfs cannot be mounted here (it takes root)");
        NotesStore &store = rig.launch();
        store.create();
        QVERIFY(blockage.block());
        rig.type(QStringLiteral("last words"));
        if (saved)
            store.save();
        else
            rig.clock.advance(NotesStore::debounce);
        QCOMPARE(store.notice(), fullDisk ? diskFullNotice : unwritableNotice);
        QVERIFY(!rig.file().contains("last words"));
        QVERIFY(blockage.release());
        if (flushed) {
            store.flush();
            QVERIFY(rig.file().contains("last words"));
            QCOMPARE(store.notice(), QString());
        }
        rig.store.reset();
        QCOMPARE(rig.launch().notes().at(0).body, QStringLiteral("last words"));
    }

    // A paste lands once its text has been read, where it was asked for: in the editor (handed to the
    // view when the editor can hold it), in the draft's place when it cannot, or in the note itself
    // when the editor has closed meanwhile; typing meanwhile moves the place along; a note deleted
    // meanwhile takes nothing.
    void aPasteLandsOnceRead_data()
    {
        QTest::addColumn<bool>("title");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<qsizetype>("pasted");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("noteTitle");
        const QString big(NotesStore::editorLength, QLatin1Char('p'));
        // The note is "Title" / "hello world"; the paste asked for replaces "world" (6..11) or goes
        // into the title after "Ti" (2..2).
        QTest::newRow("into the editor") << false << QString() << qsizetype(3) << "hello ppp"
                                         << "Title";
        QTest::newRow("past what the editor holds")
            << false << QString() << NotesStore::editorLength << "hello " + big << "Title";
        QTest::newRow("editor closed meanwhile") << false << "close" << qsizetype(3) << "hello ppp"
                                                 << "Title";
        QTest::newRow("typed before the place") << false << "type before" << qsizetype(3) << "oh, hello ppp"
                                                << "Title";
        QTest::newRow("typed after the place") << false << "type after" << qsizetype(3) << "hello ppp!"
                                               << "Title";
        QTest::newRow("typed over the place") << false << "type over" << qsizetype(3) << "hello wppp"
                                              << "Title";
        QTest::newRow("note deleted meanwhile") << false << "delete" << qsizetype(3) << ""
                                                << "";
        QTest::newRow("into the title") << true << QString() << qsizetype(3) << "hello world"
                                        << "Tippptle";
        QTest::newRow("into the title, editor closed") << true << "close" << qsizetype(3) << "hello world"
                                                       << "Tippptle";
        QTest::newRow("into the title, past its length")
            << true << QString() << NotesStore::titleLength + 10 << "hello world"
            << "Ti" + QString(NotesStore::titleLength - 5, QLatin1Char('p')) + "tle";
    }
    void aPasteLandsOnceRead()
    {
        QFETCH(bool, title);
        QFETCH(QString, meanwhile);
        QFETCH(qsizetype, pasted);
        QFETCH(QString, body);
        QFETCH(QString, noteTitle);
        Rig rig;
        HeldReader reader;
        NotesStore &store = rig.launch();
        store.setPasteReader(&reader);
        store.create();
        store.setDraftTitle(QStringLiteral("Title"));
        rig.type(QStringLiteral("hello world"));
        const QUuid id = store.notes().at(0).id;
        QSignalSpy forEditor(&store, &NotesStore::pasteForEditor);
        QSignalSpy forTitle(&store, &NotesStore::pasteForTitle);
        QSignalSpy cursor(&store, &NotesStore::draftCursorAsked);
        if (title)
            store.pasteTitle(2, 2, false);
        else
            store.paste(6, 11, false);
        QVERIFY(store.pasting());
        QCOMPARE(reader.asked, 1);

        if (meanwhile == QLatin1String("close"))
            store.save();
        else if (meanwhile == QLatin1String("type before"))
            rig.type(QStringLiteral("oh, hello world"));
        else if (meanwhile == QLatin1String("type after"))
            rig.type(QStringLiteral("hello world!"));
        else if (meanwhile == QLatin1String("type over"))
            rig.type(QStringLiteral("hello w"));
        else if (meanwhile == QLatin1String("delete"))
            store.deleteNote(id.toString(QUuid::WithoutBraces));
        reader.answer(QByteArray(pasted, 'p'));
        QTRY_VERIFY(!store.pasting());

        if (meanwhile == QLatin1String("delete")) {
            QCOMPARE(store.count(), 0);
            return;
        }
        const NoteRecord &note = store.notes().at(0);
        QCOMPARE(note.body, body);
        QCOMPARE(note.title, noteTitle);
        const bool open = meanwhile != QLatin1String("close");
        QCOMPARE(store.showsEditor(), open);
        if (open) {
            QCOMPARE(store.draft(), body);
            QCOMPARE(store.draftTitle(), noteTitle);
            const bool editorHolds = title || body.size() <= NotesStore::editorLength;
            QCOMPARE(forEditor.size(), !title && editorHolds ? 1 : 0);
            QCOMPARE(forTitle.size(), title ? 1 : 0);
            QCOMPARE(cursor.size(), editorHolds ? 0 : 1);
            QCOMPARE(store.showsDraftStart(), !editorHolds);
        }
        QCOMPARE(store.notice(), title && pasted > NotesStore::titleLength
                                     ? QStringLiteral("Too long for a title: what was pasted was cut at 32,767 characters.")
                                     : QString());
        // Written as it is, and read back so at the next start.
        store.save();
        QTRY_VERIFY(!store.writing());
        QCOMPARE(rig.launch().notes().at(0).body, body);
    }

    // A paste whose text cannot be read changes nothing, and the pane says why; an empty clipboard
    // says nothing.
    void aPasteThatCannotBeReadChangesNothing_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QString>("notice");
        using Failure = platform::PasteReader::Failure;
        QTest::newRow("nothing on the clipboard") << int(Failure::nothing) << false << QString();
        QTest::newRow("owner never answered")
            << int(Failure::unanswered) << false << "Nothing was pasted: the program holding the clipboard did not answer.";
        QTest::newRow("selection owner never answered")
            << int(Failure::unanswered) << true << "Nothing was pasted: the program holding the selection did not answer.";
        QTest::newRow("copy replaced while read")
            << int(Failure::replaced) << false << "Nothing was pasted: the clipboard changed while it was read.";
        QTest::newRow("too large") << int(Failure::tooLarge) << false
                                   << "Nothing was pasted: the clipboard holds more than a note can.";
    }
    void aPasteThatCannotBeReadChangesNothing()
    {
        QFETCH(int, failure);
        QFETCH(bool, selection);
        QFETCH(QString, notice);
        Rig rig;
        HeldReader reader;
        NotesStore &store = rig.launch();
        store.setPasteReader(&reader);
        store.create();
        rig.type(QStringLiteral("kept"));
        store.save();
        const QByteArray written = rig.file();
        rig.open(0);
        QSignalSpy changed(&store, &NotesStore::draftChanged);
        store.paste(4, 4, selection);
        QCOMPARE(reader.selection, selection);
        reader.fail(platform::PasteReader::Failure(failure));
        QTRY_VERIFY(!store.pasting());
        QCOMPARE(store.notice(), notice);
        QCOMPARE(store.draft(), QStringLiteral("kept"));
        QCOMPARE(changed.size(), 0);
        rig.clock.advance(NotesStore::debounce * 2);
        QCOMPARE(rig.file(), written);

        // A later paste that lands takes the notice away.
        store.paste(4, 4, selection);
        reader.answer("!");
        QTRY_VERIFY(!store.pasting());
        QCOMPARE(store.draft(), QStringLiteral("kept!"));
        QCOMPARE(store.notice(), QString());
    }

    // A paste asked for while another still waits gives the waiting read up and reads again: the
    // newer paste lands where it was asked for, the older never does. Also while the older one's
    // text is being decoded.
    void theNewerPasteWins_data()
    {
        QTest::addColumn<bool>("decoding");
        QTest::newRow("older still read") << false;
        QTest::newRow("older being decoded") << true;
    }
    void theNewerPasteWins()
    {
        QFETCH(bool, decoding);
        Rig rig;
        HeldReader reader;
        NotesStore &store = rig.launch();
        store.setPasteReader(&reader);
        store.create();
        rig.type(QStringLiteral("hello world"));
        store.paste(6, 11, false);
        QVERIFY(reader.waiting());
        if (decoding)
            reader.answer(QByteArray(8 << 20, 'o'));
        store.paste(0, 0, true);
        QCOMPARE(reader.asked, 2);
        QCOMPARE(reader.cancelled, decoding ? 0 : 1);
        QVERIFY(reader.selection);
        QVERIFY(store.pasting());
        reader.answer("new ");
        QTRY_VERIFY(!store.pasting());
        QCOMPARE(store.draft(), QStringLiteral("new hello world"));
        // Nothing of the older paste lands later: its decode has ended and its result was delivered.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60'000));
        QCoreApplication::processEvents();
        QCOMPARE(store.draft(), QStringLiteral("new hello world"));
        QCOMPARE(store.notes().at(0).body, QStringLiteral("new hello world"));
    }

    // Megabytes past what the notes hold are cut on a worker to what they hold: what the notes held
    // stays, the file is within the bound and reads back.
    void aPastePastTheBoundIsCutToFit_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("editor open") << false;
        QTest::newRow("editor closed meanwhile") << true;
    }
    void aPastePastTheBoundIsCutToFit()
    {
        QFETCH(bool, closeFirst);
        Rig rig;
        HeldReader reader;
        NotesStore &store = rig.launch();
        store.setPasteReader(&reader);
        store.create();
        rig.type(QStringLiteral("ab"));
        store.paste(1, 1, false);
        if (closeFirst)
            store.save();
        QByteArray text;
        while (text.size() < 40'000'000)
            text += "Line of a long log, pasted \"whole\" into a note\n";
        reader.answer(text);
        QTRY_VERIFY_WITH_TIMEOUT(!store.pasting(), 30000);
        const QString landed = store.notes().at(0).body;
        QVERIFY(landed.startsWith(QStringLiteral("aLine of a long log")));
        QVERIFY(landed.endsWith(QLatin1Char('b')));
        QCOMPARE(store.notice(), QStringLiteral("Too long to keep: what was added was cut where the notes are full."));
        store.save();
        QTRY_VERIFY_WITH_TIMEOUT(!store.writing(), 30000);
        const qint64 size = QFileInfo(rig.path()).size();
        QVERIFY2(size <= NotesStore::maxFileBytes && size > NotesStore::maxFileBytes - 4096, QByteArray::number(size));
        QCOMPARE(rig.launch().notes().at(0).body, landed);
    }

    void changesNotifyOnlyWhenTheValueDiffers()
    {
        Rig rig;
        NotesStore &store = rig.launch();
        QSignalSpy editing(&store, &NotesStore::editingIDChanged);
        QSignalSpy title(&store, &NotesStore::draftTitleChanged);
        QSignalSpy notes(&store, &NotesStore::notesChanged);
        store.setDraftTitle(QString());
        store.setEditingID(std::nullopt);
        QCOMPARE(editing.count() + title.count(), 0);
        store.setDraftTitle(QStringLiteral("e\u0301"));
        store.setDraftTitle(QStringLiteral("\u00e9"));
        QCOMPARE(title.count(), 1);
        store.create();
        QCOMPARE(editing.count(), 1);
        QCOMPARE(notes.count(), 1);
        rig.type(QStringLiteral("x"));
        QCOMPARE(notes.count(), 2);
        rig.type(QStringLiteral("x"));
        QCOMPARE(notes.count(), 2);
    }

    // The write an exit() makes while the views may already be going: the latest notes reach the
    // file (typing in its debounce, behind a write on a worker, while the file is read, after a
    // write that failed), and the store leaves itself as it was: neither it nor its list models
    // emit anything, no retry is armed and the clock is not read.
    void writeForExitWritesAndTellsNoOne_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::newRow("typing in its debounce") << QStringLiteral("debounce");
        QTest::newRow("typing behind a write on a worker") << QStringLiteral("worker");
        QTest::newRow("typing while the file is read, a stored note deleted") << QStringLiteral("read");
        QTest::newRow("typing whose write failed, room given back") << QStringLiteral("failed");
    }
    void writeForExitWritesAndTellsNoOne()
    {
        QFETCH(QString, waiting);
        test::CountingClock clock;
        Rig rig;
        std::optional<Blockage> blockage;
        if (waiting == QLatin1String("failed")) {
            blockage.emplace(rig.dir.path(), true);
            if (!blockage->available())
                QSKIP("a tmpfs cannot be mounted here (it takes root)");
        }
        // The read and the large write wait for the pool: the write for exit waits for them.
        HeldPool pool;
        const bool reading = waiting == QLatin1String("read");
        if (reading)
            rig.put("[" + record(idA, "a", "one", "2") + "," + record(idB, "b", "two", "1") + "]");
        rig.store = std::make_unique<NotesStore>(rig.path(), clock,
                                                 reading ? NotesStore::Loading::onWorker : NotesStore::Loading::atOnce);
        NotesStore &store = *rig.store;
        QString last = QStringLiteral("last words");
        store.create();
        if (waiting == QLatin1String("worker")) {
            last = bigBody(4'000'000, true);
            rig.type(last + QStringLiteral(" first"));
            store.commitDraft(true);
            QVERIFY(store.writing());
        }
        if (reading)
            store.deleteNote(QString::fromLatin1(idA));
        if (blockage)
            QVERIFY(blockage->block());
        rig.type(last);
        if (blockage) {
            clock.clock.advance(NotesStore::debounce);
            QCOMPARE(store.notice(), diskFullNotice);
            QVERIFY(blockage->release());
        }
        QCOMPARE(store.loaded(), !reading);
        const std::vector<NoteRecord> before = store.notes();
        const int sleepers = clock.clock.sleepers();
        const int uses = clock.uses;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const QObject *object : {static_cast<QObject *>(&store), static_cast<QObject *>(store.notesModel()),
                                      static_cast<QObject *>(store.notePairs())}) {
            const QMetaObject *meta = object->metaObject();
            for (int i = 0; i < meta->methodCount(); ++i) {
                if (meta->method(i).methodType() != QMetaMethod::Signal)
                    continue;
                spies.push_back(std::make_unique<QSignalSpy>(object, meta->method(i)));
                QVERIFY2(spies.back()->isValid(), meta->method(i).methodSignature().constData());
            }
        }

        QVERIFY(store.writeForExit());
        for (const auto &spy : spies)
            QVERIFY2(spy->isEmpty(), spy->signal().constData());
        QCOMPARE(clock.uses, uses);
        QCOMPARE(clock.clock.sleepers(), sleepers);
        QCOMPARE(store.notes(), before);
        QCOMPARE(store.loaded(), !reading);
        const std::vector<NoteRecord> stored = decodeNotes(rig.file()).value();
        QCOMPARE(stored.size(), std::size_t(reading ? 2 : 1));
        QCOMPARE(stored.at(0).body, last);
        if (reading)
            QCOMPARE(stored.at(1).body, QStringLiteral("two"));
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts: the full disks are mounted where only this process sees them.
    test::enterPrivateMounts();
    QCoreApplication app(argc, argv);
    NotesStoreTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_notesstore.moc"
