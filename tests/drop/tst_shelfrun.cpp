// labels: x11 e2e
// The built program on a private display with openbox and a private session bus, and other
// programs' drags driven through XTEST: a Qt window drags a file onto the notch, a GTK window
// promises a file by direct save (kept and broken promises), and a shelf chip is dragged out onto a
// Qt window that takes copies, a folder of 100,000 files too, dropped before its copy is made, and
// flung onto a GTK window that answers only once it has read the files (the notch opening on hover
// after each such drop) and onto a GTK window that leaves the drop to GTK's own handling, flung
// quickly and let go before the program could begin the drag too.
#include "drop/DropPane.h"
#include "drop/FileDragSource.h"
#include "drop/FileTrees.h"
#include "e2e/ProgramRig.h"
#include "peers/SystemPython.h"
#include "x11/GuiPing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xtest.h>

using tavrenhold::test::countFiles;
using tavrenhold::test::dieWithParent;
using tavrenhold::test::Openbox;
using tavrenhold::test::ProgramRig;
using tavrenhold::test::windowPlaces;
using tavrenhold::test::XDriver;

namespace {

// Read by the program: its drags go as on a Qt the release hold was not made for.
constexpr const char *noReleaseHold = "TAVRENHOLD_TEST_NO_RELEASE_HOLD";

const QRegularExpression parkedName(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-(.+)$"));

// Where the GTK target windows are asked to be (a framed one is placed by the window manager).
constexpr QRect gtkPlace(560, 600, 300, 200);

// The shelf entry id the tests park their chips under.
constexpr const char *chipId = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// The environment of the GTK peers: X11, no accessibility bus.
QProcessEnvironment gtkEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    return env;
}

QImage grab() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Another program whose output lines the test reads.
class Peer {
public:
    ~Peer() { ProgramRig::stop(process); }

    bool start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(env);
        dieWithParent(process);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        return process.waitForStarted(10000) && said(QStringLiteral("ready"));
    }
    // Waits until a line starting with `prefix` came; returns it.
    QString line(const QString &prefix, int timeout = 20000)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                m_out += QString::fromUtf8(process.readAllStandardOutput());
                for (const QString &l : m_out.split(QLatin1Char('\n'))) {
                    if (l.startsWith(prefix)) {
                        found = l;
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }
    bool said(const QString &prefix, int timeout = 20000) { return !line(prefix, timeout).isNull(); }
    // Whether a line starting with `prefix` came, without waiting.
    bool saidYet(const QString &prefix)
    {
        m_out += QString::fromUtf8(process.readAllStandardOutput());
        return m_out.startsWith(prefix) || m_out.contains(QLatin1Char('\n') + prefix);
    }
    [[nodiscard]] QString output() const { return m_out; }

    QProcess process;

private:
    QString m_out;
};

} // namespace

class ShelfRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_screen = QGuiApplication::primaryScreen()->geometry();
        m_centreX = m_screen.center().x() + 1;
        QVERIFY(m_openbox.start(m_driver.connection()));
    }

    // A Qt window's drag of a file, released in the hover strip at the top or on the drop band below
    // the bar: the notch opens on the Drop pane, answers copy (never move, which would delete the
    // original), and parks the file.
    void aQtDragParksAFile_data()
    {
        QTest::addColumn<int>("releaseY");
        QTest::newRow("hover strip") << 12;
        QTest::newRow("drop band below the bar") << 90;
    }
    void aQtDragParksAFile()
    {
        QFETCH(int, releaseY);
        ProgramRig rig;
        QVERIFY(rig.startBus());
        QVERIFY(rig.writeDefaults({{QStringLiteral("style.theme"), QStringLiteral("dark")}}));
        const QString file = rig.home.filePath(QStringLiteral("files/a.txt"));
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("dragged bytes");
        out.close();

        const QRect place(200, 500, 160, 120);
        Peer peer;
        QVERIFY(peer.start(QStringLiteral(TAVRENHOLD_DRAG_PEER),
                           {QStringLiteral("source"), QString::number(place.x()), QString::number(place.y()),
                            QString::number(place.width()), QString::number(place.height()), file}));
        startProgram(rig);
        const int emptyBar = brightInBar(grab());

        dragTo(place.center(), QPoint(m_centreX, releaseY));
        const QString shelf = shelfOf(rig);
        QTRY_VERIFY2_WITH_TIMEOUT(parked(shelf, QStringLiteral("a.txt")).size() == 1,
                                  qPrintable(peer.output() + rig.program.readAllStandardError()), 30000);
        QCOMPARE(readFile(shelf + QLatin1Char('/') + parked(shelf, QStringLiteral("a.txt")).first()),
                 QByteArray("dragged bytes"));
        QCOMPARE(peer.line(QStringLiteral("result ")), QStringLiteral("result %1").arg(int(Qt::CopyAction)));
        QCOMPARE(readFile(file), QByteArray("dragged bytes")); // the original stays

        // Closed again, the bar carries the shelf's badge: its symbol and "1" in ink.
        m_driver.moveTo(100, m_screen.height() - 100);
        QTRY_VERIFY2_WITH_TIMEOUT(
            brightInBar(grab()) > emptyBar + 15,
            qPrintable(QStringLiteral("%1 bright pixels, %2 before").arg(brightInBar(grab())).arg(emptyBar)), 20000);
    }

    // A GTK window's promised file: written by the source into a staging folder and parked, on the
    // hover strip or the drop band, under a name that fits the file system. A link or a FIFO the
    // source planted in place of the file is not parked and its staging folder goes at once; a
    // broken promise leaves its staging folder until the next start. Either way the next start
    // lists nothing: the collapsed bar shows no shelf badge.
    void promisedFiles_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("releaseY");
        QTest::newRow("kept") << QStringLiteral("save") << QStringLiteral("promised.txt") << 12;
        QTest::newRow("kept, on the drop band") << QStringLiteral("save") << QStringLiteral("promised.txt") << 90;
        QTest::newRow("kept, 300-character name") << QStringLiteral("save") << QString(296, QLatin1Char('p')) + ".txt" << 12;
        QTest::newRow("broken") << QStringLiteral("fail") << QStringLiteral("promised.txt") << 12;
        QTest::newRow("planted link") << QStringLiteral("link") << QStringLiteral("promised.txt") << 12;
        QTest::newRow("planted FIFO") << QStringLiteral("fifo") << QStringLiteral("promised.txt") << 12;
    }
    void promisedFiles()
    {
        QFETCH(QString, mode);
        QFETCH(QString, name);
        QFETCH(int, releaseY);
        ProgramRig rig;
        QVERIFY(rig.startBus());
        QVERIFY(rig.writeDefaults({{QStringLiteral("style.theme"), QStringLiteral("dark")}}));
        const QProcessEnvironment env = gtkEnvironment();
        // What a planted link points at: a file of the user's the source wants to get hold of.
        const QString secret = rig.home.filePath(QStringLiteral("secret.txt"));
        QFile secretFile(secret);
        QVERIFY(secretFile.open(QIODevice::WriteOnly));
        secretFile.write("secret bytes");
        secretFile.close();
        const QString content = mode == QLatin1String("link") ? secret : QStringLiteral("promised bytes");
        const QRect place(200, 500, 160, 120);
        Peer peer;
        QVERIFY2(peer.start(tavrenhold::test::systemPython(),
                            {QStringLiteral(TAVRENHOLD_XDS_SOURCE), QString::number(place.x()), QString::number(place.y()),
                             QString::number(place.width()), QString::number(place.height()), name, content, mode},
                            env),
                 qPrintable(peer.process.readAllStandardError()));
        startProgram(rig);
        const int emptyBar = brightInBar(grab());

        dragTo(place.center(), QPoint(m_centreX, releaseY));
        QVERIFY2(peer.said(QStringLiteral("asked "), 30000), qPrintable(peer.output() + peer.process.readAllStandardError()));
        const QString shelf = shelfOf(rig);
        const auto staging = [&] { return QDir(shelf).entryList({QStringLiteral("staging-*")}, QDir::Dirs); };
        if (mode == QLatin1String("save")) {
            QTRY_VERIFY_WITH_TIMEOUT(parked(shelf, QString()).size() == 1, 30000);
            const QString stored = parked(shelf, QString()).first();
            const QString shown = parkedName.match(stored).captured(1);
            QVERIFY2(stored.toUtf8().size() <= 255, qPrintable(stored));
            QVERIFY2(shown.endsWith(QLatin1String(".txt")) && name.startsWith(shown.chopped(4)), qPrintable(shown));
            QCOMPARE(readFile(shelf + QLatin1Char('/') + stored), QByteArray("promised bytes"));
            QTRY_COMPARE_WITH_TIMEOUT(staging(), QStringList(), 10000);
        } else {
            QVERIFY(peer.said(QStringLiteral("end"), 30000));
            if (mode == QLatin1String("fail")) {
                QTRY_COMPARE_WITH_TIMEOUT(staging().size(), 1, 10000);
                const QDir folder(shelf + QLatin1Char('/') + staging().first());
                QCOMPARE(folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
            } else {
                // Refused (a planted link is never followed), and its staging folder is gone.
                QTRY_VERIFY_WITH_TIMEOUT(everything(shelf).isEmpty(), 15000);
            }
            // Nothing is parked while the drop is settled (the copy of a parked file takes milliseconds).
            QVERIFY(!QTest::qWaitFor([&] { return !parked(shelf, QString()).isEmpty(); }, 3000));
            QCOMPARE(readFile(secret), QByteArray("secret bytes"));

            ProgramRig::stop(rig.program);
            startProgram(rig);
            QTRY_COMPARE_WITH_TIMEOUT(everything(shelf), QStringList(), 15000);
            QVERIFY(!QTest::qWaitFor([&] { return brightInBar(grab()) > emptyBar + 15; }, 3000));
            QCOMPARE(readFile(secret), QByteArray("secret bytes"));
        }
    }

    // A chip dragged onto another program's window: that program gets a copy outside the shelf with
    // the same bytes (a folder with all it holds), and the item leaves the shelf. The copy is made on
    // a worker while the drag runs: for a folder of 100,000 files (seconds of work) the other window
    // sees the drag while the copy is still being made, the button is let go before it is whole,
    // and the drop waits for it, while the pointer moves on and the surface closes (taking the
    // chip's view with it). Prints how long each step took (figures, not limits). Once more as on a
    // Qt the release hold was not made for: the drag begins once the copy is whole.
    void aChipDraggedOut_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("files"); // extra files in the folder, 1,000 a subfolder
        QTest::addColumn<bool>("hold"); // false: the drag as on a Qt the release hold was not made for
        QTest::newRow("file") << false << 0 << true;
        QTest::newRow("folder") << true << 0 << true;
        QTest::newRow("folder of 100,000 files") << true << 100000 << true;
        QTest::newRow("file, the drag begun once the copy is whole") << false << 0 << false;
    }
    void aChipDraggedOut()
    {
        QFETCH(bool, folder);
        QFETCH(int, files);
        QFETCH(bool, hold);
        ProgramRig rig;
        QVERIFY(prepareDropRig(rig));
        const QString shelf = shelfOf(rig);
        QVERIFY(QDir().mkpath(shelf));
        const QString name = folder ? QStringLiteral("outdir") : QStringLiteral("out.txt");
        const QString stored = shelf + QLatin1Char('/') + QLatin1String(chipId) + QLatin1Char('-') + name;
        const QString file = folder ? stored + QStringLiteral("/inner/out.txt") : stored;
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile seed(file);
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write("chip bytes");
        seed.close();
        QVERIFY(fillFolder(stored, files));
        const QString dragOut = rig.home.filePath(QStringLiteral("cache/app.tavrenhold/DragOut"));
        // The copy is whole once its folder has its own (visible) name.
        const auto whole = [&] { return !QDir(dragOut).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(); };

        const QRect place(560, 600, 300, 200);
        Peer peer;
        QVERIFY(peer.start(QStringLiteral(TAVRENHOLD_DRAG_PEER),
                           {QStringLiteral("target"), QString::number(place.x()), QString::number(place.y()),
                            QString::number(place.width()), QString::number(place.height())}));
        if (!hold)
            qputenv(noReleaseHold, "1");
        {
            const auto unset = qScopeGuard([] { qunsetenv(noReleaseHold); }); // this process drags too
            startProgram(rig);
        }

        const QRect chip = restingChip(rig);
        QVERIFY(chip.isValid());

        QElapsedTimer clock;
        qint64 entered = -1;
        qint64 madeWhole = -1;
        bool wholeAtRelease = false;
        bool enteredBeforeWhole = false;
        // For the large folder the button is let go soon after the other window saw the drag.
        const auto watch = [&] {
            if (madeWhole < 0 && whole())
                madeWhole = clock.elapsed();
            if (entered < 0 && peer.said(QStringLiteral("entered"), 0)) {
                entered = clock.elapsed();
                enteredBeforeWhole = madeWhole < 0 && !whole();
            }
            return files > 0 && entered >= 0;
        };
        dragTo(
            chip.center(), place.center(), [&] { clock.start(); }, watch, [&] { wholeAtRelease = whole(); }, files ? 12 : 40);
        const qint64 released = clock.elapsed();
        // The pointer goes on moving once the button is let go, as a hand does.
        QString line;
        qint64 closed = -1;
        for (int i = 0; line.isNull() && i < (files ? 1500 : 375); ++i) {
            m_driver.moveBy(i % 2 ? 3 : -3, 0);
            line = peer.line(QStringLiteral("dropped "), 80);
            if (closed < 0 && line.isNull() && !chipBox(grab()).isValid())
                closed = clock.elapsed();
        }
        (void)watch();
        qInfo("drag seen by the other window %lld ms after the press; copy whole at %lld ms; released at %lld ms "
              "(copy %s); surface closed at %lld ms; dropped at %lld ms",
              entered, madeWhole, released, wholeAtRelease ? "whole" : "not whole", closed,
              line.isNull() ? -1 : clock.elapsed());
        QVERIFY2(!line.isNull(), qPrintable(peer.output() + rig.program.readAllStandardError()));
        if (files) {
            QVERIFY2(enteredBeforeWhole, "the drag began only once the copy was whole");
            // Whether the drop had to wait depends on how fast this machine copies: said, not judged.
            if (wholeAtRelease)
                qInfo("the copy was whole before the release: the drop did not have to wait");
        }
        const QString received = line.mid(8);
        QVERIFY2(received.startsWith(rig.home.filePath(QStringLiteral("cache/app.tavrenhold/DragOut/"))),
                 qPrintable(received));
        QCOMPARE(QFileInfo(received).fileName(), name);
        QCOMPARE(readFile(folder ? received + QStringLiteral("/inner/out.txt") : received), QByteArray("chip bytes"));
        if (files)
            QCOMPARE(countFiles(received), files + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(stored), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(everything(shelf), QStringList(), 120000);
        QCOMPARE(readFile(folder ? received + QStringLiteral("/inner/out.txt") : received), QByteArray("chip bytes"));
        QVERIFY2(rig.program.state() == QProcess::Running,
                 qPrintable(QStringLiteral("the program ended (status %1)").arg(rig.program.exitCode())));
    }

    // A chip flung onto a GTK window that takes files as copies as a file manager does (it answers
    // only once it has read the files): the drop is taken every time, each from a fresh start.
    void aChipDroppedOnGtkWindow()
    {
        const QRect place = gtkPlace;
        Peer peer;
        QVERIFY2(startGtkTarget(peer), qPrintable(peer.process.readAllStandardError()));
        constexpr int tries = 10;
        for (int i = 0; i < tries; ++i) {
            ProgramRig rig;
            QVERIFY(prepareDropRig(rig));
            const QString stored = parkChip(rig, QStringLiteral("out%1.txt").arg(i));
            QVERIFY(!stored.isEmpty());
            startProgram(rig);
            const QRect chip = restingChip(rig);
            QVERIFY(chip.isValid());

            const qsizetype before = peer.output().count(QStringLiteral("drop ended"));
            // A quick fling, let go as soon as the pointer is over the window: before it answered.
            dragTo(chip.center(), place.center(), {}, {}, {}, 4, 0);
            const QString line = peer.line(QStringLiteral("dropped ") + rig.home.path(), 30000);
            QVERIFY2(!line.isNull(), qPrintable(QStringLiteral("try %1 of %2: nothing dropped\n").arg(i + 1).arg(tries)
                                                + peer.output() + rig.program.readAllStandardError()));
            QCOMPARE(readFile(line.mid(8)), QByteArray("chip bytes"));
            QCOMPARE(peer.output().count(QStringLiteral("drop ended")), before + 1);
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(stored), 15000);
        }
    }

    // A quick fling onto a framed GTK window that leaves the drop to GTK's own handling (it answers
    // at once and reads the files at the drop), each from a fresh start: every drop is taken. The
    // same fling from a plain Qt drag source is the control: each of its drags reaches the window
    // too, but without a hold Qt takes a release that beats the window's first answer as a refusal,
    // so on a busy machine some of its drops may be refused; its count is reported.
    void aQuickFlingOntoGtksOwnDropHandling_data()
    {
        QTest::addColumn<bool>("chip");
        QTest::addColumn<int>("tries");
        QTest::newRow("a shelf chip") << true << 10;
        QTest::newRow("a plain Qt drag source") << false << 4;
    }
    void aQuickFlingOntoGtksOwnDropHandling()
    {
        QFETCH(bool, chip);
        QFETCH(int, tries);
        Peer target;
        QVERIFY2(startGtkTarget(target, true), qPrintable(target.process.readAllStandardError()));
        const QRect place = framedTargetPlace();
        QVERIFY(place.isValid());
        int dropped = 0;
        QStringList failed;
        for (int i = 0; i < tries; ++i) {
            const auto entered = [&] {
                (void)target.saidYet(QStringLiteral("entered")); // reads what the window said
                return target.output().count(QStringLiteral("entered"));
            };
            const qsizetype enteredBefore = entered();
            ProgramRig rig;
            QVERIFY(prepareDropRig(rig));
            const QString file = chip ? parkChip(rig, QStringLiteral("fling.txt"))
                                      : writeChipBytes(rig.home.filePath(QStringLiteral("files/fling.txt")));
            QVERIFY(!file.isEmpty());
            Peer source;
            QPoint from;
            if (chip) {
                startProgram(rig);
                const QRect box = restingChip(rig);
                QVERIFY(box.isValid());
                from = box.center();
            } else {
                const QRect origin(200, 500, 160, 120);
                QVERIFY(source.start(QStringLiteral(TAVRENHOLD_DRAG_PEER),
                                     {QStringLiteral("source"), QString::number(origin.x()), QString::number(origin.y()),
                                      QString::number(origin.width()), QString::number(origin.height()), file}));
                from = origin.center();
            }
            // Let go as soon as the pointer is over the window.
            dragTo(from, place.center(), {}, {}, {}, 4, 0);
            const bool took = !target.line(QStringLiteral("dropped ") + rig.home.path(), 15000).isNull();
            dropped += took ? 1 : 0;
            if (!took)
                failed << QStringLiteral("try %1: %2").arg(i + 1).arg(QString::fromUtf8(rig.program.readAllStandardError()));
            QVERIFY2(entered() > enteredBefore,
                     qPrintable(QStringLiteral("try %1: the drag did not reach the window\n").arg(i + 1) + target.output()));
            m_driver.moveTo(100, m_screen.height() - 100);
        }
        qInfo("%d of %d flings dropped", dropped, tries);
        if (chip)
            QVERIFY2(dropped == tries, qPrintable(failed.join(QLatin1Char('\n')) + QLatin1Char('\n') + target.output()));
    }

    // A fling let go before its drag could begin, as on a busy GUI thread: the program is held still
    // from just after it took the press until the button is up over the window, so it reads the
    // moves that make the drag and the release at once. The drag still begins, and drops there.
    void aFlingLetGoBeforeItsDragBegan_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::newRow("onto GTK's own drop handling") << true;
        QTest::newRow("onto a window that reads the files first") << false;
    }
    void aFlingLetGoBeforeItsDragBegan()
    {
        if (!tavrenhold::FileDragSource::releaseHoldWorks())
            QSKIP("this Qt runs drags the hold was not made for: such a fling drags nothing");
        QFETCH(bool, plain);
        Peer target;
        QVERIFY2(startGtkTarget(target, plain), qPrintable(target.process.readAllStandardError()));
        const QRect place = plain ? framedTargetPlace() : gtkPlace;
        QVERIFY(place.isValid());

        ProgramRig rig;
        QVERIFY(prepareDropRig(rig));
        const QString stored = parkChip(rig, QStringLiteral("fling.txt"));
        QVERIFY(!stored.isEmpty());
        startProgram(rig);
        const QRect chip = restingChip(rig);
        QVERIFY(chip.isValid());

        m_driver.moveTo(chip.center().x(), chip.center().y());
        m_driver.press(1);
        tavrenhold::test::GuiPing ping(qgetenv("DISPLAY"), tavrenhold::test::GuiPing::Aim::pointer);
        QVERIFY2(ping.caughtUp(30000), "the program did not take the press");
        const pid_t program = pid_t(rig.program.processId());
        QCOMPARE(::kill(program, SIGSTOP), 0);
        auto resume = qScopeGuard([program] { ::kill(program, SIGCONT); });
        QVERIFY(QTest::qWaitFor([&] { return stopped(program); }, 10000));
        const QPoint to = place.center();
        QPoint at = chip.center();
        for (int i = 1; i <= 4; ++i) {
            const QPoint next = chip.center() + (to - chip.center()) * i / 4;
            m_driver.moveBy(next.x() - at.x(), next.y() - at.y());
            at = next;
        }
        m_driver.release(1);
        resume.dismiss();
        QCOMPARE(::kill(program, SIGCONT), 0);

        const QString line = target.line(QStringLiteral("dropped ") + rig.home.path(), 30000);
        QVERIFY2(!line.isNull(), qPrintable(QStringLiteral("nothing dropped\n") + target.output()
                                            + QString::fromUtf8(rig.program.readAllStandardError())));
        QCOMPARE(readFile(line.mid(8)), QByteArray("chip bytes"));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(stored), 15000);
        QVERIFY2(rig.program.state() == QProcess::Running,
                 qPrintable(QStringLiteral("the program ended (status %1)").arg(rig.program.exitCode())));
        m_driver.moveTo(100, m_screen.height() - 100);
    }

    // Chips flung one after another, from one start, onto a GTK window that answers only once it has
    // read the files, each let go before it answered (the release is held for the answer): after
    // each drop the notch closes with the pointer away and opens again when it comes onto it.
    void theNotchOpensAfterEachDrop()
    {
        const QRect place = gtkPlace;
        Peer peer;
        QVERIFY2(startGtkTarget(peer), qPrintable(peer.process.readAllStandardError()));
        ProgramRig rig;
        QVERIFY(prepareDropRig(rig));
        const QString shelf = shelfOf(rig);
        constexpr int files = 12;
        for (int i = 0; i < files; ++i) {
            const QString id = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1%1").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(!parkChip(rig, QStringLiteral("f%1.txt").arg(i), id).isEmpty());
        }
        startProgram(rig);

        constexpr int tries = 10;
        for (int i = 0; i < tries; ++i) {
            const QString attempt = QStringLiteral("drop %1 of %2: ").arg(i + 1).arg(tries);
            const QRect chips = restingChip(rig);
            QVERIFY2(chips.isValid(), qPrintable(attempt + QStringLiteral("the notch did not open on hover")));
            const auto dropsEnded = [&] {
                (void)peer.saidYet(QStringLiteral("drop ended")); // reads what the window said
                return peer.output().count(QStringLiteral("drop ended"));
            };
            const qsizetype before = dropsEnded();
            // The first chip: its name begins where the chips' ink does.
            dragTo(QPoint(chips.left() + 8, chips.center().y()), place.center(), {}, {}, {}, 4, 0);
            QVERIFY2(QTest::qWaitFor([&] { return dropsEnded() > before; }, 30000),
                     qPrintable(attempt + QStringLiteral("no drop\n") + peer.output()));
            QTRY_COMPARE_WITH_TIMEOUT(parked(shelf, QString()).size(), files - i - 1, 15000);
            m_driver.moveTo(100, m_screen.height() - 100);
            QVERIFY2(QTest::qWaitFor([&] { return !chipBox(grab()).isValid(); }, 20000),
                     qPrintable(attempt + QStringLiteral("the notch stayed open with the pointer away")));
        }
        const QRect chips = restingChip(rig);
        QVERIFY2(chips.isValid(), "after the last drop the notch did not open on hover");
    }

    // A drag out of a shelf (this test's own) onto a Qt window that reads the data once, at the drop,
    // and waits 5 s for it; the copy is held back (behind the only worker) until that window has
    // given up, or longer than its wait. The release is held until the copy is whole, so the window
    // gets it; were it not, the window's one request would go unanswered.
    void aHeldReleaseOutwaitsTheReceiver()
    {
        if (!tavrenhold::FileDragSource::releaseHoldWorks())
            QSKIP("this Qt runs drags the hold was not made for: the drag begins once the copy is whole");
        QTemporaryDir root;
        tavrenhold::DropPane pane(root.filePath(QStringLiteral("DropShelf")), tavrenhold::Clock::system());
        const QString file = root.filePath(QStringLiteral("held.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("held bytes");
        out.close();
        pane.ingest({QUrl::fromLocalFile(file)});
        QTRY_VERIFY_WITH_TIMEOUT(!pane.isCopying() && pane.items().size() == 1, 30000);

        QQuickWindow window;
        window.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setGeometry(200, 500, 160, 120);
        auto *source = new tavrenhold::FileDragSource(window.contentItem());
        source->setSize(QSizeF(160, 120));
        source->setPane(&pane);
        source->setItemId(pane.items().front().id.toString(QUuid::WithoutBraces));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect place(560, 600, 300, 200);
        Peer peer;
        QVERIFY(peer.start(QStringLiteral(TAVRENHOLD_DRAG_PEER),
                           {QStringLiteral("target"), QString::number(place.x()), QString::number(place.y()),
                            QString::number(place.width()), QString::number(place.height())}));

        // The drag runs in QDrag::exec() on this thread: the pointer is driven from another one,
        // which opens the gate before the copy once the receiver has had its wait.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        std::promise<void> gate;
        pool->start([opened = gate.get_future().share()] { opened.wait(); });
        std::atomic<bool> entered = false;
        std::atomic<bool> ended = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            entered = entered || peer.saidYet(QStringLiteral("entered"));
            ended = ended || peer.saidYet(QStringLiteral("drop ended"));
        });
        watch.start(20);
        const QPoint from = window.geometry().center();
        const QPoint to = place.center();
        std::thread driver([&] {
            using namespace std::chrono_literals;
            xcb_connection_t *c = xcb_connect(nullptr, nullptr);
            const xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            const auto input = [&](uint8_t type, uint8_t detail, int x, int y, bool relative) {
                xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, relative ? xcb_window_t(XCB_WINDOW_NONE) : rootWindow,
                                    int16_t(x), int16_t(y), 0);
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            };
            input(XCB_MOTION_NOTIFY, 0, from.x(), from.y(), false);
            std::this_thread::sleep_for(100ms);
            input(XCB_BUTTON_PRESS, 1, 0, 0, true);
            for (int i = 1; i <= 20; ++i) {
                input(XCB_MOTION_NOTIFY, 0, from.x() + (to.x() - from.x()) * i / 20, from.y() + (to.y() - from.y()) * i / 20,
                      false);
                std::this_thread::sleep_for(25ms);
            }
            for (int i = 0; i < 250 && !entered; ++i) {
                input(XCB_MOTION_NOTIFY, 1, i % 2 ? 2 : -2, 0, true);
                std::this_thread::sleep_for(80ms);
            }
            input(XCB_BUTTON_RELEASE, 1, 0, 0, true);
            // Twice the receiver's wait, unless it ended the drop sooner.
            for (int i = 0; i < 100 && !ended; ++i)
                std::this_thread::sleep_for(100ms);
            gate.set_value();
            xcb_disconnect(c);
        });
        const bool endedInTime = QTest::qWaitFor([&] { return ended.load(); }, 90000);
        driver.join();
        pool->setMaxThreadCount(threads);
        QVERIFY2(endedInTime, qPrintable(peer.output()));
        const QString line = peer.line(QStringLiteral("dropped "), 0);
        QVERIFY2(!line.isNull(), qPrintable(QStringLiteral("the receiver got no file:\n") + peer.output()));
        QVERIFY2(line.mid(8).startsWith(pane.dragOutDirectory() + QLatin1Char('/')), qPrintable(line));
        QCOMPARE(readFile(line.mid(8)), QByteArray("held bytes"));
        QTRY_COMPARE_WITH_TIMEOUT(pane.items().size(), size_t(0), 15000);
    }

private:
    // Opens the notch on the Drop pane and finds the chip, once the surface has come to rest: its
    // name in bright ink below the top; an invalid box when it did not show.
    QRect restingChip(ProgramRig &rig)
    {
        m_driver.moveTo(m_centreX, 300);
        m_driver.moveTo(m_centreX, 0);
        QRect chip;
        if (!QTest::qWaitFor([&] { return (chip = chipBox(grab())).isValid(); }, 20000)) {
            qWarning("%s", rig.program.readAllStandardError().constData());
            return {};
        }
        // The surface has come to rest when two looks a moment apart find the chip in one place.
        QRect last;
        if (!QTest::qWaitFor(
                [&] {
                    last = std::exchange(chip, chipBox(grab()));
                    return chip.isValid() && chip == last;
                },
                20000))
            return {};
        return chip;
    }

    // Where the window manager placed the framed GTK window ("plain"), once it is shown.
    QRect framedTargetPlace()
    {
        QRect place;
        (void)QTest::qWaitFor(
            [&] {
                QProcess search;
                search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--name"), QStringLiteral("^gtk-drop-target$")});
                const QList<QRect> places =
                    search.waitForFinished(5000) ? windowPlaces(m_driver, search.readAllStandardOutput()) : QList<QRect>();
                place = places.isEmpty() ? QRect() : places.first();
                return place.isValid();
            },
            20000);
        qInfo("the window is at %d,%d %dx%d", place.x(), place.y(), place.width(), place.height());
        return place;
    }

    // Whether the process is stopped (by a signal).
    static bool stopped(pid_t pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close > 0 && line.mid(close + 2, 1) == "T";
    }

    // A fresh rig whose notch opens on the drop pane.
    [[nodiscard]] static bool prepareDropRig(ProgramRig &rig)
    {
        return rig.startBus()
               && rig.writeDefaults({{QStringLiteral("style.theme"), QStringLiteral("dark")},
                                     {QStringLiteral("shell.focusedPane"), QStringLiteral("drop")}});
    }

    // Writes "chip bytes" to `path`, making its folder; the path, or empty when it failed.
    [[nodiscard]] static QString writeChipBytes(const QString &path)
    {
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly)
            || file.write("chip bytes") != 10 || !file.flush())
            return {};
        return path;
    }

    // Parks a file `name` holding "chip bytes" on the rig's shelf as entry `id`; its stored path, or
    // empty when it could not be written.
    [[nodiscard]] static QString parkChip(const ProgramRig &rig, const QString &name,
                                          const QString &id = QLatin1String(chipId))
    {
        return writeChipBytes(shelfOf(rig) + QLatin1Char('/') + id + QLatin1Char('-') + name);
    }

    // Starts gtk_target.py as `peer` at gtkPlace: the window that reads the files before it answers,
    // or with `plain` the framed one that leaves the drop to GTK's own handling.
    [[nodiscard]] static bool startGtkTarget(Peer &peer, bool plain = false)
    {
        QStringList arguments{QStringLiteral(TAVRENHOLD_GTK_TARGET), QString::number(gtkPlace.x()),
                              QString::number(gtkPlace.y()), QString::number(gtkPlace.width()),
                              QString::number(gtkPlace.height())};
        if (plain)
            arguments << QStringLiteral("plain");
        return peer.start(tavrenhold::test::systemPython(), arguments, gtkEnvironment());
    }

    static QString shelfOf(const ProgramRig &rig)
    {
        return rig.home.filePath(QStringLiteral("cache/app.tavrenhold/DropShelf"));
    }

    // Every entry of the shelf folder, hidden ones included.
    static QStringList everything(const QString &shelf)
    {
        return QDir(shelf).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The shelf's parked entries whose display name is `name` (any name when empty).
    static QStringList parked(const QString &shelf, const QString &name)
    {
        QStringList found;
        for (const QString &entry : QDir(shelf).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const auto match = parkedName.match(entry);
            if (match.hasMatch() && (name.isEmpty() || match.captured(1) == name))
                found << entry;
        }
        return found;
    }

    // Starts the program with the pointer far from the notch and waits for its panel.
    void startProgram(ProgramRig &rig)
    {
        m_driver.moveTo(100, m_screen.height() - 100);
        rig.start();
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         QProcess search;
                         search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                  QStringLiteral("--name"), QStringLiteral("^Tavrenhold$")});
                         return search.waitForFinished(5000) && !search.readAllStandardOutput().trimmed().isEmpty();
                     },
                     20000),
                 rig.program.readAllStandardError().constData());
        QTest::qWait(1000); // the pointer monitor settles
    }

    // `count` more files in `folder`, 1,000 to a subfolder; false when they could not be made.
    static bool fillFolder(const QString &folder, int count)
    {
        for (int i = 0; i < count; ++i) {
            const QByteArray sub = QFile::encodeName(folder + QStringLiteral("/d") + QString::number(i / 1000));
            if (i % 1000 == 0 && !QDir().mkpath(QString::fromUtf8(sub)))
                return false;
            const int fd =
                ::open((sub + "/f" + QByteArray::number(i % 1000)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            ::close(fd);
        }
        return true;
    }

    // A drag through XTEST: press at `from`, move there in `steps` small steps (a drag's sources
    // and targets answer motion), wiggle over the target `wiggles` times, release. `pressed` runs
    // after the press, `step` after each move (the wiggle ends early, after two more moves, once it
    // says true), `releasing` just before the release.
    void dragTo(QPoint from, QPoint to, const std::function<void()> &pressed = {}, const std::function<bool()> &step = {},
                const std::function<void()> &releasing = {}, int steps = 40, int wiggles = 16)
    {
        const auto call = [](const std::function<void()> &f) {
            if (f)
                f();
        };
        m_driver.moveTo(from.x(), from.y());
        QTest::qWait(100);
        m_driver.press(1);
        call(pressed);
        QTest::qWait(100);
        QPoint at = from;
        for (int i = 1; i <= steps; ++i) {
            const QPoint next = from + (to - from) * i / steps;
            m_driver.moveBy(next.x() - at.x(), next.y() - at.y());
            at = next;
            QTest::qWait(25);
            if (step)
                (void)step();
        }
        for (int i = 0, left = wiggles; i < left; ++i) {
            m_driver.moveBy(i % 2 ? 2 : -2, 0);
            QTest::qWait(80);
            if (step && step() && left == wiggles)
                left = i + 3;
        }
        call(releasing);
        m_driver.release(1);
    }

    // Ink in the collapsed bar at the top centre (over a black desktop).
    int brightInBar(const QImage &shot) const
    {
        int count = 0;
        for (int y = 0; y < 40; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            for (int x = m_centreX - 300; x < m_centreX + 300; ++x) {
                if (qRed(line[x]) > 110 && qGreen(line[x]) > 110 && qBlue(line[x]) > 100)
                    ++count;
            }
        }
        return count;
    }

    // The chip's name: bright ink in the open surface, below the pane row (whose chosen pill is
    // bright too) and the header.
    QRect chipBox(const QImage &shot) const
    {
        QRect box;
        for (int y = 115; y < qMin(shot.height(), 300); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            for (int x = m_centreX - 230; x < m_centreX + 230; ++x) {
                const QRgb p = line[x];
                if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 190)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }

    XDriver m_driver;
    Openbox m_openbox;
    QRect m_screen;
    int m_centreX = 0;
};

int main(int argc, char **argv) { return tavrenhold::test::runOnPrivateDisplay<ShelfRunTest>(argc, argv); }

#include "tst_shelfrun.moc"
