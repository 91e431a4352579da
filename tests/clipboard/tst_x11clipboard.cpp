// labels: x11
// The clipboard history against other programs owning the X clipboard of a private display: xclip
// with text and with a PNG, a Qt program, a Tk program offering a password manager's marker or
// numbers under a text type, a Tk program that claims the clipboard and then stops answering, what
// copying back offers, copies made in this process's own text fields, a large text copied again
// with the history near its bound, and pictures copied while the data folder's disk is full.
#include "clipboard/ClipboardService.h"
#include "design/PngFixture.h"
#include "fakes/FakePasteboard.h"
#include "fakes/ManualClock.h"
#include "peers/PrivateMounts.h"
#include "peers/SilentClipboardOwner.h"
#include "peers/SystemPython.h"
#include "platform/PasteReader.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11Pasteboard.h"
#include "x11/X11TestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QWindow>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <set>

#include <signal.h>

using namespace tavrenhold;

namespace {
constexpr const char *qtOwnerFlag = "--qt-clipboard-owner";

// A program that owns the clipboard while it runs; it ends with the test.
struct Owner {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Owner()
    {
        process->kill();
        process->waitForFinished(3000);
    }
};

// Runs xclip in the foreground (-quiet) so it owns the clipboard until the test ends.
void xclip(std::list<Owner> &owners, const QByteArray &input, const QStringList &arguments = {})
{
    Owner &owner = owners.emplace_back();
    test::dieWithParent(*owner.process);
    owner.process->start(QStringLiteral("xclip"),
                         QStringList{QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")}
                             + arguments);
    QVERIFY(owner.process->waitForStarted(5000));
    owner.process->write(input);
    owner.process->closeWriteChannel();
}

// A PNG of random pixels: it does not compress, so its size is about 3 bytes a pixel.
QByteArray noisePng(int side, quint32 seed)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), side);
    return test::pngBytes(image);
}

// The X clipboard, counting the reads it has decided (content or nothing handed back), so a test
// can make the next claim only once the service is done with the last one.
class WitnessedPasteboard final : public platform::Pasteboard {
public:
    WitnessedPasteboard() { connect(&m_x11, &Pasteboard::changed, this, &Pasteboard::changed); }
    qint64 changeCount() const override { return m_x11.changeCount(); }
    bool ownsClipboard() const override { return m_x11.ownsClipboard(); }
    void read(ReadDone done) override
    {
        m_x11.read([this, done = std::move(done)](std::optional<platform::PasteboardContent> content) {
            ++m_decided;
            done(std::move(content));
        });
    }
    void write(const platform::PasteboardWrite &content) override { m_x11.write(content); }
    [[nodiscard]] int decided() const { return m_decided; }

private:
    platform::x11::X11Pasteboard m_x11;
    int m_decided = 0;
};

struct Rig {
    QTemporaryDir dir;
    WitnessedPasteboard pasteboard;
    test::FakeFrontmostApplication frontmost;
    ClipboardService service{pasteboard, frontmost, dir.path(), Clock::system()};
    std::list<Owner> owners;

    Rig() { service.start(); }

    void xclip(const QByteArray &input, const QStringList &arguments = {}) { ::xclip(owners, input, arguments); }
    void tk(const QString &script)
    {
        Owner &owner = owners.emplace_back();
        test::dieWithParent(*owner.process);
        owner.process->start(test::systemPython(), {QStringLiteral("-c"), script});
        QVERIFY(owner.process->waitForStarted(5000));
    }
    // This test program run again as a Qt program that copies each text given, `gapMs` apart, and
    // stays the owner.
    void qtOwner(const QStringList &copies, int gapMs)
    {
        Owner &owner = owners.emplace_back();
        test::dieWithParent(*owner.process);
        owner.process->start(QCoreApplication::applicationFilePath(),
                             QStringList{QString::fromLatin1(qtOwnerFlag), QString::number(gapMs)} + copies);
        QVERIFY(owner.process->waitForStarted(5000));
    }
    [[nodiscard]] QStringList texts() const
    {
        QStringList out;
        for (const ClipboardItem &item : service.items())
            out << item.preview();
        return out;
    }
};

// The Qt program of Rig::qtOwner: a window of its own (its events move Qt's clock on, so each
// copy is a claim with a later time), and the copies one after the other.
int runQtOwner(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int gapMs = QString::fromLocal8Bit(argv[2]).toInt();
    QStringList copies;
    for (int i = 3; i < argc; ++i)
        copies << QString::fromLocal8Bit(argv[i]);
    QWindow window;
    window.resize(50, 50);
    window.show();
    for (int i = 0; i < copies.size(); ++i)
        QTimer::singleShot(gapMs * i, &app, [copy = copies.at(i)] { QGuiApplication::clipboard()->setText(copy); });
    return app.exec();
}

// A Tk window of the class given as its argument that copies each line read from its input.
const QString tkCopier = QStringLiteral("import tkinter, sys, select\n"
                                        "r = tkinter.Tk(className=sys.argv[1])\n"
                                        "r.geometry('200x100+10+10')\n"
                                        "def poll():\n"
                                        "    if select.select([sys.stdin], [], [], 0)[0]:\n"
                                        "        r.clipboard_clear()\n"
                                        "        r.clipboard_append(sys.stdin.readline().strip())\n"
                                        "    r.after(20, poll)\n"
                                        "poll()\n"
                                        "r.mainloop()\n");

// The image rows the stored history names, whether their files are there or not.
int storedImageRows(const QString &folder)
{
    QFile file(folder + QStringLiteral("/clipboard-history.json"));
    const auto rows = file.open(QIODevice::ReadOnly) ? decodeHistory(file.readAll()) : std::nullopt;
    return rows ? int(std::count_if(rows->begin(), rows->end(),
                                    [](const StoredRow &r) { return r.kind == ClipboardItem::Kind::image; }))
                : 0;
}

// Stops and resumes this process many times a second, as a machine busier than it has cores does,
// until it goes; it always leaves this process running.
class Stutter {
public:
    Stutter()
    {
        test::dieWithParent(m_process);
        m_process.start(test::systemPython(), {QStringLiteral("-c"),
                                               QStringLiteral("import os, signal, sys, time\n"
                                                              "pid, done = int(sys.argv[1]), []\n"
                                                              "signal.signal(signal.SIGTERM, lambda *_: done.append(1))\n"
                                                              "while not done:\n"
                                                              "    os.kill(pid, signal.SIGSTOP)\n"
                                                              "    time.sleep(0.004)\n"
                                                              "    os.kill(pid, signal.SIGCONT)\n"
                                                              "    time.sleep(0.002)\n"
                                                              "os.kill(pid, signal.SIGCONT)\n"),
                                               QString::number(QCoreApplication::applicationPid())});
    }
    ~Stutter()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    [[nodiscard]] bool started() { return m_process.waitForStarted(5000); }

private:
    QProcess m_process;
};

const QString tkPrelude = QStringLiteral("import tkinter, time\n"
                                         "r = tkinter.Tk()\n"
                                         "r.withdraw()\n"
                                         "r.clipboard_clear()\n");
} // namespace

class X11ClipboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("xclip is not installed (scripts/bootstrap installs it)");
    }

    void textFromAnotherProgram()
    {
        Rig rig;
        rig.xclip("hello");
        QTRY_COMPARE_WITH_TIMEOUT(rig.texts(), QStringList{QStringLiteral("hello")}, 10000);
        QCOMPARE(rig.service.items().front().kind, ClipboardItem::Kind::text);
    }

    void pngFromAnotherProgram()
    {
        const QByteArray png = test::plainPng(Qt::green, {3, 2}, QImage::Format_ARGB32);
        Rig rig;
        rig.xclip(png, {QStringLiteral("-t"), QStringLiteral("image/png")});
        QTRY_COMPARE_WITH_TIMEOUT(rig.service.items().size(), size_t(1), 10000);
        QCOMPARE(rig.service.items().front().kind, ClipboardItem::Kind::image);
        QCOMPARE(rig.service.items().front().imageData, png);

        // Copied back, it is offered as PNG and not as TIFF, and not recorded again.
        rig.service.copy(rig.service.items().front());
        QProcess targets;
        targets.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("TARGETS")});
        // Qt answers from this thread: keep the event loop running while xclip asks.
        QTRY_VERIFY_WITH_TIMEOUT(targets.state() == QProcess::NotRunning, 10000);
        const QByteArray offered = targets.readAllStandardOutput();
        QVERIFY2(offered.split('\n').contains("image/png"), offered.constData());
        QVERIFY2(!offered.contains("image/tiff"), offered.constData());
        QTest::qWait(200); // any echo of our own write would have been read by now
        QCOMPARE(rig.service.items().size(), size_t(1));
    }

    // A Qt program as the owner: its text is read, and a claim overtaken by a later one (which Qt
    // refuses as too old) neither stalls the reader nor hides the later copy.
    void textFromAQtProgram_data()
    {
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<int>("gapMs");
        QTest::newRow("one copy") << QStringList{QStringLiteral("from qt")} << 0;
        QTest::newRow("claims in quick succession")
            << QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")} << 5;
    }
    void textFromAQtProgram()
    {
        QFETCH(QStringList, copies);
        QFETCH(int, gapMs);
        Rig rig;
        rig.qtOwner(copies, gapMs);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.texts().isEmpty() && rig.texts().front() == copies.back(), 15000);
        // A read left waiting on a refusal would hold back the next copy.
        rig.xclip("after qt");
        QTRY_COMPARE_WITH_TIMEOUT(rig.texts().front(), QStringLiteral("after qt"), 10000);
    }

    // Numbers offered under a text type are not text; text beside them still is.
    void numbersUnderATextTypeAreNotText_data()
    {
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QStringList>("history");
        QTest::newRow("INTEGER as UTF8_STRING")
            << QStringLiteral("r.clipboard_append('17 42', type='UTF8_STRING', format='INTEGER')\n") << QStringList{};
        QTest::newRow("plain text") << QStringLiteral("r.clipboard_append('17 42', type='UTF8_STRING')\n")
                                    << QStringList{QStringLiteral("17 42")};
    }
    void numbersUnderATextTypeAreNotText()
    {
        QFETCH(QString, offer);
        QFETCH(QStringList, history);
        Rig rig;
        const int before = rig.pasteboard.decided();
        rig.tk(tkPrelude + offer + QStringLiteral("r.mainloop()\n"));
        // The read of the Tk copy is decided (recorded or refused) before the next copy is made.
        QTRY_VERIFY_WITH_TIMEOUT(rig.pasteboard.decided() > before, 20000);
        rig.xclip("next");
        QTRY_COMPARE_WITH_TIMEOUT(rig.texts(), QStringList{QStringLiteral("next")} + history, 10000);
    }

    // A copy from one of the program's own text fields (Qt's clipboard, as a Ctrl+C there does) is
    // recorded; what copy() writes back is not, also when a field's copy follows it.
    void copiesInsideTheProgram()
    {
        QTemporaryDir dir;
        platform::x11::X11Pasteboard pasteboard;
        test::FakeFrontmostApplication frontmost;
        test::ManualClock clock;
        ClipboardService service(pasteboard, frontmost, dir.path(), clock);
        service.start();
        const auto texts = [&] {
            QStringList out;
            for (const ClipboardItem &item : service.items())
                out << item.preview();
            return out;
        };
        QGuiApplication::clipboard()->setText(QStringLiteral("typed in notes"));
        QTRY_COMPARE_WITH_TIMEOUT(texts(), QStringList{QStringLiteral("typed in notes")}, 10000);
        QGuiApplication::clipboard()->setText(QStringLiteral("search field"));
        QTRY_COMPARE_WITH_TIMEOUT(texts().size(), 2, 10000);

        service.copy(service.items().back()); // "typed in notes" back to the clipboard
        QTRY_VERIFY_WITH_TIMEOUT(pasteboard.ownsClipboard(), 10000);
        clock.advance(std::chrono::seconds(1)); // past the window in which the service ignores its own write
        Q_EMIT pasteboard.changed();            // the write announced again, late
        QCOMPARE(texts(), (QStringList{QStringLiteral("typed in notes"), QStringLiteral("search field")}));
        QGuiApplication::clipboard()->setText(QStringLiteral("after the copy back"));
        QTRY_COMPARE_WITH_TIMEOUT(texts().front(), QStringLiteral("after the copy back"), 10000);
        QCOMPARE(texts().size(), 3);
    }

    // An owner offering a picture but answering with other bytes (as one that changed under the
    // read does) gives no picture, so no picture entry ends up holding text.
    void imageAnswerWithoutItsSignature()
    {
        platform::x11::X11Pasteboard pasteboard;
        const qint64 before = pasteboard.changeCount();
        std::list<Owner> owners;
        Owner &owner = owners.emplace_back();
        test::dieWithParent(*owner.process);
        owner.process->start(QStringLiteral("xclip"),
                             {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                              QStringLiteral("-t"), QStringLiteral("image/png")});
        QVERIFY(owner.process->waitForStarted(5000));
        owner.process->write("copy 42");
        owner.process->closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(pasteboard.changeCount() > before, 10000);

        bool done = false;
        std::optional<platform::PasteboardContent> read;
        pasteboard.read([&](std::optional<platform::PasteboardContent> content) {
            read = std::move(content);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QVERIFY(!read || !read->png);
    }

    void passwordManagerMarker_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QStringList>("history");
        QTest::newRow("marked") << QStringLiteral("r.clipboard_append('secret', type='x-kde-passwordManagerHint')\n")
                                << QStringList{QStringLiteral("after")};
        QTest::newRow("unmarked") << QString() << QStringList{QStringLiteral("after"), QStringLiteral("hunter2")};
    }
    void passwordManagerMarker()
    {
        QFETCH(QString, marker);
        QFETCH(QStringList, history);
        Rig rig;
        const int before = rig.pasteboard.decided();
        rig.tk(tkPrelude + QStringLiteral("r.clipboard_append('hunter2')\n") + marker + QStringLiteral("r.mainloop()\n"));
        // The Tk copy's read is decided before the next copy, so its marker is what kept it out.
        QTRY_VERIFY_WITH_TIMEOUT(rig.pasteboard.decided() > before, 20000);
        if (marker.isEmpty())
            QCOMPARE(rig.texts(), QStringList{QStringLiteral("hunter2")});
        rig.xclip("after");
        QTRY_COMPARE_WITH_TIMEOUT(rig.texts(), history, 10000);
    }

    void frontmostPasswordManager()
    {
        QTemporaryDir data;
        for (const auto &[file, body] :
             {std::pair{"org.keepassxc.KeePassXC.desktop", "Name=KeePassXC\nStartupWMClass=keepassxc\n"},
              std::pair{"org.example.Notes.desktop", "Name=Notes\nStartupWMClass=notesapp\n"}}) {
            QDir().mkpath(data.filePath(QStringLiteral("applications")));
            QFile entry(data.filePath(QStringLiteral("applications/") + QLatin1String(file)));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write(QByteArray("[Desktop Entry]\nType=Application\nExec=/bin/true\n") + body);
        }
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        test::XDriver driver;
        test::Openbox openbox;
        QVERIFY(openbox.start(driver.connection()));

        QTemporaryDir dir;
        platform::x11::X11Pasteboard pasteboard;
        platform::x11::X11FrontmostApplication frontmost;
        ClipboardService service(pasteboard, frontmost, dir.path(), Clock::system());
        service.start();
        const auto frontBundle = [&] {
            const auto app = frontmost.frontmost();
            return app && app->bundleIdentifier ? *app->bundleIdentifier : QString();
        };

        Owner manager, notes;
        for (auto &[owner, cls] : {std::pair{&manager, "keepassxc"}, std::pair{&notes, "notesapp"}}) {
            test::dieWithParent(*owner->process);
            owner->process->start(test::systemPython(), {QStringLiteral("-c"), tkCopier, QLatin1String(cls)});
            QVERIFY(owner->process->waitForStarted(5000));
            // openbox activates a new window.
            QTRY_COMPARE_WITH_TIMEOUT(frontBundle(),
                                      std::strcmp(cls, "keepassxc") == 0 ? QStringLiteral("org.keepassxc.KeePassXC")
                                                                         : QStringLiteral("org.example.Notes"),
                                      15000);
            const qint64 before = pasteboard.changeCount();
            owner->process->write(std::strcmp(cls, "keepassxc") == 0 ? "hunter2\n" : "shopping list\n");
            // The tick runs on the change itself, with this window still in front.
            QTRY_VERIFY_WITH_TIMEOUT(pasteboard.changeCount() > before, 10000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(service.items().size(), size_t(1), 10000);
        QCOMPARE(service.items().front().text, QStringLiteral("shopping list"));
        QCOMPARE(service.items().front().sourceApp, QStringLiteral("Notes"));
        qunsetenv("XDG_DATA_HOME");
    }

    // A history near its bound: a pinned note, four texts of 14.4 MB and 31 short ones (three of
    // them newer than the large ones). The newest large text copied again from another program
    // replaces its entry; nothing else makes room for it, and the history reads back whole.
    void aLargeTextCopiedAgainNearTheBound()
    {
        QTemporaryDir dir;
        const auto large = [](int i) { return QString(14'400'000, QChar(u'a' + i)); };
        const auto entry = [](const QString &text, double copiedAt, bool pinned = false) {
            return ClipboardItem{
                QUuid::createUuid(), ClipboardItem::Kind::text, text, std::nullopt, std::nullopt, pinned, copiedAt};
        };
        std::vector<ClipboardItem> stored{entry(QStringLiteral("pinned note"), 1, true)};
        for (int i = 0; i < 3; ++i)
            stored.push_back(entry(QStringLiteral("recent %1").arg(i), 1000 - i));
        for (int i = 3; i >= 0; --i)
            stored.push_back(entry(large(i), 900 - (3 - i)));
        for (int i = 0; i < 28; ++i)
            stored.push_back(entry(QStringLiteral("older %1").arg(i), 800 - i));
        QVERIFY(ClipboardHistoryStore(dir.path()).persist(stored));
        const QString history = dir.filePath(QStringLiteral("clipboard-history.json"));
        QVERIFY(QFileInfo(history).size() > 57'000'000 && QFileInfo(history).size() <= ClipboardHistoryStore::maxFileBytes);
        std::set<QUuid> storedIds;
        for (const ClipboardItem &item : stored)
            storedIds.insert(item.id);

        platform::x11::X11Pasteboard pasteboard;
        test::FakeFrontmostApplication frontmost;
        ClipboardService service(pasteboard, frontmost, dir.path(), Clock::system());
        QTRY_VERIFY_WITH_TIMEOUT(service.isLoaded(), 30000);
        QCOMPARE(service.items().size(), size_t(36));
        service.start();
        std::list<Owner> owners;
        xclip(owners, large(3).toLatin1());
        const auto isNew = [&](const ClipboardItem &item) { return !storedIds.contains(item.id); };
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(service.items().begin(), service.items().end(), isNew), 60000);
        qInfo("entries after the copy: %zu of 36", service.items().size());
        QCOMPARE(service.items().size(), size_t(36));
        QCOMPARE(service.items().at(1).text, large(3)); // after the pinned note
        QVERIFY(service.notice().isEmpty());
        service.flush();
        QVERIFY(QFileInfo(history).size() <= ClipboardHistoryStore::maxFileBytes);
        QCOMPARE(ClipboardHistoryStore(dir.path()).load().size(), size_t(36));
    }

    // The data folder on a disk too full for a picture: two pictures copied from another program
    // are listed, and once the disk has room again they are written without a further change, so
    // the next start lists them.
    void picturesOnAFullDisk()
    {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(folder));
        test::Tmpfs disk(folder, "1m");
        if (!disk.mounted())
            QSKIP("a tmpfs cannot be mounted here (it takes root)");
        // About 1.5 MB each: neither fits on the disk.
        const QList<QByteArray> pictures{noisePng(700, 1), noisePng(700, 2)};
        const auto onDisk = [&] {
            int found = 0;
            for (const ClipboardItem &item : ClipboardHistoryStore(folder).load())
                found += item.kind == ClipboardItem::Kind::image && pictures.contains(item.imageData.value_or(QByteArray()));
            return found;
        };
        std::list<Owner> owners;
        {
            platform::x11::X11Pasteboard pasteboard;
            test::FakeFrontmostApplication frontmost;
            ClipboardService service(pasteboard, frontmost, folder, Clock::system());
            QTRY_VERIFY_WITH_TIMEOUT(service.isLoaded(), 30000);
            service.start();
            for (const QByteArray &picture : pictures) {
                const size_t before = service.items().size();
                xclip(owners, picture, {QStringLiteral("-t"), QStringLiteral("image/png")});
                QTRY_COMPARE_WITH_TIMEOUT(service.items().size(), before + 1, 60000);
            }
            // The history, small, is written and names both; their files are not there.
            QTRY_VERIFY_WITH_TIMEOUT(storedImageRows(folder) == 2, 20000);
            QCOMPARE(onDisk(), 0);
            QCOMPARE(service.items().size(), size_t(2));

            QVERIFY(disk.resize("16m"));
            // The next try comes within seconds (it backs off while the disk stays full).
            const bool written = QTest::qWaitFor([&] { return onDisk() == 2; }, 60000);
            qInfo("pictures on disk once there is room, while running: %d of 2", onDisk());
            QVERIFY(written);
        }
        qInfo("pictures after a restart: %d of 2", onDisk());
        QCOMPARE(onDisk(), 2);
    }

    // This process starved while other programs hand over copies in parts (INCR): the owner's next
    // part then often comes in together with the answer to our last request. Each copy is recorded
    // whole, its parts in order, one after the other.
    void copiesWhileThisProcessIsStarved_data()
    {
        QTest::addColumn<QList<QByteArray>>("copies");
        QTest::addColumn<QStringList>("arguments");
        QList<QByteArray> texts;
        for (int copy = 0; copy < 3; ++copy) {
            QByteArray text;
            for (int line = 0; line < 400'000; ++line)
                text += "copy " + QByteArray::number(copy) + " line " + QByteArray::number(line) + '\n';
            texts << text.trimmed();
        }
        QTest::newRow("texts") << texts << QStringList{};
        QTest::newRow("pictures") << QList<QByteArray>{noisePng(700, 11), noisePng(700, 12), noisePng(700, 13)}
                                  << QStringList{QStringLiteral("-t"), QStringLiteral("image/png")};
    }
    void copiesWhileThisProcessIsStarved()
    {
        QFETCH(QList<QByteArray>, copies);
        QFETCH(QStringList, arguments);
        Rig rig;
        QList<QByteArray> recorded;
        {
            Stutter stutter;
            QVERIFY(stutter.started());
            for (const QByteArray &copy : copies) {
                const size_t before = rig.service.items().size();
                rig.xclip(copy, arguments);
                QTRY_VERIFY_WITH_TIMEOUT(rig.service.items().size() > before, 60000);
                const ClipboardItem &front = rig.service.items().front();
                recorded << (front.kind == ClipboardItem::Kind::image ? front.imageData.value_or(QByteArray())
                                                                      : front.text.value_or(QString()).toUtf8());
            }
        }
        QCOMPARE(recorded.size(), copies.size());
        for (qsizetype i = 0; i < copies.size(); ++i) {
            const auto [differs, _] =
                std::mismatch(copies[i].begin(), copies[i].end(), recorded[i].begin(), recorded[i].end());
            QVERIFY2(recorded[i] == copies[i], qPrintable(QStringLiteral("copy %1: %2 bytes of %3, the first %4 alike")
                                                              .arg(i)
                                                              .arg(recorded[i].size())
                                                              .arg(copies[i].size())
                                                              .arg(differs - copies[i].begin())));
        }
    }

    // The owner stopped for three seconds in the middle of handing over a copy in parts (as a busy
    // machine can hold back any one program): the read waits for it in further rounds and takes the
    // copy whole once it goes on.
    void ownerStoppedInTheMiddleOfATransfer()
    {
        QByteArray text;
        for (int line = 0; line < 400'000; ++line)
            text += "stopped owner line " + QByteArray::number(line) + '\n';
        platform::x11::X11Pasteboard pasteboard;
        const auto connection = platform::x11::XcbConnection::shared();
        const xcb_atom_t property = connection->atom("_TAVRENHOLD_CLIPBOARD_DATA");
        const qint64 before = pasteboard.changeCount();
        std::list<Owner> owners;
        xclip(owners, text);
        const pid_t owner = pid_t(owners.back().process->processId());
        QTRY_VERIFY_WITH_TIMEOUT(pasteboard.changeCount() > before, 10000);

        // New values of the reader's property: the list of targets, the INCR marker, then the
        // parts. Once the first part is taken the owner is stopped; it still owes the last, empty
        // part, so the read cannot end before it goes on.
        int newValues = 0;
        bool stopped = false;
        const auto resume = qScopeGuard([&] { ::kill(owner, SIGCONT); });
        QTimer resumeLater;
        resumeLater.setSingleShot(true);
        resumeLater.setInterval(3000);
        QObject::connect(&resumeLater, &QTimer::timeout, [owner] { ::kill(owner, SIGCONT); });
        const int listener = connection->addListener([&](const xcb_generic_event_t *event) {
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY || stopped)
                return;
            const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (e->atom != property || e->state != XCB_PROPERTY_NEW_VALUE || ++newValues < 3)
                return;
            stopped = ::kill(owner, SIGSTOP) == 0;
            resumeLater.start();
        });
        const auto unlisten = qScopeGuard([&] { connection->removeListener(listener); });

        bool done = false;
        std::optional<platform::PasteboardContent> read;
        pasteboard.read([&](std::optional<platform::PasteboardContent> content) {
            read = std::move(content);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QVERIFY2(stopped, qPrintable(QStringLiteral("%1 new values before the read ended").arg(newValues)));
        QVERIFY(read && read->text);
        QCOMPARE(read->text->size(), qsizetype(text.size()));
        QVERIFY(read->text->toUtf8() == text);
    }

    // A paste read given up while the clipboard's owner stays silent leaves the next paste free: it
    // reads the next owner's text instead of being refused while the silent owner is waited for,
    // and the read given up never answers. No history reads beside it here.
    void aPasteGivenUpLeavesTheNextOneFree()
    {
        using Source = platform::PasteReader::Source;
        using Read = Result<platform::PasteReader::Text, platform::PasteReader::Failure>;
        std::list<Owner> owners;
        platform::x11::X11Pasteboard watch;
        const qint64 before = watch.changeCount();
        Owner &silent = owners.emplace_back();
        test::dieWithParent(*silent.process);
        silent.process->start(test::systemPython(), {QStringLiteral("-c"), test::SilentClipboardOwner::script(8)});
        QVERIFY(silent.process->waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(watch.changeCount() > before, 10000);

        const std::unique_ptr<platform::PasteReader> reader = platform::PasteReader::create();
        const CancelToken first;
        int firstAnswers = 0;
        reader->read(Source::clipboard, first, [&](Read) { ++firstAnswers; });
        first.cancel();
        const qint64 silentClaim = watch.changeCount();
        xclip(owners, "after the silence");
        QTRY_VERIFY_WITH_TIMEOUT(watch.changeCount() > silentClaim, 10000);
        std::optional<Read> second;
        reader->read(Source::clipboard, CancelToken(), [&](Read read) { second = std::move(read); });
        QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), 30000);
        QVERIFY2(second->ok(), second->ok() ? "" : qPrintable(QString::number(int(second->error()))));
        QCOMPARE(platform::PasteReader::decode(second->value()), QStringLiteral("after the silence"));
        QCOMPARE(firstAnswers, 0);
    }

    void hungOwnerKeepsNothingAndStallsNothing()
    {
        Rig rig;
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer pace;
        pace.setInterval(50);
        QObject::connect(&pace, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        const qint64 before = rig.pasteboard.changeCount();
        rig.tk(test::SilentClipboardOwner::script(8));
        QTRY_VERIFY_WITH_TIMEOUT(rig.pasteboard.changeCount() > before, 10000);
        sinceTick.start();
        pace.start();
        QTest::qWait(1000);
        rig.xclip("one second later");
        QTRY_COMPARE_WITH_TIMEOUT(rig.texts(), QStringList{QStringLiteral("one second later")}, 10000);
        pace.stop();
        // A read waiting on the silent owner would have held the event loop for seconds.
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], qtOwnerFlag) == 0)
        return runQtOwner(argc, argv);
    tavrenhold::test::enterPrivateMounts();
    return tavrenhold::test::runOnPrivateDisplay<X11ClipboardTest>(argc, argv);
}

#include "tst_x11clipboard.moc"
