// labels: unit
// The drop shelf on temporary folders and a manual clock: display names, parking and replacing by
// name, loading with duplicates and leftovers, expiry by the sweep and at start, promised files,
// drag-out copies, and sources that must never be parked.
#include "drop/DropPane.h"
#include "drop/ShelfFiles.h"
#include "fakes/ManualClock.h"
#include "peers/PrivateMounts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tavrenhold;
using namespace std::chrono_literals;

namespace {

// A fixed upper-case UUID in the form used as the prefix of stored names. With it, tests can build
// shelf entries by hand, such as "<UUID>-a.txt", "staging-<UUID>" or ".partial-<UUID>".
const QString uuid = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

// Sets up one shelf under a temporary folder: "cache/DropShelf" for parked copies, "cache/DragOut"
// for drag-out copies and "src" for sources. It also holds a manual clock and the pane under test,
// which can be relaunched on the same folders.
struct Rig {
    // Declared first, so it is destroyed last: the pane and the clock it was given go before the
    // folders are deleted.
    QTemporaryDir root;
    test::ManualClock clock;
    std::unique_ptr<DropPane> pane;

    [[nodiscard]] QString shelf() const { return root.filePath(QStringLiteral("cache/DropShelf")); }
    // The pane is given only the shelf path. The drag-out tests still expect its copies under this
    // sibling folder.
    [[nodiscard]] QString dragOut() const { return root.filePath(QStringLiteral("cache/DragOut")); }
    [[nodiscard]] QString source(const QString &name) const { return root.filePath(QStringLiteral("src/") + name); }

    // Parks `urls` and waits until their copies are done.
    void ingest(const QList<QUrl> &urls)
    {
        // The pane returns before its copies are done (the worker test relies on this), so the
        // wait below is needed before the shelf is inspected.
        pane->ingest(urls);
        settle();
    }
    // Polls while processing events for up to 60 s. On timeout a failure is recorded for the
    // running test.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!pane->isCopying(), 60000); }

    DropPane &launch()
    {
        // The old pane is destroyed before the new one is built, so two panes never work on one
        // shelf. The new pane's start-up load then sees exactly what the old one left.
        pane.reset();
        // The constructor loads the shelf folder at once: the tests read names and expiry results
        // right after launch.
        pane = std::make_unique<DropPane>(shelf(), clock);
        return *pane;
    }
    QString write(const QString &path, const QByteArray &bytes = "bytes")
    {
        // Creates missing parent folders, so nested sources such as "tree/inner/file.txt" can be
        // written in one call.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // An empty string marks a file that could not be opened. The long-name test checks for it.
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return path;
    }
    QString writeSource(const QString &name, const QByteArray &bytes = "bytes") { return write(source(name), bytes); }
    void age(const QString &path, std::chrono::seconds by) const
    {
        // Sets the modification time against the manual clock's wall time, the same clock the pane
        // reads. For example, 25h sets it 90000 seconds before wallNow.
        QVERIFY(shelf::setModified(path, clock.wallNow().addSecs(-by.count())));
    }
    // The folder's entries, hidden ones included.
    [[nodiscard]] QStringList entries(const QString &folder) const
    {
        // Hidden names are included so that leftovers such as ".partial-" and ".trash-" entries
        // show up. Sorting by name gives a fixed order to compare.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The folder's entries once the shelf's work in the background is done.
    [[nodiscard]] QStringList entriesAfterTrash(const QString &folder) const
    {
        // The sentinel "<busy>" makes any comparison fail visibly when the background work never
        // ends.
        if (!QTest::qWaitFor([&] { return !pane->isBusy(); }, 60000))
            return {"<busy>"};
        return entries(folder);
    }
    // A copy of the item to drag out, made on a worker.
    std::optional<QString> dragCopy(const QString &id)
    {
        // A local object handed to the pane as the callback's context. It and "answer" live only
        // for this call.
        QObject context;
        // The outer optional is empty until the pane answers. The inner one is empty when the pane
        // answers with no copy, as for an unknown id.
        std::optional<std::optional<QString>> answer;
        // The pane names the target path at once and delivers the copy's path later through the
        // callback.
        const std::optional<QString> named =
            pane->prepareDragOut(id, &context, [&](std::optional<QString> path) { answer = std::move(path); });
        // An answer that is already there on return means the copy was made synchronously. That
        // counts as wrong, and so does no answer within 60 s. Both return a sentinel path that no
        // later comparison accepts.
        if (answer || !QTest::qWaitFor([&] { return answer.has_value(); }, 60000))
            return std::optional<QString>("<answered at once, or never>");
        // The path was named before the copy was made, and the copy is made there.
        if (*answer && *answer != named)
            return std::optional<QString>("<made elsewhere than named>");
        // Returns the inner optional, so an answer of no copy comes back empty. The unknown-id
        // check relies on this.
        return *answer;
    }
    [[nodiscard]] QStringList names() const
    {
        QStringList out;
        // Keeps the pane's order, which puts the most recently parked item last.
        for (const ShelfItem &item : pane->items())
            out << item.name;
        return out;
    }
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The sentinel "<unreadable>" makes a missing copy compare unequal to any expected content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Qt Test runs the private slots in declaration order. Each slot ending in _data supplies the rows
// for the slot of the same name without the suffix.
class DropShelfTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayName_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // The prefix is the 36-character UUID plus one hyphen, so 37 characters are stripped: uuid
        // + "-Report.pdf" shows as "Report.pdf".
        QTest::newRow("parked") << uuid + "-Report.pdf"
                                << "Report.pdf";
        QTest::newRow("lower-case uuid") << uuid.toLower() + "-a.txt"
                                         << "a.txt";
        // Stripping the prefix from a name that is only "<UUID>-" leaves an empty display name.
        QTest::newRow("uuid and hyphen alone") << uuid + "-"
                                               << "";
        QTest::newRow("name with hyphens") << uuid + "-a-b-c"
                                           << "a-b-c";
        QTest::newRow("placed by hand") << "notes-2024"
                                        << "notes-2024";
        // Without the hyphen at position 37 nothing is stripped, and the whole stored name is
        // shown.
        QTest::newRow("no hyphen after uuid") << uuid + "Report.pdf" << uuid + "Report.pdf";
        // The right length and a hyphen are not enough: 36 'x' characters are not a UUID, so the
        // name stays whole.
        QTest::newRow("not a uuid") << QString(36, QLatin1Char('x')) + "-a.txt" << QString(36, QLatin1Char('x')) + "-a.txt";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("short with hyphen") << "abc-"
                                           << "abc-";
        // A combining mark makes the 37th character "-\u0301", not a hyphen.
        QTest::newRow("marked hyphen") << uuid + QStringLiteral("-\u0301x") << uuid + QStringLiteral("-\u0301x");
    }
    void displayName()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // displayName is static, so these rows need no pane and no folders.
        QCOMPARE(DropPane::displayName(stored), shown);
    }

    void parkingReplacesByName()
    {
        Rig rig;
        DropPane &pane = rig.launch();
        // idleChanged is declared on NotchPane, which the spy reaches through the DropPane.
        QSignalSpy idle(&pane, &NotchPane::idleChanged);
        // A fresh pane with an empty shelf is inactive and runs no sweep.
        QCOMPARE(pane.idle(), IdleSignal::inactive);
        QVERIFY(!pane.isSweeping());

        rig.ingest({QUrl::fromLocalFile(rig.writeSource("a.txt", "first")), QUrl::fromLocalFile(rig.writeSource("b.txt"))});
        // The pulse counts batches, not files: two files in one ingest give a pulse of 1.
        QCOMPARE(pane.pulse(), 1);
        QCOMPARE(rig.names(), (QStringList{"a.txt", "b.txt"}));
        const QString firstCopy = pane.items().front().url.toLocalFile();
        QCOMPARE(readAll(firstCopy), QByteArray("first"));
        // The copy is stored as "<UUID>-a.txt", so two parked files with one display name never
        // clash on disk.
        QVERIFY(QFileInfo(firstCopy).fileName().endsWith("-a.txt"));
        QCOMPARE(DropPane::displayName(QFileInfo(firstCopy).fileName()), QStringLiteral("a.txt"));
        // 5 is the length of "first".
        QCOMPARE(pane.items().front().byteSize, 5);
        // The clock has not moved since launch, so addedAt equals the current wall time.
        QCOMPARE(pane.items().front().addedAt, rig.clock.wallNow());

        // The same name again: the newer copy goes to the end, the older copy's file is gone.
        rig.clock.advance(5s);
        // After the 5 s advance, this second batch raises the pulse to 2.
        rig.ingest({QUrl::fromLocalFile(rig.writeSource("a.txt", "second"))});
        QCOMPARE(pane.pulse(), 2);
        QCOMPARE(rig.names(), (QStringList{"b.txt", "a.txt"}));
        QVERIFY(!QFile::exists(firstCopy));
        QCOMPARE(readAll(pane.items().back().url.toLocalFile()), QByteArray("second"));
        // Only two entries are left on disk: replacing a name deletes the older copy instead of
        // keeping it.
        QCOMPARE(rig.entries(rig.shelf()).size(), 2);

        const IdleSignal signal = pane.idle();
        QVERIFY(signal.isLive);
        // A live shelf reports priority 40. Its badge carries the pane's symbol and the item count
        // as text, here "2".
        QCOMPARE(signal.priority, 40);
        QCOMPARE(signal.identity, std::optional<IdleItem>(IdleBadge{pane.symbol(), QStringLiteral("2")}));
        QCOMPARE(signal.pulse, 2);
        // Each of the two batches changed the idle state, so at least two emissions are expected.
        QVERIFY(idle.count() >= 2);
        // Parking the first item started the expiry sweep.
        QVERIFY(pane.isSweeping());
    }

    void batches()
    {
        Rig rig;
        DropPane &pane = rig.launch();
        // An empty drop is no batch: the pulse stays 0, no sweep starts and the clock reports no
        // sleepers.
        rig.ingest({});
        QCOMPARE(pane.pulse(), 0);
        QVERIFY(!pane.isSweeping());
        QCOMPARE(rig.clock.sleepers(), 0);

        // Two of one name in a batch keep the second; a missing file fails alone; one pulse.
        const QString one = rig.write(rig.root.filePath("x/same.txt"), "one");
        const QString two = rig.write(rig.root.filePath("y/same.txt"), "two");
        // The missing file sits between the two others. It fails on its own, and the rest of the
        // batch is still parked.
        rig.ingest({QUrl::fromLocalFile(one), QUrl::fromLocalFile(rig.source("missing.txt")), QUrl::fromLocalFile(two)});
        QCOMPARE(pane.pulse(), 1);
        QCOMPARE(rig.names(), QStringList{"same.txt"});
        // Of two sources named "same.txt" in one batch, the later one ("two") is kept.
        QCOMPARE(readAll(pane.items().front().url.toLocalFile()), QByteArray("two"));
        // With one parked item the clock now reports one sleeper.
        QCOMPARE(rig.clock.sleepers(), 1);
    }

    // Sources that are never parked; the pane says why, except for what is no file of this machine.
    void refusedSources_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("notice");
        // The notice starts with the dropped item's base name in curly quotes, for example "zero"
        // for /dev/zero.
        const QString special = QStringLiteral("was not parked: it is a pipe, socket or device, not a file.");
        // An empty notice means the pane refuses the source silently.
        QTest::newRow("web address") << "web"
                                     << "";
        QTest::newRow("file on another host") << "otherhost"
                                              << "";
        QTest::newRow("character device") << "device"
                                          << "\u201czero\u201d " + special;
        QTest::newRow("fifo") << "fifo"
                              << "\u201cpipe\u201d " + special;
        QTest::newRow("socket") << "socket"
                                << "\u201csock\u201d " + special;
        // "cache" is the folder that holds "DropShelf", so copying it would copy the shelf into
        // itself.
        QTest::newRow("folder holding the shelf") << "ancestor"
                                                  << "\u201ccache\u201d was not parked: it holds the shelf itself.";
        QTest::newRow("the shelf itself") << "shelf"
                                          << "\u201cDropShelf\u201d was not parked: it holds the shelf itself.";
    }
    void refusedSources()
    {
        QFETCH(QString, kind);
        QFETCH(QString, notice);
        Rig rig;
        DropPane &pane = rig.launch();
        QUrl url;
        // Stays -1 unless the socket case opens one, so only a real descriptor is closed below.
        int socketFd = -1;
        if (kind == "web") {
            url = QUrl(QStringLiteral("https://example.com/a.txt"));
        } else if (kind == "otherhost") {
            // A file URL with a host other than the local one is not a file of this machine, even
            // though the path exists locally.
            url = QUrl(QStringLiteral("file://otherhost") + rig.writeSource("a.txt"));
        } else if (kind == "device") {
            url = QUrl::fromLocalFile(QStringLiteral("/dev/zero"));
        } else if (kind == "fifo") {
            // mkfifo does not create parent folders, so "src" is made first.
            QDir().mkpath(rig.source({}));
            QCOMPARE(::mkfifo(QFile::encodeName(rig.source("pipe")).constData(), 0600), 0);
            url = QUrl::fromLocalFile(rig.source("pipe"));
        } else if (kind == "socket") {
            QDir().mkpath(rig.source({}));
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(rig.source("sock"));
            // The socket path and its terminator must fit into sun_path, and temporary folder
            // paths can be long.
            QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
            qstrcpy(address.sun_path, path.constData());
            // bind creates the socket's entry on disk, which is the path then dropped.
            QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
            url = QUrl::fromLocalFile(rig.source("sock"));
        } else if (kind == "ancestor") {
            url = QUrl::fromLocalFile(rig.root.filePath("cache"));
        } else {
            // The trailing slash still yields the name "DropShelf" in the notice, as the row
            // expects.
            url = QUrl::fromLocalFile(rig.shelf() + "/");
        }
        rig.ingest({url});
        // The socket is kept open until the drop has been handled.
        if (socketFd >= 0)
            ::close(socketFd);
        // A batch counts as a pulse even when every source in it is refused.
        QCOMPARE(pane.pulse(), 1);
        QVERIFY(pane.items().empty());
        // The shelf folder stays empty: a refused source leaves neither a copy nor a partial
        // entry.
        QCOMPARE(rig.entries(rig.shelf()), QStringList());
        QCOMPARE(pane.notice(), notice);
    }

    void foldersAndLinksAreCopiedAsThemselves()
    {
        Rig rig;
        DropPane &pane = rig.launch();
        rig.writeSource("tree/inner/file.txt", "inside");
        // The link inside the tree points to the source file by absolute path. A removal that
        // followed links would therefore reach the original.
        QVERIFY(QFile::link(rig.source("tree/inner/file.txt"), rig.source("tree/link")));
        // A link at the top level of the drop, pointing to a system file; it must be parked as a
        // link, not as that file's bytes.
        QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), rig.source("alone")));
        rig.ingest({QUrl::fromLocalFile(rig.source("tree")), QUrl::fromLocalFile(rig.source("alone"))});
        QCOMPARE(rig.names(), (QStringList{"tree", "alone"}));
        const QString tree = pane.items()[0].url.toLocalFile();
        // A folder item reports a byteSize of 0.
        QCOMPARE(pane.items()[0].byteSize, 0);
        QCOMPARE(readAll(tree + "/inner/file.txt"), QByteArray("inside"));
        QVERIFY(QFileInfo(tree + "/link").isSymLink());
        QVERIFY(QFileInfo(pane.items()[1].url.toLocalFile()).isSymLink());

        // Removing a folder item never follows its links.
        pane.remove(pane.items()[0].id.toString());
        QVERIFY(!QFile::exists(tree));
        // The source file the copied link points to is still intact after the folder item was
        // removed.
        QCOMPARE(readAll(rig.source("tree/inner/file.txt")), QByteArray("inside"));
        QCOMPARE(rig.names(), QStringList{"alone"});
    }

    void loadKeepsTheNewestOfEachName()
    {
        Rig rig;
        QDir().mkpath(rig.shelf());
        const QString older = rig.write(rig.shelf() + "/" + uuid + "-a.txt", "older");
        // A second stored name with a random UUID but the same display name "a.txt".
        const QString newer =
            rig.write(rig.shelf() + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "-a.txt", "newer");
        const QString byHand = rig.shelf() + "/notes-2024";
        QDir().mkpath(byHand);
        // A hidden partial copy, as a run cut off during a copy would leave it.
        const QString partial = rig.write(rig.shelf() + "/.partial-" + uuid, "cut off");
        rig.age(older, 2h);
        rig.age(newer, 1h);
        // The ages are older 2h, newer 1h and byHand 3h. Items load oldest first, so "notes-2024"
        // comes before "a.txt".
        rig.age(byHand, 3h);

        DropPane &pane = rig.launch();
        // Of the two "a.txt" copies only the newer one is listed.
        QCOMPARE(rig.names(), (QStringList{"notes-2024", "a.txt"}));
        QCOMPARE(pane.items()[0].byteSize, 0);
        QCOMPARE(pane.items()[1].url.toLocalFile(), newer);
        // addedAt is read from the stored entry's modification time: 1h gives wallNow minus 3600
        // seconds.
        QCOMPARE(pane.items()[1].addedAt, rig.clock.wallNow().addSecs(-3600));
        // The older duplicate is gone as soon as launch returns. The partial copy is removed
        // later, hence the polling check below.
        QVERIFY(!QFile::exists(older));
        QTRY_VERIFY(!QFile::exists(partial));
        // QUuid::toString gives lower-case hex, and '0'-'9' and 'a'-'f' sort before 'n'. So the
        // UUID-named file comes before "notes-2024".
        QCOMPARE(rig.entriesAfterTrash(rig.shelf()), (QStringList{QFileInfo(newer).fileName(), "notes-2024"}));
        QVERIFY(pane.isSweeping());
    }

    void expiryAtStartAndBySweep()
    {
        Rig rig;
        QDir().mkpath(rig.shelf());
        const QString stale = rig.write(rig.shelf() + "/" + uuid + "-stale.txt");
        // At 25h the file is past a day, so the start-up load removes it and does not list it.
        rig.age(stale, 25h);
        DropPane &pane = rig.launch();
        QVERIFY(!QFile::exists(stale));
        QVERIFY(pane.items().empty());

        rig.ingest({QUrl::fromLocalFile(rig.writeSource("a.txt"))});
        QVERIFY(pane.isSweeping());
        // At 23h the item is still within its day and stays listed.
        rig.clock.advance(23h);
        QCOMPARE(rig.names(), QStringList{"a.txt"});
        // The first pass after it is a day old takes it, and the sweep ends with the shelf empty.
        rig.clock.advance(1h + 900s);
        QVERIFY(pane.items().empty());
        // The item has expired, so the sweep stops on its own and the clock has no sleeper left.
        QVERIFY(!pane.isSweeping());
        QCOMPARE(rig.clock.sleepers(), 0);
        QCOMPARE(rig.entriesAfterTrash(rig.shelf()), QStringList());
    }

    void wallClockJumpExpires()
    {
        // A suspend: the wall clock moves a day and more while no monotonic time passes.
        Rig rig;
        DropPane &pane = rig.launch();
        rig.ingest({QUrl::fromLocalFile(rig.writeSource("a.txt"))});
        // The wall clock jumps 25 hours (90000 seconds) with no advance of monotonic time. The
        // item still expires without any call to advance.
        rig.clock.setWall(rig.clock.wallNow().addSecs(25 * 3600));
        QVERIFY(pane.items().empty());
        QVERIFY(!pane.isSweeping());
    }

    void parkingTimeIsTheCopysDate()
    {
        // A file last changed days ago is parked now: a restart and the folder pass read the
        // parking time, so the copy neither vanishes under its item nor expires early.
        Rig rig;
        DropPane &pane = rig.launch();
        const QString old = rig.writeSource("old.txt");
        // The source's modification time is set three days back. Keeping that time on the copy
        // would make the item look expired.
        rig.age(old, 72h);
        rig.ingest({QUrl::fromLocalFile(old)});
        // 900 s lets a sweep pass run. The item survives it, so the copy's time is the parking
        // time.
        rig.clock.advance(900s);
        QCOMPARE(rig.names(), QStringList{"old.txt"});
        QVERIFY(QFile::exists(pane.items().front().url.toLocalFile()));
        const QDateTime parked = pane.items().front().addedAt;

        // launch returns the new pane. The start-up load must read the same addedAt the first pane
        // showed.
        DropPane &again = rig.launch();
        QCOMPARE(rig.names(), QStringList{"old.txt"});
        QCOMPARE(again.items().front().addedAt, parked);
    }

    void aFailedCopyLeavesNoTrace()
    {
        Rig rig;
        rig.launch();
        rig.ingest({QUrl::fromLocalFile(rig.writeSource("kept.txt"))});
        // The shelf's entries before the failing copy, to show afterwards that it left nothing.
        const QStringList before = rig.entries(rig.shelf());
        const QString big = rig.writeSource("big.bin", QByteArray(256 * 1024, 'x'));

        // Writes beyond 64 KiB fail halfway through the copy.
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Without ignoring SIGXFSZ, writing past the file size limit would kill the process
        // instead of making the write fail.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit drops, to 64 KiB, so the 256 KiB copy fails partway. The limit is
        // per process, so it also covers a copy on a worker thread.
        small.rlim_cur = 64 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        rig.ingest({QUrl::fromLocalFile(big)});
        // The limit and the signal handler are restored before the checks, so a failing check
        // cannot leave them in place.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(rig.names(), QStringList{"kept.txt"});
        QCOMPARE(rig.entries(rig.shelf()), before);
        QCOMPARE(rig.pane->notice(), QStringLiteral("\u201cbig.bin\u201d was not parked: it could not be copied."));
    }

    // Pipes, sockets and devices inside a dropped folder are left out of its copy, and the pane
    // says so; everything else of the folder is parked.
    void specialFilesInsideAFolder_data()
    {
        QTest::addColumn<QStringList>("specials");
        QTest::addColumn<QString>("notice");
        // One special file gives the singular wording.
        QTest::newRow("one FIFO") << QStringList{"pipe"}
                                  << "\u201ctree\u201d was parked without the pipe, socket or device inside it.";
        // Several give a count. The two nested inside "inner" count too, for 3 in all.
        QTest::newRow("FIFOs and a socket, nested")
            << QStringList{"pipe", "inner/pipe", "inner/sock"}
            << "\u201ctree\u201d was parked without the 3 pipes, sockets or devices inside it.";
    }
    void specialFilesInsideAFolder()
    {
        QFETCH(QStringList, specials);
        QFETCH(QString, notice);
        Rig rig;
        DropPane &pane = rig.launch();
        rig.writeSource("tree/a.txt", "a");
        rig.writeSource("tree/inner/b.txt", "b");
        std::vector<int> sockets;
        for (const QString &special : specials) {
            const QByteArray path = QFile::encodeName(rig.source("tree/" + special));
            // Names ending in "sock" become bound Unix sockets. All other names become FIFOs.
            if (special.endsWith("sock")) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
                qstrcpy(address.sun_path, path.constData());
                QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
                sockets.push_back(fd);
            } else {
                QCOMPARE(::mkfifo(path.constData(), 0600), 0);
            }
        }
        rig.ingest({QUrl::fromLocalFile(rig.source("tree"))});
        // The sockets are closed only after the drop has been handled.
        for (const int fd : sockets)
            ::close(fd);
        QCOMPARE(rig.names(), QStringList{"tree"});
        const QString copy = pane.items().front().url.toLocalFile();
        QCOMPARE(readAll(copy + "/a.txt"), QByteArray("a"));
        QCOMPARE(readAll(copy + "/inner/b.txt"), QByteArray("b"));
        // Listing with hidden entries shows that only the regular file and the subfolder were
        // copied; no pipe or socket entry is left.
        QCOMPARE(rig.entries(copy), (QStringList{"a.txt", "inner"}));
        QCOMPARE(rig.entries(copy + "/inner"), QStringList{"b.txt"});
        QCOMPARE(pane.notice(), notice);

        // The next drop that parks everything says nothing.
        rig.ingest({QUrl::fromLocalFile(rig.writeSource("c.txt"))});
        // The notice only reports the latest drop, so a clean drop clears it.
        QCOMPARE(pane.notice(), QString());
    }

    // A copy that meets a full disk is not parked and leaves nothing behind; the pane says the disk
    // is full, and what fits in the same drop is parked.
    void fullDisk()
    {
        Rig rig;
        const QString cache = rig.root.filePath("cache");
        QVERIFY(QDir().mkpath(cache));
        // A 1 MiB tmpfs over "cache" holds the shelf. Sources are written under "src", outside it,
        // so only the shelf copies count against the limit.
        test::Tmpfs disk(cache, "1m");
        if (!disk.mounted())
            QSKIP("mounting a small tmpfs needs root");
        // The pane lets go of the disk before it goes.
        const auto closePane = qScopeGuard([&] { rig.pane.reset(); });
        DropPane &pane = rig.launch();
        // 2 << 20 is 2 MiB, twice what the disk holds.
        const QString big = rig.writeSource("big.bin", QByteArray(2 << 20, 'x'));
        rig.writeSource("folder/small.txt", "small");
        // The folder holds a file that would fit and one that cannot. It is refused as a whole,
        // not parked in part.
        rig.writeSource("folder/big.bin", QByteArray(2 << 20, 'y'));
        const QString small = rig.writeSource("small.txt", "fits");
        rig.ingest({QUrl::fromLocalFile(big), QUrl::fromLocalFile(rig.source("folder")), QUrl::fromLocalFile(small)});
        QCOMPARE(rig.names(), QStringList{"small.txt"});
        // One sentence per failed source, in drop order, joined by a space.
        QCOMPARE(pane.notice(), QStringLiteral("\u201cbig.bin\u201d was not parked: the disk is full. "
                                               "\u201cfolder\u201d was not parked: the disk is full."));
        // Only the copy of "small.txt" is on disk. The failed copies left no partial entries.
        QCOMPARE(rig.entries(rig.shelf()), QStringList{QFileInfo(pane.items().front().url.toLocalFile()).fileName()});
    }

    void promisedFiles_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("arrived");
        QTest::addColumn<bool>("folderStays");
        // A folder named "staging-<UUID>" is removed after adoption, whether the promised file
        // arrived or not.
        QTest::newRow("parked") << "staging-" + uuid << true << false;
        QTest::newRow("failed") << "staging-" + uuid << false << false;
        // A folder that is no staging folder is left in place after its file is adopted.
        QTest::newRow("not a staging folder") << "elsewhere" << true << true;
    }
    void promisedFiles()
    {
        QFETCH(QString, folder);
        QFETCH(bool, arrived);
        QFETCH(bool, folderStays);
        Rig rig;
        DropPane &pane = rig.launch();
        const QString staging = rig.shelf() + "/" + folder;
        QDir().mkpath(staging);
        const QString file = staging + "/promised.txt";
        if (arrived)
            rig.write(file, "promise");
        // The promised file already lies inside the shelf folder, under a staging folder.
        pane.adoptPromisedFile(file);
        rig.settle();
        // Adopting a promised file does not raise the pulse.
        QCOMPARE(pane.pulse(), 0);
        QCOMPARE(rig.names(), arrived ? QStringList{"promised.txt"} : QStringList{});
        QCOMPARE(QFileInfo::exists(staging), folderStays);
        if (arrived)
            QVERIFY(pane.isSweeping());
    }

    void dragOutCopies()
    {
        Rig rig;
        DropPane &pane = rig.launch();
        rig.ingest({QUrl::fromLocalFile(rig.writeSource("a.txt", "payload"))});
        const QString id = pane.items().front().id.toString();
        const auto first = rig.dragCopy(id);
        const auto second = rig.dragCopy(id);
        QVERIFY(first && second);
        // Each drag gives a new copy at a path of its own.
        QVERIFY(*first != *second);
        QCOMPARE(QFileInfo(*first).fileName(), QStringLiteral("a.txt"));
        // The copy keeps its display name inside its own folder directly under DragOut. Two drags
        // of "a.txt" therefore never clash.
        QCOMPARE(QFileInfo(QFileInfo(*first).absolutePath()).absolutePath(), QDir::cleanPath(rig.dragOut()));
        QCOMPARE(readAll(*second), QByteArray("payload"));
        QCOMPARE(pane.items().size(), size_t(1));
        // An id that names no item gets no copy, so the helper returns an empty optional.
        QVERIFY(!rig.dragCopy(QUuid::createUuid().toString()));

        // A receiver that moves the dragged file away leaves the parked one in place.
        const QString moved = rig.root.filePath(QStringLiteral("taken.txt"));
        QVERIFY(QFile::rename(*second, moved));
        // Moving the dragged copy away leaves the parked copy readable with its bytes.
        QCOMPARE(readAll(pane.items().front().url.toLocalFile()), QByteArray("payload"));
        // The copy is put back so that the expiry checks at the end can find it.
        QVERIFY(QFile::rename(moved, *second));

        // A folder: made anew with its files' bytes and its links as links; the item leaving the
        // shelf (the drag was taken) leaves the dragged copy whole.
        rig.writeSource("tree/inner/file.txt", "inside");
        // A relative link. In the dragged copy it must still resolve to the copy's own file, as
        // checked below.
        QVERIFY(QFile::link(QStringLiteral("inner/file.txt"), rig.source("tree/link")));
        rig.ingest({QUrl::fromLocalFile(rig.source("tree"))});
        const auto tree = rig.dragCopy(pane.items().back().id.toString());
        QVERIFY(tree);
        QCOMPARE(QFileInfo(*tree).fileName(), QStringLiteral("tree"));
        pane.remove(pane.items().back().id.toString());
        // After the folder item is removed, only "a.txt" remains on the shelf.
        QCOMPARE(rig.entriesAfterTrash(rig.shelf()).size(), 1);
        QCOMPARE(readAll(*tree + "/inner/file.txt"), QByteArray("inside"));
        QCOMPARE(QFileInfo(*tree + "/link").symLinkTarget(), QFileInfo(*tree + "/inner/file.txt").absoluteFilePath());

        // Kept a day for receivers that read late, then removed at the next start.
        rig.age(QFileInfo(*first).absolutePath(), 25h);
        rig.launch();
        QVERIFY(!QFileInfo::exists(*first));
        QVERIFY(QFileInfo::exists(*second));
        // Three copies were made and one expired, which leaves two folders in DragOut.
        QCOMPARE(rig.entriesAfterTrash(rig.dragOut()).size(), 2);
    }

    // Big drops are copied off the main thread: the drop returns at once, the main thread keeps
    // running (a timer fires) while nothing partial shows in the shelf, and a sparse file's copy
    // keeps its holes.
    void bigDropsAreCopiedOnAWorker_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sparse 2 GiB file") << "sparse";
        QTest::newRow("folder of 100,000 files") << "tree";
    }
    void bigDropsAreCopiedOnAWorker()
    {
        QFETCH(QString, kind);
        Rig rig;
        DropPane &pane = rig.launch();
        // 2 << 30 bytes is 2 GiB.
        constexpr qint64 sparseSize = qint64(2) << 30;
        // Built as 100 folders "d0" to "d99" with 1000 empty files each.
        constexpr int treeFiles = 100000;
        QString source;
        if (kind == "sparse") {
            source = rig.writeSource("disk.img", "head");
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Writing "tail" at the last four bytes leaves a hole between head and tail, which
            // makes the source sparse.
            QVERIFY(file.seek(sparseSize - 4));
            QCOMPARE(file.write("tail"), 4);
        } else {
            source = rig.source("tree");
            for (int folder = 0; folder < treeFiles / 1000; ++folder) {
                const QByteArray path = QFile::encodeName(source + "/d" + QString::number(folder));
                QVERIFY(QDir().mkpath(QString::fromUtf8(path)));
                for (int i = 0; i < 1000; ++i) {
                    // Plain POSIX calls with O_EXCL create the 100000 empty files and fail on any
                    // name that already exists.
                    const int fd = ::open((path + "/f" + QByteArray::number(i)).constData(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                    QVERIFY(fd >= 0);
                    ::close(fd);
                }
            }
        }

        int ticks = 0;
        bool partialShown = false;
        QTimer timer;
        // A 1 ms timer shows whether the main thread runs while the copy is in progress.
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            if (pane.isCopying())
                partialShown = partialShown || !QDir(rig.shelf()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
        });
        timer.start();
        pane.ingest({QUrl::fromLocalFile(source)});
        // The drop returned before its copy was parked.
        QVERIFY(pane.isCopying());
        QVERIFY(pane.items().empty());
        QTRY_VERIFY_WITH_TIMEOUT(!pane.isCopying(), 120000);
        timer.stop();
        if (kind == "tree")
            QVERIFY2(ticks > 0, "the main thread stood still during the copy");
        QVERIFY(!partialShown);
        QCOMPARE(rig.names(), QStringList{QFileInfo(source).fileName()});
        const QString copy = pane.items().front().url.toLocalFile();

        if (kind == "sparse") {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
            QCOMPARE(qint64(st.st_size), sparseSize);
            // st_blocks counts 512-byte units. Under 1 MiB allocated for a 2 GiB size means the
            // holes were not written out as zeros.
            QVERIFY2(qint64(st.st_blocks) * 512 < (qint64(1) << 20),
                     qPrintable(QStringLiteral("%1 bytes allocated").arg(qint64(st.st_blocks) * 512)));
            QFile file(copy);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.read(4), QByteArray("head"));
            QVERIFY(file.seek(sparseSize / 2));
            // Reading from the middle of the hole gives zero bytes.
            QCOMPARE(file.read(4), QByteArray(4, '\0'));
            QVERIFY(file.seek(sparseSize - 4));
            QCOMPARE(file.read(4), QByteArray("tail"));
        } else {
            // The last folder, "d99", arrived with all 1000 files.
            QCOMPARE(QDir(copy + "/d99").entryList(QDir::Files).size(), 1000);
            QVERIFY(QFileInfo::exists(copy + "/d0/f0"));
        }
    }

    // Names near the file system's limit are parked under a name that fits with the "<UUID>-"
    // prefix: cut between characters, the extension kept, and read back the same at the next start.
    void longNamesAreFitted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        // 250 bytes of 'n' plus ".txt" makes 254 bytes.
        QTest::newRow("254 bytes") << QString(250, QLatin1Char('n')) + ".txt"
                                   << ".txt";
        // 0xe9 takes 2 bytes in UTF-8, so 125 of them plus ".pdf" make 254 bytes.
        QTest::newRow("two-byte characters") << QString(125, QChar(0xe9)) + ".pdf"
                                             << ".pdf";
        // The emoji takes 4 bytes in UTF-8 and two UTF-16 units, so 62 of them plus ".png" make
        // 252 bytes. A cut between the two units would break a character.
        QTest::newRow("four-byte characters") << QStringLiteral("\U0001F600").repeated(62) + ".png"
                                              << ".png";
        // 255 bytes with no extension: the cut has to fall in the name itself.
        QTest::newRow("no extension") << QString(255, QLatin1Char('y')) << QString();
        QTest::newRow("short name stays whole") << QStringLiteral("plain.txt") << ".txt";
    }
    void longNamesAreFitted()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        // The source itself must fit the 255-byte limit for one name, or it could not be written.
        QVERIFY(name.toUtf8().size() <= 255);
        Rig rig;
        DropPane &pane = rig.launch();
        const QString source = rig.writeSource(name, "long");
        QVERIFY(!source.isEmpty());
        rig.ingest({QUrl::fromLocalFile(source)});
        QCOMPARE(pane.items().size(), size_t(1));
        const QString parked = pane.items().front().name;
        const QString stored = QFileInfo(pane.items().front().url.toLocalFile()).fileName();
        QVERIFY2(stored.toUtf8().size() <= 255, qPrintable(QString::number(stored.toUtf8().size())));
        QCOMPARE(DropPane::displayName(stored), parked);
        // A cut between the two UTF-16 halves of one character would not survive the round trip
        // through UTF-8.
        QCOMPARE(QString::fromUtf8(parked.toUtf8()), parked); // whole characters only
        QVERIFY(parked.endsWith(extension));
        // The fitted name is a leading part of the original plus its extension.
        QVERIFY(name.startsWith(parked.left(parked.size() - extension.size())));
        // The prefix takes 37 bytes (36 for the UUID, 1 for the hyphen), so names of at most 218
        // bytes are kept whole.
        if (name.toUtf8().size() <= 255 - 37)
            QCOMPARE(parked, name);
        QCOMPARE(readAll(pane.items().front().url.toLocalFile()), QByteArray("long"));

        rig.launch();
        // The stored name decodes to the same display name at the next start.
        QCOMPARE(rig.names(), QStringList{parked});
    }

    // A folder named by a step ("sub/..", "sub/.") is parked as the real folder under its real name.
    void stepsNameTheRealFolder_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("name");
        // "parent/sub/.." is the folder "parent", so it is parked as "parent" and its copy holds
        // "sub".
        QTest::newRow("parent step") << "parent/sub/.."
                                     << "parent";
        QTest::newRow("parent step, trailing slash") << "parent/sub/../"
                                                     << "parent";
        // "parent/sub/." is "sub" itself, so its copy holds "inner.txt" directly.
        QTest::newRow("current step") << "parent/sub/."
                                      << "sub";
    }
    void stepsNameTheRealFolder()
    {
        QFETCH(QString, dropped);
        QFETCH(QString, name);
        Rig rig;
        DropPane &pane = rig.launch();
        rig.writeSource("parent/sub/inner.txt", "inner");
        rig.writeSource("parent/top.txt", "top");
        rig.ingest({QUrl::fromLocalFile(rig.source(dropped))});
        QCOMPARE(rig.names(), QStringList{name});
        const QString copy = pane.items().front().url.toLocalFile();
        QVERIFY(QFileInfo(copy).fileName().endsWith("-" + name));
        // A "parent" copy reaches the file through "sub". A "sub" copy holds it at its top.
        const QString inner = name == "parent" ? copy + "/sub/inner.txt" : copy + "/inner.txt";
        QCOMPARE(readAll(inner), QByteArray("inner"));
    }

    // Dragging out an item stored under a step name ("<UUID>-..", left by an earlier run) never
    // touches the other copies waiting in DragOut for their receivers.
    void dragOutOfAStepNameKeepsOtherCopies()
    {
        Rig rig;
        DropPane &pane = rig.launch();
        rig.ingest({QUrl::fromLocalFile(rig.writeSource("a.txt", "waiting"))});
        // A drag copy made first, to show that the later drag leaves it alone.
        const auto waiting = rig.dragCopy(pane.items().front().id.toString());
        QVERIFY(waiting);
        // write makes a folder named literally "<UUID>-..", whose display name is "..".
        rig.write(rig.shelf() + "/" + uuid + "-../inside.txt", "step");
        // One hour older than "a.txt", so it loads first.
        rig.age(rig.shelf() + "/" + uuid + "-..", 1h);

        DropPane &again = rig.launch();
        QCOMPARE(rig.names(), (QStringList{"..", "a.txt"}));
        const auto stepped = rig.dragCopy(again.items().front().id.toString());
        // The earlier drag copy still reads its own bytes after the ".." item was dragged.
        QCOMPARE(readAll(*waiting), QByteArray("waiting"));
        QVERIFY(stepped);
        // The step-named item's copy also lands in a folder of its own directly under DragOut.
        QCOMPARE(QFileInfo(QFileInfo(*stepped).absolutePath()).absolutePath(), QDir::cleanPath(rig.dragOut()));
        QCOMPARE(readAll(*stepped + "/inside.txt"), QByteArray("step"));
    }

    // A promised file must be a regular file the source wrote: a link it planted at the promised
    // path, a FIFO or a folder is not parked, what the link names is never copied, the staging
    // folder goes all the same and nothing of it is listed at the next start.
    void promisedFileMustBeRegular_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("link to a file") << "link";
        QTest::newRow("link to a folder") << "folderlink";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
    }
    void promisedFileMustBeRegular()
    {
        QFETCH(QString, planted);
        Rig rig;
        DropPane &pane = rig.launch();
        // A file outside the shelf that a planted link could point to. Its bytes must stay
        // untouched.
        const QString secret = rig.writeSource("secret.txt", "secret");
        const QString staging = rig.shelf() + "/staging-" + uuid;
        QVERIFY(QDir().mkpath(staging));
        const QString promised = staging + "/promised.txt";
        // Five kinds of entry are planted at the promised path: three kinds of link, a FIFO, or
        // (in the last branch) a folder holding "inner.txt".
        if (planted == "link")
            QVERIFY(QFile::link(secret, promised));
        else if (planted == "folderlink")
            QVERIFY(QFile::link(rig.source({}), promised));
        else if (planted == "dangling")
            QVERIFY(QFile::link(rig.source("nothing"), promised));
        else if (planted == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(promised).constData(), 0600), 0);
        else
            rig.write(promised + "/inner.txt", "inner");
        pane.adoptPromisedFile(promised);
        rig.settle();
        QVERIFY(pane.items().empty());
        QCOMPARE(
            pane.notice(),
            QStringLiteral("\u201cpromised.txt\u201d was not parked: the program that sent it did not give a plain file."));
        // The staging folder is gone even though nothing was parked, and the shelf is empty.
        QCOMPARE(rig.entriesAfterTrash(rig.shelf()), QStringList());
        QCOMPARE(readAll(secret), QByteArray("secret"));
        // A relaunch lists nothing from the refused promise.
        rig.launch();
        QVERIFY(rig.pane->items().empty());
    }

    // What an earlier run left in the shelf folder: staging folders of promises and hidden partial
    // copies and trash go at start and are never listed; a parked file whose own name starts with
    // "staging-" (stored behind its UUID), and entries placed by hand that are no staging folder, stay.
    void leftoversAtStart_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("stays");
        // A second UUID, distinct from the shared one, so staging and partial names do not collide
        // with parked names.
        const QString other = QStringLiteral("4FE0367A-1B2C-4D5E-8F90-A1B2C3D4E5F6");
        QTest::newRow("staging folder with a planted link") << "staging-" + other << "link" << false;
        QTest::newRow("empty staging folder") << "staging-" + other << "folder" << false;
        // Staging folders are recognised with a lower-case UUID too.
        QTest::newRow("lower-case staging folder") << "staging-" + other.toLower() << "folder" << false;
        QTest::newRow("partial copy") << ".partial-" + other << "folder" << false;
        QTest::newRow("trash") << ".trash-" + other << "folder" << false;
        // Stored behind the shared UUID, the entry shows as "staging-<other UUID>" and is a parked
        // item, not a staging folder.
        QTest::newRow("parked file named staging-UUID") << uuid + "-staging-" + other << "file" << true;
        QTest::newRow("parked folder named staging-UUID") << uuid + "-staging-" + other << "folder" << true;
        QTest::newRow("folder by hand, no UUID") << "staging-notes"
                                                 << "folder" << true;
        // Only folders named "staging-<UUID>" count as staging. A plain file with that name is
        // listed.
        QTest::newRow("file by hand named staging-UUID") << "staging-" + other << "file" << true;
        // A link to a folder with a staging name is listed. The folder it points to must survive.
        QTest::newRow("link by hand named staging-UUID") << "staging-" + other << "dirlink" << true;
    }
    void leftoversAtStart()
    {
        QFETCH(QString, entry);
        QFETCH(QString, kind);
        QFETCH(bool, stays);
        Rig rig;
        const QString path = rig.shelf() + "/" + entry;
        if (kind == "file") {
            rig.write(path, "parked");
        } else if (kind == "dirlink") {
            QVERIFY(QDir().mkpath(rig.source("elsewhere")));
            // The shelf folder must exist before a link can be placed in it; the other kinds make
            // it through write or mkpath.
            QVERIFY(QDir().mkpath(rig.shelf()));
            QVERIFY(QFile::link(rig.source("elsewhere"), path));
        } else {
            QVERIFY(QDir().mkpath(path));
            if (kind == "link")
                QVERIFY(QFile::link(QStringLiteral("/etc/shadow"), path + "/promised.txt"));
            else
                rig.write(path + "/inner.txt", "inner");
        }
        DropPane &pane = rig.launch();
        // Kept entries are listed under their display name: "<UUID>-staging-<other>" shows as
        // "staging-<other>".
        QCOMPARE(rig.names(), stays ? QStringList{DropPane::displayName(entry)} : QStringList());
        // The pane is inactive exactly when nothing is listed.
        QCOMPARE(pane.idle() == IdleSignal::inactive, !stays);
        QCOMPARE(rig.entriesAfterTrash(rig.shelf()), stays ? QStringList{entry} : QStringList());
        if (kind == "dirlink")
            QVERIFY(QFileInfo::exists(rig.source("elsewhere")));
    }

    void removeAndClear()
    {
        Rig rig;
        DropPane &pane = rig.launch();
        rig.ingest({QUrl::fromLocalFile(rig.writeSource("a.txt")), QUrl::fromLocalFile(rig.writeSource("b.txt"))});
        // An item whose file is already gone still leaves.
        QVERIFY(QFile::remove(pane.items().front().url.toLocalFile()));
        pane.remove(pane.items().front().id.toString());
        QCOMPARE(rig.names(), QStringList{"b.txt"});

        // A staging folder present when the shelf is cleared.
        const QString staging = rig.shelf() + "/staging-" + uuid;
        QDir().mkpath(staging);
        pane.clear();
        QVERIFY(pane.items().empty());
        // Clearing stops the sweep and leaves the clock with no sleepers.
        QVERIFY(!pane.isSweeping());
        QCOMPARE(rig.clock.sleepers(), 0);
        // The staging folder survives clear.
        QCOMPARE(rig.entriesAfterTrash(rig.shelf()), QStringList{"staging-" + uuid});
        // An empty shelf returns the idle signal to inactive.
        QCOMPARE(pane.idle(), IdleSignal::inactive);
    }
};

int main(int argc, char **argv)
{
    // Called first, before the application object exists and before any test runs.
    test::enterPrivateMounts();
    // The event loop of this object drives the QTRY polling, QTest::qWaitFor and the timers.
    QCoreApplication app(argc, argv);
    DropShelfTest test;
    // Runs every test slot in order and applies the command-line options.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_dropshelf.moc"
