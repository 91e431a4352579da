// labels: drill x11 process
// The X server going away under the running program: it must end with a failure, take its
// children (the adapter's helper and whatever else it started) with it, and never spin on the dead
// connection on the way out; and whatever was copied and typed just before is on disk, also when
// another program holds the clipboard and never answers.
#include "DrillSupport.h"
#include "x11/GuiPing.h"
#include "peers/PrivateMounts.h"
#include "peers/SilentClipboardOwner.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

#include <xcb/xcb.h>

#include <csignal>
#include <sys/socket.h>

using tavrenhold::test::GuiPing;
using tavrenhold::test::Openbox;
using tavrenhold::test::ProgramRig;
using tavrenhold::test::SilentClipboardOwner;
using tavrenhold::test::Tmpfs;
using tavrenhold::test::XDriver;
namespace drill = tavrenhold::test::drill;

using tavrenhold::test::brightPixels;
using tavrenhold::test::notesAccentBox;
using tavrenhold::test::XclipCopier;

namespace {
// An Xvfb that the test can end either way.
class XDisplay {
public:
    ~XDisplay()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // A server told to end is given the time to end by itself: killed in the middle of it, it
        // leaves its socket file behind for the next server that takes the number.
        if (signalled && process.waitForFinished(30000))
            return;
        process.kill();
        process.waitForFinished(30000);
    }
    bool start()
    {
        tavrenhold::test::dieWithParent(process);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("Xvfb"), tavrenhold::test::xvfbArguments());
        if (!process.waitForStarted(5000))
            return false;
        QByteArray out;
        while (!out.contains('\n')) {
            if (!process.waitForReadyRead(15000))
                return false;
            out += process.readAllStandardOutput();
        }
        name = ':' + out.trimmed();
        // The number alone is no promise: a client may only come once this server takes connections
        // under it.
        return QTest::qWaitFor([this] { return process.state() != QProcess::Running || answers(); }, 30000)
               && process.state() == QProcess::Running;
    }
    // Whether a client of the display reaches this very server (by the peer of its socket), not
    // one that is still going away under the same number.
    [[nodiscard]] bool answers() const
    {
        xcb_connection_t *c = xcb_connect(name.constData(), nullptr);
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool ours = !xcb_connection_has_error(c)
                          && ::getsockopt(xcb_get_file_descriptor(c), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
                          && qint64(peer.pid) == process.processId();
        xcb_disconnect(c);
        return ours;
    }
    void end(int signal)
    {
        signalled = true;
        ::kill(pid_t(process.processId()), signal);
    }
    // Whether a window named "Tavrenhold" is mapped on this display.
    [[nodiscard]] bool programShows() const
    {
        QProcess search;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(name));
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^Tavrenhold$")});
        return search.waitForFinished(5000) && !search.readAllStandardOutput().trimmed().isEmpty();
    }

    QProcess process;
    QByteArray name;
    bool signalled = false;
};

// The rig's defaults for the notes drills: dark, the notch opening on the notes pane.
bool prepareNotesRig(ProgramRig &rig)
{
    return rig.startBus()
           && rig.writeDefaults({{QStringLiteral("style.theme"), QStringLiteral("dark")},
                                 {QStringLiteral("shell.focusedPane"), QStringLiteral("notes")}});
}

// Starts the program with the pointer far from the notch; the screen's centre column, or 0 when
// the screen could not be read or the program did not start.
int startProgram(XDriver &driver, ProgramRig &rig)
{
    tavrenhold::platform::x11::Reply<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(driver.c(), xcb_get_geometry(driver.c(), driver.root()), nullptr));
    if (!root)
        return 0;
    driver.moveTo(100, root->height - 100);
    rig.start();
    return rig.program.waitForStarted(10000) ? root->width / 2 + 1 : 0;
}

// The top of the display's root window, read by the driver's own connection (the test has no Qt
// display connection: that would end the test with the server).
QImage topOfScreen(XDriver &driver, int height = 400)
{
    tavrenhold::platform::x11::Reply<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(driver.c(), xcb_get_geometry(driver.c(), driver.root()), nullptr));
    if (!root)
        return {};
    const int h = qMin(height, int(root->height));
    tavrenhold::platform::x11::Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        driver.c(), xcb_get_image(driver.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, driver.root(), 0, 0, root->width, uint16_t(h), ~0u),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < root->width * h * 4)
        return {};
    return QImage(xcb_get_image_data(image.get()), root->width, h, QImage::Format_RGB32).copy();
}

// Paces the scenario: returns once `ms` have passed on `timer`.
void paceTo(const QElapsedTimer &timer, qint64 ms)
{
    (void)QTest::qWaitFor([&] { return timer.elapsed() >= ms; }, int(ms) + 1000);
}

// The pointer opens the surface on the Notes pane (again, while the program is still starting);
// once its accent has come to rest, "plus" makes a note and opens the editor, whose "Save" is the
// wider accent, and a click goes into its body. Where "Save" is; invalid when a step never came.
QRect openNewNote(XDriver &driver, int centreX)
{
    const bool shown = QTest::qWaitFor(
        [&] {
            driver.moveTo(centreX, 300);
            driver.moveTo(centreX, 0);
            return QTest::qWaitFor([&] { return notesAccentBox(topOfScreen(driver)).isValid(); }, 3000);
        },
        60000);
    QRect plus;
    const bool rested = shown
                        && QTest::qWaitFor(
                            [&] {
                                const QRect now = notesAccentBox(topOfScreen(driver));
                                return std::exchange(plus, now) == now && now.isValid();
                            },
                            20000);
    if (!rested)
        return {};
    driver.click(plus.center().x(), plus.center().y());
    QRect save;
    if (!QTest::qWaitFor([&] { return (save = notesAccentBox(topOfScreen(driver))).width() > plus.width() + 4; }, 20000))
        return {};
    driver.click(centreX, save.bottom() + 130);
    return save;
}

// Types `text` into the window that has the focus; false when xdotool failed.
bool typeText(const QString &text)
{
    QProcess type;
    type.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    return type.waitForFinished(20000) && type.exitStatus() == QProcess::NormalExit && type.exitCode() == 0;
}
} // namespace

class XServerDeathTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void programEndsWithItsDisplay_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("server terminated") << int(SIGTERM);
        QTest::newRow("server killed") << int(SIGKILL);
    }
    void programEndsWithItsDisplay()
    {
        QFETCH(int, signal);
        XDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start, or does not take connections");
        qputenv("DISPLAY", display.name);
        ProgramRig rig;
        QVERIFY(rig.startBus());
        QVERIFY(rig.writeDefaults({{QStringLiteral("style.theme"), QStringLiteral("dark")}}));
        rig.start();
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));
        const qint64 pid = rig.program.processId();
        QVERIFY2(QTest::qWaitFor([&] { return display.programShows(); }, 30000),
                 rig.program.readAllStandardError().constData());
        // Its helpers come up with it; the adapter's stream is the one that lives on.
        (void)QTest::qWaitFor(
            [&] {
                const QList<qint64> now = drill::descendantsOf(pid);
                return std::any_of(now.begin(), now.end(),
                                   [](qint64 p) { return drill::commandLine(p).contains(QLatin1String(" stream")); });
            },
            20000);
        const QList<qint64> children = drill::descendantsOf(pid);
        QStringList named;
        for (qint64 child : children)
            named << QFileInfo(drill::commandLine(child).section(QLatin1Char(' '), 0, 0)).fileName() + QLatin1Char(' ')
                         + drill::commandLine(child).section(QLatin1Char(' '), 1).section(QLatin1Char('/'), -1);
        qInfo("running with %lld children: %s", qlonglong(children.size()), qPrintable(named.join(QStringLiteral("; "))));
        QVERIFY2(!children.isEmpty(), "the program started no helper, so their ending proves nothing");

        // The server goes; the program's processor time is read until it is gone.
        const qint64 ticksBefore = drill::cpuTicks(pid);
        QElapsedTimer wall;
        wall.start();
        display.end(signal);
        qint64 ticksLast = ticksBefore;
        const bool ended = QTest::qWaitFor(
            [&] {
                if (const qint64 t = drill::cpuTicks(pid); t >= 0)
                    ticksLast = t;
                return rig.program.state() == QProcess::NotRunning;
            },
            20000);
        const double seconds = double(wall.elapsed()) / 1000.0;
        const double cpuSeconds = double(ticksLast - ticksBefore) / drill::ticksPerSecond();
        qInfo("server ended by signal %d: program %s after %.2f s, %.2f s of processor time, status %d (%s)", signal,
              ended ? "ended" : "still running", seconds, cpuSeconds, rig.program.exitCode(),
              rig.program.exitStatus() == QProcess::NormalExit ? "normal exit" : "crashed");
        QVERIFY2(ended, "the program lives on without its display");
        // Ending may take a little work; spinning for the whole wait would use nearly all of it.
        QVERIFY2(cpuSeconds < 1.0 + 0.25 * seconds, qPrintable(QStringLiteral("%1 s of processor time").arg(cpuSeconds)));
        QCOMPARE(rig.program.exitStatus(), QProcess::NormalExit);
        QVERIFY(rig.program.exitCode() != 0);

        QStringList left;
        (void)QTest::qWaitFor(
            [&] {
                left.clear();
                for (qint64 child : children) {
                    if (!drill::statFields(child).isEmpty() && drill::statFields(child).value(0) != "Z")
                        left << drill::commandLine(child);
                }
                return left.isEmpty();
            },
            10000);
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("children left behind: ") + left.join(QStringLiteral("; "))));
        // The settings are still whole (the program may have written them in its own form).
        QCOMPARE(rig.readDefaults().value(QStringLiteral("style.theme")).toString(), QStringLiteral("dark"));
        qInfo("held: exit status %d, no child left, settings kept", rig.program.exitCode());
    }

    // Two texts copied 0.3 s apart and a note typed into, then the server ends: the program ends
    // through Qt's exit(), and both copies and the typing are in its files all the same. The data
    // folder is a full disk of the test's own until just before the end, so the ordinary writes
    // (the note's debounce, the history's quiet time, their retries) fail however slowly the
    // machine runs, and only the writes made at exit can put them there.
    void whatWasCopiedAndTypedOutlivesTheDisplay()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("xclip is not installed (scripts/bootstrap installs it)");
        XDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start, or does not take connections");
        qputenv("DISPLAY", display.name);
        XDriver driver;
        Openbox openbox;
        QVERIFY(openbox.start(driver.connection()));
        ProgramRig rig;
        QVERIFY(prepareNotesRig(rig));
        const QString data = rig.home.filePath(QStringLiteral("data/app.tavrenhold"));
        QVERIFY(QDir().mkpath(data));
        Tmpfs disk(data, "1m");
        if (!disk.mounted())
            QSKIP("a tmpfs cannot be mounted here (it takes root, or a user namespace of the test's own)");
        QVERIFY(disk.fill());
        const int centreX = startProgram(driver, rig);
        QVERIFY2(centreX > 0, qPrintable(rig.program.errorString()));

        const QRect save = openNewNote(driver, centreX);
        QVERIFY2(save.isValid(), rig.program.readAllStandardError().constData());
        const auto ink = [&] { return brightPixels(topOfScreen(driver), save.bottom() + 6, save.bottom() + 240); };
        const int inkBefore = ink();

        // The copies, 0.3 s apart, each read by the program before the next.
        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QStringList texts{QStringLiteral("first copy ") + tag, QStringLiteral("second copy ") + tag};
        XclipCopier first, second;
        QElapsedTimer pace;
        pace.start();
        QVERIFY(first.start(texts[0].toUtf8()));
        QVERIFY2(QTest::qWaitFor([&] { return first.served(); }, 20000), first.said.constData());
        paceTo(pace, 300);
        QVERIFY(second.start(texts[1].toUtf8()));
        QVERIFY2(QTest::qWaitFor([&] { return second.served(); }, 20000), second.said.constData());
        // Then the typing, shown in the editor, all of it taken in before the display goes.
        GuiPing ping(display.name);
        QVERIFY(typeText(QStringLiteral("milk run")));
        QVERIFY2(QTest::qWaitFor([&] { return ink() > inkBefore + 20; }, 20000), "the typing never showed");
        QVERIFY2(ping.caughtUp(30000), "the program never took in the typing");
        const qint64 shown = pace.elapsed();

        // Nothing of it could be written yet; room is given back, and the server ends at once.
        QVERIFY(!drill::readAll(data + QStringLiteral("/notes.json")).contains("milk run"));
        QVERIFY(!drill::readAll(data + QStringLiteral("/clipboard-history.json")).contains(tag.toUtf8()));
        QVERIFY(disk.makeRoom());
        display.end(SIGTERM);
        const qint64 ended = pace.elapsed();
        QVERIFY2(QTest::qWaitFor([&] { return rig.program.state() == QProcess::NotRunning; }, 30000),
                 "the program lives on without its display");
        qInfo("typing shown %lld ms and server ended %lld ms after the first copy; program status %d", shown, ended,
              rig.program.exitCode());
        QCOMPARE(rig.program.exitStatus(), QProcess::NormalExit);
        QVERIFY(rig.program.exitCode() != 0);

        const QByteArray history = drill::readAll(data + QStringLiteral("/clipboard-history.json"));
        for (const QString &text : texts)
            QVERIFY2(history.contains("\"text\":\"" + text.toUtf8() + '"'),
                     qPrintable(QStringLiteral("%1 lost; history: %2").arg(text, QString::fromUtf8(history.left(2000)))));
        const QByteArray notes = drill::readAll(data + QStringLiteral("/notes.json"));
        QVERIFY2(notes.contains("\"body\":\"milk run\""), notes.constData());
    }

    // A note typed on a full data folder: its writes fail, the pane says the notes are not saved
    // and a retry is armed. A text is copied and a little more typed, room is given back, and the
    // server ends about 0.3 s after the copy, before the retry and the history's quiet time: the
    // program ends through Qt's exit() without a crash, and the typing and the copy are on disk.
    void aFailedWriteAndACopyOutliveTheDisplay()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("xclip is not installed (scripts/bootstrap installs it)");
        XDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start, or does not take connections");
        qputenv("DISPLAY", display.name);
        XDriver driver;
        Openbox openbox;
        QVERIFY(openbox.start(driver.connection()));
        ProgramRig rig;
        QVERIFY(prepareNotesRig(rig));
        const QString data = rig.home.filePath(QStringLiteral("data/app.tavrenhold"));
        QVERIFY(QDir().mkpath(data));
        Tmpfs disk(data, "1m");
        if (!disk.mounted())
            QSKIP("a tmpfs cannot be mounted here (it takes root, or a user namespace of the test's own)");
        QVERIFY(disk.fill());
        const int centreX = startProgram(driver, rig);
        QVERIFY2(centreX > 0, qPrintable(rig.program.errorString()));

        // The new note's first write already fails; then the typing, shown in the editor.
        const QRect save = openNewNote(driver, centreX);
        QVERIFY2(save.isValid(), rig.program.readAllStandardError().constData());
        const auto ink = [&] { return brightPixels(topOfScreen(driver), save.bottom() + 6, save.bottom() + 240); };
        const int inkBefore = ink();
        GuiPing ping(display.name);
        QVERIFY(typeText(QStringLiteral("milk run")));
        QVERIFY2(ping.caughtUp(30000), "the program never took in the typing");
        int inkTyped = 0;
        QVERIFY2(
            QTest::qWaitFor([&] { return std::exchange(inkTyped, ink()) == inkTyped && inkTyped > inkBefore + 20; }, 20000),
            "the typing never showed");

        // The copy, served to the program; more typing after it shows the program has gone on past
        // its read. 0.3 s after the copy (or as soon as that shows) room is given back and the
        // server ends.
        const QString text = QStringLiteral("copied last ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        XclipCopier copier;
        QElapsedTimer pace;
        pace.start();
        QVERIFY(copier.start(text.toUtf8()));
        QVERIFY2(QTest::qWaitFor([&] { return copier.served(); }, 20000), copier.said.constData());
        const qint64 served = pace.elapsed();
        QVERIFY(typeText(QStringLiteral(" and eggs")));
        QVERIFY2(QTest::qWaitFor([&] { return ink() > inkTyped + 20; }, 20000), "the typing never showed");
        QVERIFY2(ping.caughtUp(30000), "the program never took in the typing");
        paceTo(pace, 300);
        QVERIFY(!drill::readAll(data + QStringLiteral("/notes.json")).contains("milk run"));
        QVERIFY(!drill::readAll(data + QStringLiteral("/clipboard-history.json")).contains(text.toUtf8()));
        QVERIFY(disk.makeRoom());
        display.end(SIGTERM);
        const qint64 ended = pace.elapsed();
        QVERIFY2(QTest::qWaitFor([&] { return rig.program.state() == QProcess::NotRunning; }, 30000),
                 "the program lives on without its display");
        const QByteArray history = drill::readAll(data + QStringLiteral("/clipboard-history.json"));
        const QByteArray notes = drill::readAll(data + QStringLiteral("/notes.json"));
        const bool copyKept = history.contains("\"text\":\"" + text.toUtf8() + '"');
        const bool typingKept = notes.contains("\"body\":\"milk run and eggs\"");
        qInfo("copy read %lld ms and server ended %lld ms after the copy began; program %s, status %d; copy %s, typing %s",
              served, ended, rig.program.exitStatus() == QProcess::NormalExit ? "exited" : "crashed", rig.program.exitCode(),
              copyKept ? "kept" : "lost", typingKept ? "kept" : "lost");
        QVERIFY2(rig.program.exitStatus() == QProcess::NormalExit, rig.program.readAllStandardError().constData());
        QVERIFY(rig.program.exitCode() != 0);
        QVERIFY2(copyKept, qPrintable(QStringLiteral("the copy is lost; history: ") + QString::fromUtf8(history.left(2000))));
        QVERIFY2(typingKept, notes.constData());
    }

    // Another program claims the clipboard and never answers for it; 1.5 s later more is typed
    // into the open note, and 0.5 s after that the server ends. Nothing the program does may wait
    // on that owner, so the keys have reached the note by then: the typing is on disk once the
    // program has ended.
    void typingWhileTheClipboardOwnerIsSilentOutlivesTheDisplay()
    {
        XDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start, or does not take connections");
        qputenv("DISPLAY", display.name);
        XDriver driver;
        Openbox openbox;
        QVERIFY(openbox.start(driver.connection()));
        ProgramRig rig;
        QVERIFY(prepareNotesRig(rig));
        const QString data = rig.home.filePath(QStringLiteral("data/app.tavrenhold"));
        const int centreX = startProgram(driver, rig);
        QVERIFY2(centreX > 0, qPrintable(rig.program.errorString()));

        const QRect save = openNewNote(driver, centreX);
        QVERIFY2(save.isValid(), rig.program.readAllStandardError().constData());
        GuiPing ping(display.name);
        QVERIFY(typeText(QStringLiteral("first")));
        QVERIFY2(ping.caughtUp(30000), "the program never took in the typing");

        // The claim, seen by the server; then the pace of the scenario.
        SilentClipboardOwner owner;
        QVERIFY(owner.start());
        const xcb_atom_t clipboard = driver.connection().atom("CLIPBOARD");
        const auto claimed = [&] {
            tavrenhold::platform::x11::Reply<xcb_get_selection_owner_reply_t> reply(
                xcb_get_selection_owner_reply(driver.c(), xcb_get_selection_owner(driver.c(), clipboard), nullptr));
            return reply && reply->owner != XCB_WINDOW_NONE;
        };
        QVERIFY2(QTest::qWaitFor(claimed, 20000), "the silent owner never claimed the clipboard");
        QElapsedTimer pace;
        pace.start();
        paceTo(pace, 1500);
        QVERIFY(typeText(QStringLiteral(" typed")));
        const qint64 typed = pace.elapsed();
        // Whether the GUI thread answers meanwhile is told, not checked: the file is what counts.
        const bool sent = ping.send();
        paceTo(pace, typed + 500);
        const bool answered = sent && ping.answered();
        display.end(SIGTERM);
        const qint64 ended = pace.elapsed();
        const bool programEnded = QTest::qWaitFor([&] { return rig.program.state() == QProcess::NotRunning; }, 60000);
        const QByteArray notes = drill::readAll(data + QStringLiteral("/notes.json"));
        const bool typingKept = notes.contains("\"body\":\"first typed\"");
        qInfo("typed %lld ms and server ended %lld ms after the claim; the GUI thread %s a ping meanwhile; program %s, "
              "status %d; typing %s",
              typed, ended, answered ? "answered" : "did not answer", programEnded ? "ended" : "still running",
              rig.program.exitCode(), typingKept ? "kept" : "lost");
        QVERIFY2(programEnded, "the program lives on without its display");
        QCOMPARE(rig.program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(typingKept, notes.constData());
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts: the data folders' small disks are mounted where only this process
    // and the programs it starts see them.
    // A user that may not mount gets them in a user namespace of the test's own: the X server and
    // the program then run there too, as its root over the user's files, which no check here minds.
    tavrenhold::test::enterPrivateMounts(tavrenhold::test::UserNamespace::whenRefused);
    QCoreApplication app(argc, argv);
    XServerDeathTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xserverdeath.moc"
