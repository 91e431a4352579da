// labels: x11 e2e
// The built program with a large clipboard history in its data folder and xclip copying on its
// display: a quit while the history is still being read (its reading thread held, as a slow disk
// would hold it) keeps a copy made meanwhile; ten copies half a second apart over a 43 MB history
// are all recorded, the whole history is not written once per copy, and the GUI thread stays free
// for the notch.
#include "clipboard/ClipboardHistoryFile.h"
#include "drills/DrillSupport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrenhold;
using tavrenhold::test::Openbox;
using tavrenhold::test::ProgramRig;
using tavrenhold::test::XDriver;
namespace drill = tavrenhold::test::drill;

using tavrenhold::test::XclipCopier;

namespace {
constexpr double referenceNow = 800'000'000;

QByteArray procFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A number from a "name: value" line of a /proc file; -1 when it is not there.
qint64 procValue(const QString &path, const QByteArray &name)
{
    for (const QByteArray &line : procFile(path).split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().toLongLong();
    }
    return -1;
}

// User and system ticks one thread of a process has used; -1 once it is gone.
qint64 threadTicks(qint64 pid, qint64 tid)
{
    const QByteArray stat = procFile(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return f.size() > 12 ? f.at(11).toLongLong() + f.at(12).toLongLong() : -1;
}

QList<qint64> threadsOf(qint64 pid)
{
    QList<qint64> out;
    for (const QString &entry : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out << entry.toLongLong();
    return out;
}

// One text entry of the stored history.
ClipboardItem textEntry(const QString &text, double copiedAt, bool pinned = false)
{
    return {QUuid::createUuid(), ClipboardItem::Kind::text, text, std::nullopt, std::nullopt, pinned, copiedAt};
}

// A history of `large` texts of `length` characters each, a pinned note and `small` short texts.
std::vector<ClipboardItem> largeHistory(int large, qsizetype length, int small)
{
    std::vector<ClipboardItem> items{textEntry(QStringLiteral("pinned note"), referenceNow, true)};
    for (int i = 0; i < large; ++i)
        items.push_back(textEntry(QString(length, QChar(u'a' + i)), referenceNow - 100 - i));
    for (int i = 0; i < small; ++i)
        items.push_back(textEntry(QStringLiteral("small %1").arg(i), referenceNow - 1000 - i));
    return items;
}

// One thread of another process stopped through ptrace (a read that a slow disk holds), until
// release() or the end of the holder.
class HeldThread {
public:
    HeldThread() = default;
    HeldThread(const HeldThread &) = delete;
    ~HeldThread() { release(); }

    bool hold(pid_t tid)
    {
        if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0)
            return false;
        int status = 0;
        if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 || ::waitpid(tid, &status, __WALL) != tid
            || !WIFSTOPPED(status)) {
            ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
            return false;
        }
        m_tid = tid;
        return true;
    }
    void release()
    {
        if (m_tid > 0)
            ::ptrace(PTRACE_DETACH, m_tid, nullptr, nullptr);
        m_tid = 0;
    }
    [[nodiscard]] pid_t tid() const { return m_tid; }

private:
    pid_t m_tid = 0;
};

// Counts the whole writes of the history file: each one renames a new file into place.
class HistoryWrites {
public:
    explicit HistoryWrites(const QString &folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd < 0 || ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO) < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~HistoryWrites()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    [[nodiscard]] bool watching() const { return m_notifier != nullptr; }
    [[nodiscard]] int count()
    {
        drain();
        return m_count;
    }

private:
    void drain()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && qstrcmp(event->name, "clipboard-history.json") == 0)
                    ++m_count;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }
    int m_fd;
    int m_count = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The rows of the stored history, or nothing while it does not decode.
std::optional<std::vector<StoredRow>> storedRows(const QString &path) { return decodeHistory(procFile(path)); }

// Whether the stored history holds each of the texts, read again only when the file was replaced.
class StoredTexts {
public:
    explicit StoredTexts(QString path) : m_path(std::move(path)) {}
    [[nodiscard]] bool holds(const QStringList &texts)
    {
        const QFileInfo info(m_path);
        const QString stamp = QString::number(info.size()) + info.lastModified().toString(Qt::ISODateWithMs);
        if (stamp != m_stamp) {
            m_stamp = stamp;
            m_bytes = procFile(m_path);
        }
        return std::all_of(texts.begin(), texts.end(),
                           [&](const QString &text) { return m_bytes.contains("\"text\":\"" + text.toUtf8() + '"'); });
    }

private:
    QString m_path;
    QString m_stamp;
    QByteArray m_bytes;
};
} // namespace

class HistoryRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("xclip is not installed (scripts/bootstrap installs it)");
    }

    // SIGTERM while the history near its bound is being read, a text copied just before: the
    // program ends once the read is done, and the copy is in the file with everything stored.
    void aQuitWhileTheHistoryIsReadKeepsTheCopy()
    {
        ProgramRig rig;
        QVERIFY(rig.startBus());
        const QString data = rig.home.filePath(QStringLiteral("data/app.tavrenhold"));
        const QString history = data + QStringLiteral("/clipboard-history.json");
        QVERIFY(QDir().mkpath(data));
        const std::vector<ClipboardItem> stored = largeHistory(4, 14'400'000, 31);
        QVERIFY(ClipboardHistoryStore(data).persist(stored));
        const qint64 fileSize = QFileInfo(history).size();
        QVERIFY(fileSize > 57'000'000 && fileSize <= ClipboardHistoryStore::maxFileBytes);

        rig.start();
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));
        const qint64 pid = rig.program.processId();
        // The worker that has read the file in and is decoding it is held there.
        HeldThread reader;
        QDeadlineTimer deadline(30000);
        while (reader.tid() == 0 && !deadline.hasExpired() && rig.program.state() == QProcess::Running) {
            for (const qint64 tid : threadsOf(pid)) {
                if (tid != pid && procValue(QStringLiteral("/proc/%1/task/%2/io").arg(pid).arg(tid), "rchar") >= fileSize
                    && reader.hold(pid_t(tid)))
                    break;
            }
            QTest::qWait(1);
        }
        if (reader.tid() == 0 && errno == EPERM)
            QSKIP("this test may not trace the program's threads");
        QVERIFY2(reader.tid() != 0, "no thread of the program was found reading the history");

        XclipCopier copier;
        QVERIFY(copier.start("copied while the history is read"));
        QVERIFY2(QTest::qWaitFor([&] { return copier.served(); }, 20000), copier.said.constData());

        rig.program.terminate();
        // The program is in its quit, waiting for the read, once its main thread has sat in a wait
        // for a while rather than in its event loop.
        int waiting = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const bool futex = procFile(QStringLiteral("/proc/%1/task/%1/wchan").arg(pid)).contains("futex");
                waiting = futex ? waiting + 1 : 0;
                return waiting >= 20;
            },
            30000));
        reader.release();
        QVERIFY2(rig.program.waitForFinished(60000), "the program did not end once the read was let go");
        // Ended cleanly: every service it made is gone before the application, none aborting.
        QCOMPARE(rig.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(rig.program.exitCode(), 0);

        const auto rows = storedRows(history);
        QVERIFY(rows);
        const auto copied = std::count_if(rows->begin(), rows->end(), [](const StoredRow &r) {
            return r.text == QStringLiteral("copied while the history is read");
        });
        qInfo("after the quit: %zu rows stored, the copy %s", rows->size(), copied ? "among them" : "missing");
        QCOMPARE(copied, 1);
        QCOMPARE(rows->size(), stored.size() + 1);
    }

    // Ten small copies half a second apart with a 43 MB history: every one is recorded, the
    // history is written whole at most a few times, the GUI thread stays mostly idle, and the
    // notch opens under the pointer meanwhile.
    void tenCopiesOverALargeHistory()
    {
        ProgramRig rig;
        drill::Desktop desktop;
        QVERIFY(desktop.start(rig));
        XDriver &driver = desktop.driver;
        QVERIFY(rig.writeDefaults({{QStringLiteral("style.theme"), QStringLiteral("dark")}}));
        const QString data = rig.home.filePath(QStringLiteral("data/app.tavrenhold"));
        const QString history = data + QStringLiteral("/clipboard-history.json");
        QVERIFY(QDir().mkpath(data));
        const std::vector<ClipboardItem> stored = largeHistory(3, 14'300'000, 20);
        QVERIFY(ClipboardHistoryStore(data).persist(stored));
        const qint64 fileSize = QFileInfo(history).size();
        HistoryWrites writes(data);
        QVERIFY(writes.watching());
        StoredTexts texts(history);

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        driver.moveTo(100, screen.height() - 100);
        rig.start();
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));
        const qint64 pid = rig.program.processId();
        QVERIFY2(QTest::qWaitFor([] { return drill::looksCollapsed(drill::notchBox()); }, 30000),
                 rig.program.readAllStandardError().constData());
        // A first copy is written once the history is in: from then on the program is settled.
        std::list<XclipCopier> copiers;
        QVERIFY(copiers.emplace_back().start("before the ten"));
        QVERIFY(QTest::qWaitFor([&] { return texts.holds({QStringLiteral("before the ten")}); }, 60000));

        const int writesBefore = writes.count();
        const qint64 bytesBefore = procValue(QStringLiteral("/proc/%1/io").arg(pid), "write_bytes");
        const qint64 ticksBefore = threadTicks(pid, pid);
        QElapsedTimer wall;
        wall.start();
        QStringList copies;
        QTimer pace;
        pace.setInterval(500);
        QObject::connect(&pace, &QTimer::timeout, [&] {
            const QString text = QStringLiteral("copy %1").arg(copies.size());
            if (copiers.emplace_back().start(text.toUtf8()))
                copies << text;
            if (copies.size() == 10)
                pace.stop();
        });
        pace.start();
        // The pointer opens the notch three times while the copies come.
        QList<qint64> opening;
        for (const int after : {2, 5, 8}) {
            QVERIFY(QTest::qWaitFor([&] { return copies.size() >= after; }, 20000));
            const qint64 took = drill::hoverOpens(driver, 15000);
            QVERIFY2(took >= 0, "the notch did not open and close under the pointer");
            opening << took;
        }
        QVERIFY(QTest::qWaitFor([&] { return copies.size() == 10; }, 20000));
        const bool all = QTest::qWaitFor([&] { return texts.holds(copies); }, 60000);
        const auto recorded =
            std::count_if(copies.begin(), copies.end(), [&](const QString &text) { return texts.holds({text}); });
        const qint64 busy = threadTicks(pid, pid) - ticksBefore;
        const qint64 bytes = procValue(QStringLiteral("/proc/%1/io").arg(pid), "write_bytes") - bytesBefore;
        const int written = writes.count() - writesBefore;
        QStringList opened;
        for (const qint64 ms : opening)
            opened << QString::number(ms);
        qInfo("history %.1f MB; ten copies, %d recorded, in %.1f s: %d whole writes of the history, %.0f MB written, "
              "GUI thread busy %.2f s; the notch opened in %s ms",
              double(fileSize) / 1e6, int(recorded), double(wall.elapsed()) / 1000.0, written, double(bytes) / 1e6,
              double(busy) / drill::ticksPerSecond(), qPrintable(opened.join(QStringLiteral(", "))));
        QVERIFY2(all, "a copy was never recorded");
        QVERIFY2(written <= 3, qPrintable(QStringLiteral("%1 whole writes").arg(written)));
        // A write per copy kept the GUI thread busy for more than five of the seven seconds.
        QVERIFY2(double(busy) / drill::ticksPerSecond() < 2.5, qPrintable(QString::number(busy)));

        rig.program.terminate();
        QVERIFY(rig.program.waitForFinished(30000));
        QCOMPARE(rig.program.exitStatus(), QProcess::NormalExit);
        const auto rows = storedRows(history);
        QVERIFY(rows);
        QCOMPARE(rows->size(), stored.size() + 11);
    }
};

int main(int argc, char **argv) { return tavrenhold::test::runOnPrivateDisplay<HistoryRunTest>(argc, argv); }

#include "tst_historyrun.moc"
