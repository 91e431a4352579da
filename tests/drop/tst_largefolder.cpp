// labels: unit
// A parked folder of 100,000 files, the size people reach, through everything the shelf does to an
// item: dragged out, removed, cleared, replaced by a drop of the same name, expired by the sweep or
// at start, and left over from an earlier run. The model changes at once while the files are copied
// or deleted in the background, the event loop keeps running meanwhile, and nothing else is lost.
// Each row prints the longest time the event loop stood still (a figure, not a limit).
#include "drop/DropPane.h"
#include "drop/FileTrees.h"
#include "drop/ShelfFiles.h"
#include "fakes/ManualClock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

using namespace tavrenhold;
using namespace std::chrono_literals;
using tavrenhold::test::countFiles;

namespace {

constexpr int folders = 100;
constexpr int filesPerFolder = 1000;
constexpr int fileCount = folders * filesPerFolder;

const QString uuid = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

// A tree of `fileCount` small files in `folders` folders; false when it could not be made.
bool makeTree(const QString &root)
{
    for (int folder = 0; folder < folders; ++folder) {
        const QByteArray path = QFile::encodeName(root + "/d" + QString::number(folder));
        if (!QDir().mkpath(QString::fromUtf8(path)))
            return false;
        for (int i = 0; i < filesPerFolder; ++i) {
            const int fd =
                ::open((path + "/f" + QByteArray::number(i)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            (void)::write(fd, "x", 1);
            ::close(fd);
        }
    }
    return true;
}

// The same tree, its files hard links to those of `from` (made once with makeTree): each row gets
// a full-size folder of its own at a fraction of the cost of writing one.
bool linkTree(const QString &from, const QString &root)
{
    for (int folder = 0; folder < folders; ++folder) {
        const QByteArray source = QFile::encodeName(from + "/d" + QString::number(folder));
        const QByteArray path = QFile::encodeName(root + "/d" + QString::number(folder));
        if (!QDir().mkpath(QString::fromUtf8(path)))
            return false;
        for (int i = 0; i < filesPerFolder; ++i) {
            const QByteArray name = "/f" + QByteArray::number(i);
            if (::link((source + name).constData(), (path + name).constData()) != 0)
                return false;
        }
    }
    return true;
}

// Counts the event loop's turns, through a 1 ms timer, and the longest time between two of them.
class StallMonitor {
public:
    StallMonitor()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceLast.restart());
            ++m_ticks;
        });
        m_sinceLast.start();
        m_timer.start();
    }
    [[nodiscard]] int ticks() const { return m_ticks; }
    [[nodiscard]] qint64 longestMs() const { return std::max(m_longest, m_sinceLast.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

} // namespace

class LargeFolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(makeTree(m_template.filePath("tree"))); }

    void everyWayOut_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("dragged out") << "drag";
        QTest::newRow("removed") << "remove";
        QTest::newRow("cleared") << "clear";
        QTest::newRow("replaced by a drop of the same name") << "replace";
        QTest::newRow("expired, found by the sweep") << "sweep";
        QTest::newRow("expired, found at start") << "expired";
        QTest::newRow("a cut-off copy of an earlier run") << "partial";
        QTest::newRow("a drag-out copy a day old") << "dragout";
    }
    void everyWayOut()
    {
        QFETCH(QString, way);
        QTemporaryDir root;
        test::ManualClock clock;
        const QString shelf = root.filePath("cache/DropShelf");
        const QString dragOut = root.filePath("cache/DragOut");
        // A small file parked beside the folder: it must come through everything untouched.
        const QString other = shelf + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + "-other.txt";
        QVERIFY(QDir().mkpath(shelf));
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("other");
        file.close();
        QString tree = shelf + "/" + uuid + "-tree";
        if (way == "partial")
            tree = shelf + "/.partial-" + uuid;
        else if (way == "dragout")
            tree = dragOut + "/" + uuid + "/tree";
        QVERIFY(linkTree(m_template.filePath("tree"), tree));
        const QDateTime now = clock.wallNow();
        QVERIFY(shelf::setModified(other, now.addSecs(-3600)));
        QVERIFY(shelf::setModified(tree, now.addSecs(way == "expired" ? -25 * 3600 : -7200)));
        if (way == "dragout")
            QVERIFY(shelf::setModified(QFileInfo(tree).absolutePath(), now.addSecs(-25 * 3600)));

        std::unique_ptr<DropPane> pane;
        const auto launch = [&] { pane = std::make_unique<DropPane>(shelf, clock); };
        const auto names = [&] {
            QStringList out;
            for (const ShelfItem &item : pane->items())
                out << item.name;
            return out;
        };
        const auto visible = [](const QString &folder) {
            return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        };
        const bool atStart = way == "expired" || way == "partial" || way == "dragout";
        if (!atStart) {
            launch();
            QCOMPARE(names(), (QStringList{"tree", "other.txt"}));
        }

        StallMonitor monitor;
        std::optional<std::optional<QString>> dragged;
        std::optional<QString> named;
        QObject context;
        if (atStart) {
            launch();
        } else if (way == "drag") {
            named = pane->prepareDragOut(pane->items().front().id.toString(), &context,
                                         [&](std::optional<QString> path) { dragged = std::move(path); });
        } else if (way == "remove") {
            pane->remove(pane->items().front().id.toString());
        } else if (way == "clear") {
            pane->clear();
        } else if (way == "replace") {
            const QString small = root.filePath("src/tree/only.txt");
            QVERIFY(QDir().mkpath(QFileInfo(small).absolutePath()));
            QFile one(small);
            QVERIFY(one.open(QIODevice::WriteOnly));
            one.close();
            pane->ingest({QUrl::fromLocalFile(QFileInfo(small).absolutePath())});
            QVERIFY(QTest::qWaitFor([&] { return !pane->isCopying(); }, 60000));
        } else if (way == "sweep") {
            clock.advance(22h + 900s);
        }

        // The shelf shows the change at once; the files are still being copied or deleted.
        const QStringList expected = way == "drag"      ? QStringList{"tree", "other.txt"}
                                     : way == "replace" ? QStringList{"other.txt", "tree"}
                                     : way == "clear"   ? QStringList{}
                                                        : QStringList{"other.txt"};
        QCOMPARE(names(), expected);
        if (way != "drag")
            QVERIFY(!visible(shelf).contains(QFileInfo(tree).fileName()));
        QVERIFY2(pane->isBusy(), "the work was over when the call returned");
        const int ticksBefore = monitor.ticks();
        QVERIFY(QTest::qWaitFor([&] { return !pane->isBusy(); }, 240000));
        QVERIFY2(monitor.ticks() > ticksBefore + 10, "the event loop stood still while the files were handled");
        qInfo("longest stall of the event loop: %lld ms", monitor.longestMs());

        // Only the tree went (or, dragged out, came out whole beside it); the other file stayed
        // unless the whole shelf was cleared.
        QVERIFY(!QFileInfo::exists(tree) || way == "drag");
        QCOMPARE(QDir(shelf).entryList({".trash-*", ".partial-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        QCOMPARE(QDir(dragOut).entryList({".trash-*", ".partial-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        QFile kept(other);
        QCOMPARE(kept.open(QIODevice::ReadOnly), way != "clear");
        if (way != "clear")
            QCOMPARE(kept.readAll(), QByteArray("other"));
        if (way == "drag") {
            QVERIFY(dragged && *dragged);
            QCOMPARE(**dragged, named.value_or(QString()));
            QCOMPARE(QFileInfo(**dragged).fileName(), QStringLiteral("tree"));
            QCOMPARE(countFiles(**dragged), fileCount);
            QCOMPARE(countFiles(tree), fileCount);
        } else if (way == "replace") {
            QCOMPARE(countFiles(pane->items().back().url.toLocalFile()), 1);
        }
    }

private:
    // The tree every row links its own from; beside the rows' folders, on the same file system.
    QTemporaryDir m_template;
};

QTEST_GUILESS_MAIN(LargeFolderTest)
#include "tst_largefolder.moc"
