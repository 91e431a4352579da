// labels: x11 e2e notes
// The built program with the Notes pane in front: the pointer opens the surface, clicks "plus",
// clicks into the note and types; leaving the surface saves the note to notes.json, and the next
// start shows it as a tile.
#include "ProgramRig.h"
#include "peers/SilentClipboardOwner.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QScreen>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

using tavrenhold::test::Openbox;
using tavrenhold::test::ProgramRig;
using tavrenhold::test::XDriver;

using tavrenhold::test::brightPixels;
using tavrenhold::test::notesAccentBox;
using tavrenhold::test::SilentClipboardOwner;
using tavrenhold::test::XclipCopier;

namespace {
QImage grab() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// Pixels of anything drawn in a band of the screen: the open surface's pills and tiles, nothing of
// the collapsed bar above the band.
int litPixels(const QImage &shot, int top, int bottom)
{
    int count = 0;
    for (int y = qMax(0, top); y < qMin(shot.height(), bottom); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            count += qMax(qRed(line[x]), qMax(qGreen(line[x]), qBlue(line[x]))) > 24 ? 1 : 0;
    }
    return count;
}

// Resident memory of a process in KiB, 0 when it cannot be read.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The inode and time of a file: a rewrite, even of the same bytes, changes them.
QString identity(const QString &path)
{
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return QStringLiteral("(absent)");
    return QStringLiteral("%1/%2.%3").arg(info.st_ino).arg(info.st_mtim.tv_sec).arg(info.st_mtim.tv_nsec);
}

// One note of 20 MB of prose lines, as the notes file's 32 MiB bound allows.
QByteArray twentyMegabyteNote()
{
    const QByteArray line = "Prose that goes on and on, line after line, as a pasted book would.\\n";
    return "[{\"id\":\"" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1()
           + "\",\"title\":\"The whole book, pasted in\",\"body\":\"" + line.repeated(20'000'000 / (line.size() - 1))
           + "\",\"updatedAt\":800000000}]";
}

// `count` short notes in the stored format.
QByteArray manyNotes(int count)
{
    QByteArray out("[");
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out.append(',');
        out.append(
            QStringLiteral("{\"id\":\"%1\",\"title\":\"Note %2\",\"body\":\"line one\\nline two %2 %4\",\"updatedAt\":%3}")
                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                .arg(i)
                .arg(800000000 - i)
                .arg(QString(i % 7 * 30, QLatin1Char('w')))
                .toUtf8());
    }
    out.append(']');
    return out;
}
} // namespace

// The program on this test's display, under openbox, and the pointer that opens and leaves its
// surface.
struct NotesProgram {
    ProgramRig rig;
    XDriver driver;
    Openbox openbox;
    QRect screen;
    int centreX = 0;

    [[nodiscard]] bool begin(const QByteArray &notes = {}, const QString &pane = QStringLiteral("notes"))
    {
        if (!rig.startBus() || !openbox.start(driver.connection()))
            return false;
        screen = QGuiApplication::primaryScreen()->geometry();
        centreX = screen.center().x() + 1;
        if (!notes.isEmpty()) {
            QDir().mkpath(QFileInfo(notesFile()).absolutePath());
            QFile out(notesFile());
            if (!out.open(QIODevice::WriteOnly) || out.write(notes) != notes.size())
                return false;
        }
        return rig.writeDefaults(
            {{QStringLiteral("style.theme"), QStringLiteral("dark")}, {QStringLiteral("shell.focusedPane"), pane}});
    }
    [[nodiscard]] QString notesFile() const { return rig.home.filePath(QStringLiteral("data/app.tavrenhold/notes.json")); }

    // The pointer comes up to the notch; a program still starting on a busy machine may not
    // watch the pointer yet, so it comes again until the surface opens.
    bool expand()
    {
        QDeadlineTimer deadline(45000);
        while (!deadline.hasExpired()) {
            driver.moveTo(centreX, 300);
            driver.moveTo(centreX, 0);
            if (QTest::qWaitFor([&] { return notesAccentBox(grab(), 360).isValid(); }, 5000))
                return true;
        }
        return false;
    }
    // As expand(), for any pane: the surface is open once much is drawn below the bar.
    bool expandAnyPane()
    {
        QDeadlineTimer deadline(45000);
        while (!deadline.hasExpired()) {
            driver.moveTo(centreX, 300);
            driver.moveTo(centreX, 0);
            if (QTest::qWaitFor([&] { return litPixels(grab(), 60, 300) > 400; }, 5000))
                return true;
        }
        return false;
    }
    // Whether some other client owns the display's clipboard.
    bool clipboardOwned()
    {
        xcb_connection_t *c = driver.c();
        tavrenhold::platform::x11::Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr));
        tavrenhold::platform::x11::Reply<xcb_get_selection_owner_reply_t> owner(
            atom ? xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr) : nullptr);
        return owner && owner->owner != XCB_WINDOW_NONE;
    }
    // The surface has come to rest when two looks a moment apart find the accent in one place.
    static bool settled()
    {
        QRect last;
        return QTest::qWaitFor(
            [&] {
                const QRect now = notesAccentBox(grab(), 360);
                const bool same = now.isValid() && now == last;
                last = now;
                return same;
            },
            20000);
    }
    void leave() { driver.moveTo(100, screen.height() - 100); }
    // Whether the surface is collapsed: nothing drawn below the bar.
    [[nodiscard]] static bool collapsed() { return litPixels(grab(), 60, 300) < 50; }

    // Opens the surface, makes a note and types "x" into its body, seen saved: the editor has the
    // keyboard, its cursor after the "x".
    bool openNoteWithX()
    {
        if (!expand() || !settled())
            return false;
        const QRect plus = notesAccentBox(grab(), 360);
        driver.click(plus.center().x(), plus.center().y());
        if (!QTest::qWaitFor([&] { return notesAccentBox(grab(), 360).width() > plus.width() + 4; }, 10000))
            return false;
        const QRect save = notesAccentBox(grab(), 360);
        return QTest::qWaitFor(
            [&] {
                driver.click(centreX, save.bottom() + 130);
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("x")});
                return QTest::qWaitFor([&] { return readFile(notesFile()).contains("\"body\":\"x\""); }, 3000);
            },
            30000);
    }
};

class NotesRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aTypedNoteOutlivesTheRun()
    {
        NotesProgram program;
        QVERIFY(program.begin());
        ProgramRig &rig = program.rig;
        XDriver &driver = program.driver;
        const int centreX = program.centreX;
        const QString notesFile = program.notesFile();
        const auto expand = [&] { return program.expand(); };
        const auto settled = [&] { return NotesProgram::settled(); };
        const auto leave = [&] { program.leave(); };

        leave();
        rig.start();
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));
        QVERIFY2(expand(), rig.program.readAllStandardError().constData());
        QVERIFY(settled());
        const QRect plus = notesAccentBox(grab(), 360);
        const int emptyBright = brightPixels(grab(), plus.bottom() + 6, plus.bottom() + 150);

        // "plus" opens the editor: the accent is then the wider "Save".
        driver.click(plus.center().x(), plus.center().y());
        QVERIFY(QTest::qWaitFor([&] { return notesAccentBox(grab(), 360).width() > plus.width() + 4; }, 10000));
        const QRect save = notesAccentBox(grab(), 360);
        // Into the body editor, below the title field, and type.
        driver.click(centreX, save.bottom() + 130);
        QProcess type;
        type.start(QStringLiteral("xdotool"),
                   {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("milk run")});
        QVERIFY(type.waitForFinished(20000));
        QCOMPARE(type.exitCode(), 0);

        // Leaving closes the surface, which saves the note.
        leave();
        QVERIFY2(QTest::qWaitFor([&] { return readFile(notesFile).contains("\"body\":\"milk run\""); }, 15000),
                 readFile(notesFile).constData());
        ProgramRig::stop(rig.program);
        QCOMPARE(rig.program.exitStatus(), QProcess::NormalExit);
        const QByteArray saved = readFile(notesFile);
        QCOMPARE(saved.count("\"id\""), 1);

        // The next start shows the note as a tile, its title in bright ink: "milk run" lights about 30
        // pixels once the panel has come to rest (a moment more while it is still settling), the
        // empty list none.
        rig.start();
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));
        QVERIFY2(expand(), rig.program.readAllStandardError().constData());
        QVERIFY2(QTest::qWaitFor(
                     [&] { return brightPixels(grab(), plus.bottom() + 6, plus.bottom() + 150) > emptyBright + 20; }, 10000),
                 qPrintable(QStringLiteral("bright pixels: %1 before, %2 now")
                                .arg(emptyBright)
                                .arg(brightPixels(grab(), plus.bottom() + 6, plus.bottom() + 150))));
        leave();
        ProgramRig::stop(rig.program);
        QCOMPARE(readFile(notesFile), saved);
    }

    // A brisk wheel with the pointer over the tiles pages through the panes and back, sliding the
    // Notes list out of the carousel's window and in again: the program answers afterwards (it
    // collapses when the pointer leaves, it ends at SIGTERM) and its memory stays bounded.
    void aWheelFlickOverManyNotesLeavesTheProgramAnswering()
    {
        NotesProgram program;
        QVERIFY(program.begin(manyNotes(10000)));
        program.leave();
        program.rig.start();
        QVERIFY2(program.rig.program.waitForStarted(10000), qPrintable(program.rig.program.errorString()));
        QVERIFY2(program.expand(), program.rig.program.readAllStandardError().constData());
        QVERIFY(NotesProgram::settled());
        const qint64 pid = program.rig.program.processId();
        const qint64 before = residentKiB(pid);

        program.driver.moveTo(program.centreX - 100, 180);
        // Fifteen notches down and fifteen up, 40 ms apart (X buttons 5 and 4), three times.
        for (const int button : {5, 4, 5, 4, 5, 4}) {
            for (int n = 0; n < 15; ++n) {
                program.driver.press(button);
                program.driver.release(button);
                QTest::qWait(40);
            }
        }
        // The pointer leaves and the surface collapses.
        program.leave();
        QVERIFY2(QTest::qWaitFor([&] { return litPixels(grab(), 60, 300) < 50; }, 30000), "the surface stays open");
        const qint64 after = residentKiB(pid);
        // It grows by 2.5-3.5 MiB; opening every pane once may take 12 MiB by the program's budget.
        QVERIFY2(after - before < 12 * 1024, qPrintable(QStringLiteral("%1 KiB before, %2 KiB after").arg(before).arg(after)));
        program.rig.program.terminate();
        QVERIFY(program.rig.program.waitForFinished(15000));
        QCOMPARE(program.rig.program.exitStatus(), QProcess::NormalExit);
    }

    // Megabytes pasted into a new note with Ctrl+V, the pointer leaving at once: the surface
    // collapses as promptly as after typing, the memory taken stays bounded, and the note is saved
    // whole, the paste where it went.
    void aLargePasteLeavesTheSurfacePromptly_data()
    {
        QTest::addColumn<int>("megabytes");
        QTest::newRow("2 MB") << 2;
        QTest::newRow("8 MB") << 8;
    }
    void aLargePasteLeavesTheSurfacePromptly()
    {
        QFETCH(int, megabytes);
        NotesProgram program;
        QVERIFY(program.begin());
        ProgramRig &rig = program.rig;
        program.leave();
        rig.start();
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));
        QVERIFY2(program.expand(), rig.program.readAllStandardError().constData());
        QVERIFY(NotesProgram::settled());
        const qint64 pid = rig.program.processId();
        const qint64 before = residentKiB(pid);

        const QRect plus = notesAccentBox(grab(), 360);
        program.driver.click(plus.center().x(), plus.center().y());
        QVERIFY(QTest::qWaitFor([&] { return notesAccentBox(grab(), 360).width() > plus.width() + 4; }, 10000));
        const QRect save = notesAccentBox(grab(), 360);
        // Into the body editor; a letter typed and saved shows the editor has the keyboard.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         program.driver.click(program.centreX, save.bottom() + 130);
                         QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("x")});
                         return QTest::qWaitFor([&] { return readFile(program.notesFile()).contains("\"body\":\"x"); }, 3000);
                     },
                     30000),
                 readFile(program.notesFile()).constData());
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});

        QByteArray text = "First line of the paste\n";
        for (int line = 0; text.size() < megabytes * 1'000'000; ++line)
            text += "Line " + QByteArray::number(line) + " of a long log, pasted whole into a note\n";
        text += "Last line of the paste";
        tavrenhold::test::XclipCopier copier;
        QVERIFY(copier.start(text));
        // The program's clipboard history takes the copy first: xclip, busy with one large transfer,
        // would leave the paste's request unanswered until the reader gives up.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         copier.said += copier.process.readAllStandardError();
                         return copier.said.contains("request number 2");
                     },
                     30000),
                 copier.said.constData());
        QProcess paste;
        paste.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
        QVERIFY(paste.waitForFinished(20000));
        QCOMPARE(paste.exitCode(), 0);

        QElapsedTimer timer;
        timer.start();
        program.leave();
        QVERIFY2(QTest::qWaitFor([&] { return litPixels(grab(), 60, 300) < 50; }, 60000), "the surface stays open");
        const qint64 closing = timer.elapsed();
        const qint64 after = residentKiB(pid);
        const QString figures = QStringLiteral("collapsed %1 ms after leaving; RSS %2 MB before, %3 MB after")
                                    .arg(closing)
                                    .arg(before / 1024)
                                    .arg(after / 1024);
        qInfo("%s", qPrintable(figures));
        // The editor laying out all of 8 MB held the GUI thread 11-13 s and took 800 MB; a busy
        // machine stretches the 1-2 s the transfer and the save take here.
        QVERIFY2(closing < 6000, qPrintable(figures));
        QVERIFY2(after - before < 50 * qint64(megabytes) * 1024, qPrintable(figures));

        // Leaving saved the note; it is written on a worker.
        const QByteArray escaped = QByteArray(text).replace('\n', "\\n");
        QVERIFY2(QTest::qWaitFor([&] { return readFile(program.notesFile()).contains(escaped); }, 60000),
                 qPrintable(QStringLiteral("notes.json has %1 bytes; xclip: %2")
                                .arg(readFile(program.notesFile()).size())
                                .arg(QString::fromLocal8Bit(copier.said + copier.process.readAllStandardError())
                                         .replace(QLatin1Char('\n'), QLatin1String(" | ")))));
        ProgramRig::stop(rig.program);
        QCOMPARE(rig.program.exitStatus(), QProcess::NormalExit);
        QVERIFY(readFile(program.notesFile()).contains("\"body\":\"" + escaped + "\""));
    }

    // A paste whose text is held by a program that does not answer (yet): the notch stays live, so
    // the surface collapses when the pointer leaves while the paste still waits; once the owner
    // answers the paste lands in the note, and one that never answers changes nothing. The owner is
    // silent, or xclip stopped while it serves the clipboard history's own read of the copy, so the
    // order is certain: the collapse comes before any answer could.
    void aPasteWaitingOnItsOwnerLeavesTheNotchLive_data()
    {
        QTest::addColumn<int>("megabytes");
        QTest::newRow("an owner that never answers") << 0;
        QTest::newRow("8 MB, the history still reading it") << 8;
        QTest::newRow("40 MB, past what the notes hold") << 40;
    }
    void aPasteWaitingOnItsOwnerLeavesTheNotchLive()
    {
        QFETCH(int, megabytes);
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("xclip is not installed (scripts/bootstrap installs it)");
        NotesProgram program;
        QVERIFY(program.begin());
        ProgramRig &rig = program.rig;
        program.leave();
        // The notes' decisions are logged, so the test can tell a paste given up.
        qputenv("QT_LOGGING_RULES", "tavrenhold.notes.debug=true");
        rig.start();
        qunsetenv("QT_LOGGING_RULES");
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));
        QVERIFY2(program.openNoteWithX(), readFile(program.notesFile()).constData());

        QByteArray text;
        SilentClipboardOwner silent;
        XclipCopier copier;
        if (megabytes == 0) {
            QVERIFY(silent.start());
            // Once it holds the clipboard.
            xcb_connection_t *c = program.driver.c();
            tavrenhold::platform::x11::Reply<xcb_intern_atom_reply_t> atom(
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr));
            QVERIFY(atom);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    tavrenhold::platform::x11::Reply<xcb_get_selection_owner_reply_t> owner(
                        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
                    return owner && owner->owner != XCB_WINDOW_NONE;
                },
                20000));
        } else {
            text = "First line of the paste\n";
            for (int line = 0; text.size() < megabytes * 1'000'000; ++line)
                text += "Line " + QByteArray::number(line) + " of a long log, pasted whole into a note\n";
            text += "Last line of the paste";
            QVERIFY(copier.start(text));
            // The history has asked for the text and xclip is sending it: xclip stops there.
            QVERIFY2(QTest::qWaitFor([&] { return copier.served(); }, 30000), copier.said.constData());
            QCOMPARE(::kill(pid_t(copier.process.processId()), SIGSTOP), 0);
        }
        QProcess paste;
        paste.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
        QVERIFY(paste.waitForFinished(20000));
        QCOMPARE(paste.exitCode(), 0);
        program.leave();
        // The pointer left, the owner has not answered: the surface collapses all the same. A GUI
        // thread waiting on the owner kept it open for close to a minute.
        QVERIFY2(QTest::qWaitFor([] { return NotesProgram::collapsed(); }, 30000),
                 "the surface stays open while the paste waits");
        const QByteArray beforeAnswer = readFile(program.notesFile());
        QVERIFY2(beforeAnswer.contains("\"body\":\"x\""), beforeAnswer.left(300).constData());
        // Collapsed while the paste still waited, not after it was given up.
        QByteArray said = rig.program.readAllStandardError();
        QVERIFY2(!said.contains("nothing pasted"), said.constData());
        if (megabytes == 0) {
            // Never answered: the paste is given up, and nothing in the note changes.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             said += rig.program.readAllStandardError();
                             return said.contains("nothing pasted");
                         },
                         120000),
                     said.constData());
            QVERIFY(silent.running());
        } else {
            QCOMPARE(::kill(pid_t(copier.process.processId()), SIGCONT), 0);
            const QByteArray start = "\"body\":\"x" + text.left(100).replace('\n', "\\n");
            QVERIFY2(QTest::qWaitFor([&] { return readFile(program.notesFile()).contains(start); }, 180000),
                     qPrintable(QStringLiteral("notes.json has %1 bytes; xclip: %2")
                                    .arg(readFile(program.notesFile()).size())
                                    .arg(QString::fromLocal8Bit(copier.said + copier.process.readAllStandardError()))));
        }
        // Still live: the surface opens again on the Notes pane.
        QVERIFY(program.expand());
        program.leave();
        QVERIFY(QTest::qWaitFor([] { return NotesProgram::collapsed(); }, 30000));
        ProgramRig::stop(rig.program);
        QCOMPARE(rig.program.exitStatus(), QProcess::NormalExit);

        const QByteArray saved = readFile(program.notesFile());
        if (megabytes == 0) {
            QCOMPARE(saved, beforeAnswer);
        } else if (megabytes == 8) {
            QVERIFY(saved.contains("\"body\":\"x" + QByteArray(text).replace('\n', "\\n") + "\""));
        } else {
            // Cut where the notes are full: the file stays within what a load reads, the paste's start kept.
            QVERIFY2(saved.size() <= qint64(32) << 20, QByteArray::number(saved.size()).constData());
            QVERIFY2(saved.size() > (qint64(32) << 20) - 4096, QByteArray::number(saved.size()).constData());
            QVERIFY(!saved.contains("Last line of the paste"));
        }
    }

    // Another program takes the clipboard and never answers, while a text field is on the open
    // surface, nothing pasted or typed into it (or a letter and the paste keys): no field asks the
    // owner for anything, so the surface collapses when the pointer leaves. The owner reports every
    // request it gets: only the program's own reads (the clipboard history's, a paste's), which do
    // not wait, may ask. Qt's text fields each asked (about twice
    // each, on the GUI thread, 5 s a request), and the surface stayed open 5 to 25 s.
    void aSilentClipboardOwnerIsNotAskedByTheFields_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<bool>("keys"); // a letter typed and the paste keys pressed before leaving
        QTest::newRow("notes editor") << QStringLiteral("notes") << false;
        QTest::newRow("notes editor, typed into and pasted into") << QStringLiteral("notes") << true;
        QTest::newRow("clipboard search") << QStringLiteral("clipboard") << false;
    }
    void aSilentClipboardOwnerIsNotAskedByTheFields()
    {
        QFETCH(QString, pane);
        QFETCH(bool, keys);
        NotesProgram program;
        QVERIFY(program.begin({}, pane));
        ProgramRig &rig = program.rig;
        program.leave();
        rig.start();
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));
        if (pane == QLatin1String("notes"))
            QVERIFY2(program.openNoteWithX(), readFile(program.notesFile()).constData());
        else
            QVERIFY2(program.expandAnyPane(), rig.program.readAllStandardError().constData());

        SilentClipboardOwner owner;
        QVERIFY(owner.startLogging());
        QVERIFY(QTest::qWaitFor([&] { return program.clipboardOwned(); }, 20000));
        if (keys) {
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("y")}), 0);
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")}), 0);
        }
        // The program hears of the new owner before the pointer leaves: both come on its one X
        // connection, in this order, so any field's read has been asked by the time it collapses.
        QElapsedTimer timer;
        timer.start();
        program.leave();
        const bool collapsed = QTest::qWaitFor([] { return NotesProgram::collapsed(); }, 60000);
        const qint64 closing = timer.elapsed();
        // The history's own read shows the program saw the change; a paste's shares its property.
        const QByteArray ours = "_TAVRENHOLD_CLIPBOARD_DATA";
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QList<QByteArray> asked = owner.requests();
                         return std::any_of(asked.begin(), asked.end(), [&](const QByteArray &r) { return r.endsWith(ours); });
                     },
                     30000),
                 owner.requests().join(QByteArray(" | ")).constData());
        QList<QByteArray> others = owner.requests();
        others.removeIf([&](const QByteArray &r) { return r.endsWith(ours); });
        const QString figures = QStringLiteral("collapsed %1 ms after leaving; the owner was asked: %2")
                                    .arg(closing)
                                    .arg(QString::fromLatin1(owner.requests().join(QByteArray(" | "))));
        qInfo("%s", qPrintable(figures));
        QVERIFY2(collapsed, qPrintable(figures));
        QVERIFY2(others.isEmpty(), qPrintable(figures));

        // Still live: the surface opens again and collapses, and the program ends when asked.
        QVERIFY(program.expandAnyPane());
        program.leave();
        QVERIFY(QTest::qWaitFor([] { return NotesProgram::collapsed(); }, 30000));
        ProgramRig::stop(rig.program);
        QCOMPARE(rig.program.exitStatus(), QProcess::NormalExit);
        QVERIFY(owner.running());
    }

    // A 20 MB note opened from its tile and left unchanged: the editor shows at once, the surface
    // collapses as promptly as ever when the pointer leaves, the memory taken goes back, and
    // notes.json is not written, during the run or at its end.
    void aTwentyMegabyteNoteOpensAndClosesPromptly()
    {
        NotesProgram program;
        const QByteArray note = twentyMegabyteNote();
        QVERIFY(note.size() > 20'000'000);
        QVERIFY(program.begin(note));
        const QString stored = identity(program.notesFile());
        program.leave();
        program.rig.start();
        QVERIFY2(program.rig.program.waitForStarted(10000), qPrintable(program.rig.program.errorString()));
        QVERIFY2(program.expand(), program.rig.program.readAllStandardError().constData());
        QVERIFY(NotesProgram::settled());
        const qint64 pid = program.rig.program.processId();
        // The note is read on a worker: its tile, its title in bright ink below "plus", comes once it
        // is read.
        QRect plus;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         plus = notesAccentBox(grab(), 360);
                         return plus.isValid() && brightPixels(grab(), plus.bottom() + 6, plus.bottom() + 150) > 20;
                     },
                     60000),
                 "the note's tile never showed");
        const qint64 before = residentKiB(pid);

        // The note's tile, the first on the left below the header: the editor shows when the wider
        // "Save" takes the accent.
        QElapsedTimer timer;
        timer.start();
        program.driver.click(program.centreX - 100, plus.bottom() + 40);
        QVERIFY2(QTest::qWaitFor([&] { return notesAccentBox(grab(), 360).width() > plus.width() + 4; }, 30000),
                 "the editor never showed");
        const qint64 opening = timer.elapsed();
        QVERIFY(NotesProgram::settled());
        const qint64 open = residentKiB(pid);

        program.leave();
        timer.restart();
        QVERIFY2(QTest::qWaitFor([&] { return litPixels(grab(), 60, 300) < 50; }, 30000), "the surface stays open");
        const qint64 closing = timer.elapsed();
        QTest::qWait(500);
        const qint64 after = residentKiB(pid);
        const QString figures = QStringLiteral("editor shown %1 ms after the click, collapsed %2 ms after leaving; "
                                               "RSS %3 MB before, %4 MB open, %5 MB closed")
                                    .arg(opening)
                                    .arg(closing)
                                    .arg(before / 1024)
                                    .arg(open / 1024)
                                    .arg(after / 1024);
        qInfo("%s", qPrintable(figures));
        // A GUI thread held for the whole body took 11-14 s for each, and 186 MB more.
        QVERIFY2(opening < 4000 && closing < 4000, qPrintable(figures));
        QVERIFY2(open - before < 40 * 1024 && after - before < 20 * 1024, qPrintable(figures));
        QCOMPARE(identity(program.notesFile()), stored);

        program.rig.program.terminate();
        QVERIFY(program.rig.program.waitForFinished(15000));
        QCOMPARE(program.rig.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(identity(program.notesFile()), stored);
    }
};

int main(int argc, char **argv) { return tavrenhold::test::runOnPrivateDisplay<NotesRunTest>(argc, argv); }

#include "tst_notesrun.moc"
