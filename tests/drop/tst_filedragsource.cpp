// labels: unit
// The file drag source on an offscreen window: how far a press must move to become a drag, what a
// click and a finished drag do to the shelf item, a drop taken before the copy is whole, and the
// context menu. The drag itself and the menu's window are faked; the shelf is real, on a temporary
// folder.
#include "drop/DragOutData.h"
#include "drop/DropPane.h"
#include "drop/FileDragSource.h"
#include "fakes/ManualClock.h"
#include "platform/FileWorkspace.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

using namespace tavrenhold;

namespace {

class FakeWorkspace final : public platform::FileWorkspace {
public:
    QStringList opened;
    QStringList revealed;
    void open(const QString &path) override { opened << path; }
    void reveal(const QString &path) override { revealed << path; }
};

// Records the drags and menus it would show; a drag ends with `result`. The receiver reads the
// data at the drop, before the drag returns, unless `readLater` (as over X11, where the drag
// returns first): the test then reads `data` itself.
class RecordingSource final : public FileDragSource {
public:
    QStringList dragged;
    QByteArrayList draggedBytes;
    int menus = 0;
    Qt::DropAction result = Qt::CopyAction;
    bool readLater = false;
    // Runs inside the drag, in place of the receiver, and says how it ended; it may delete the chip.
    std::function<Qt::DropAction()> during;
    std::vector<std::unique_ptr<DragOutData>> data;
    std::vector<DragOutData::State> stateAtStart;

    void read(DragOutData &drag)
    {
        const QList<QUrl> urls = drag.urls();
        const QString path = urls.size() == 1 ? urls.front().toLocalFile() : QString();
        dragged << path;
        QFile file(path);
        draggedBytes << (!path.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }

protected:
    Qt::DropAction runDrag(DragOutData *drag) override
    {
        data.emplace_back(drag);
        stateAtStart.push_back(drag->state());
        if (during) {
            // Out of the chip first: it may delete the chip.
            const std::function<Qt::DropAction()> run = std::exchange(during, {});
            return run();
        }
        if (!readLater)
            read(*drag);
        return result;
    }
    void showMenu(QPointF) override { ++menus; }
};

struct Rig {
    QTemporaryDir root;
    test::ManualClock clock;
    DropPane pane{root.filePath(QStringLiteral("DropShelf")), clock};
    FakeWorkspace workspace;
    QQuickWindow window;
    RecordingSource *source = nullptr;

    Rig()
    {
        window.resize(200, 100);
        source = new RecordingSource;
        source->setParentItem(window.contentItem());
        source->setPosition(QPointF(0, 0));
        source->setSize(QSizeF(200, 100));
        source->setPane(&pane);
        source->setWorkspace(&workspace);
        source->setClock(&clock);
        window.show();
    }

    QString park(const QString &name, const QByteArray &bytes)
    {
        const QString path = root.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        file.close();
        pane.ingest({QUrl::fromLocalFile(path)});
        // Parked once its copy, made on a worker, is whole.
        if (!QTest::qWaitFor([&] { return !pane.isCopying(); }, 30000) || pane.items().empty())
            return {};
        return pane.items().back().id.toString(QUuid::WithoutBraces);
    }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    // Press at `from`, move to `to` (when it differs), release there. Between the move and the
    // release the event loop turns once (a drag begins then), unless `atOnce`.
    void gesture(QPointF from, QPointF to, bool atOnce = false)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        if (to != from)
            send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        if (!atOnce)
            QCoreApplication::processEvents();
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // The drag-out folder's entries once the shelf's work in the background is done.
    [[nodiscard]] QStringList dragOutEntries() const
    {
        if (!QTest::qWaitFor([&] { return !pane.isBusy(); }, 30000))
            return {"<busy>"};
        return QDir(pane.dragOutDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

} // namespace

class FileDragSourceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A press becomes a drag at 4 points of straight-line travel; short of it, the release opens.
    // A drag that the other side took removes the item; a refused one leaves it.
    void threshold_data()
    {
        QTest::addColumn<QPointF>("move");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("drags");
        QTest::addColumn<bool>("stays");
        QTest::newRow("no move") << QPointF(0, 0) << int(Qt::CopyAction) << false << true;
        QTest::newRow("3.9 points") << QPointF(3.9, 0) << int(Qt::CopyAction) << false << true;
        QTest::newRow("4 points") << QPointF(4, 0) << int(Qt::CopyAction) << true << false;
        QTest::newRow("4 points up") << QPointF(0, -4) << int(Qt::CopyAction) << true << false;
        QTest::newRow("3 x 3 diagonal") << QPointF(3, 3) << int(Qt::CopyAction) << true << false;
        QTest::newRow("taken as a move") << QPointF(6, 0) << int(Qt::MoveAction) << true << false;
        QTest::newRow("refused") << QPointF(6, 0) << int(Qt::IgnoreAction) << true << true;
    }
    void threshold()
    {
        QFETCH(QPointF, move);
        QFETCH(int, result);
        QFETCH(bool, drags);
        QFETCH(bool, stays);
        Rig rig;
        const QString id = rig.park(QStringLiteral("a.txt"), "chip bytes");
        const QString stored = *rig.pane.storedPath(id);
        rig.source->setItemId(id);
        rig.source->result = Qt::DropAction(result);

        const QPointF from(50.5, 40.25);
        rig.gesture(from, from + move);
        QCOMPARE(rig.source->dragged.size(), drags ? 1 : 0);
        QCOMPARE(rig.workspace.opened, drags ? QStringList() : QStringList{stored});
        if (drags) {
            // A copy outside the shelf, under the item's own name, with its bytes.
            QCOMPARE(QFileInfo(rig.source->dragged.first()).fileName(), QStringLiteral("a.txt"));
            QVERIFY(!rig.source->dragged.first().startsWith(rig.pane.directory()));
            QCOMPARE(rig.source->draggedBytes.first(), QByteArray("chip bytes"));
        }
        // Removal waits for the drag's event to end (the chip goes with its item).
        QCOMPARE(rig.pane.items().size(), size_t(1));
        QTRY_COMPARE(rig.pane.items().size(), stays ? size_t(1) : size_t(0));
        QTest::qWait(0);
        QCOMPARE(rig.pane.items().size(), stays ? size_t(1) : size_t(0));
    }

    // The drag starts at once, naming a copy a worker has not made yet; the drop ends before it is
    // whole and the receiver reads the data afterwards (as over X11). A whole copy reaches it and
    // the item leaves the shelf; a cancelled drag's copy is thrown away once made; a copy that
    // failed, or was not whole by the ceiling, reaches nobody, keeps the item and is told.
    void dropBeforeTheCopyIsWhole_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("received");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<bool>("told");
        QTest::newRow("taken") << "taken" << int(Qt::CopyAction) << true << false << false;
        QTest::newRow("cancelled") << "cancelled" << int(Qt::IgnoreAction) << false << true << false;
        QTest::newRow("the copy failed") << "failed" << int(Qt::CopyAction) << false << true << true;
        QTest::newRow("not whole by the ceiling") << "late" << int(Qt::CopyAction) << false << true << true;
    }
    void dropBeforeTheCopyIsWhole()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        QFETCH(bool, received);
        QFETCH(bool, stays);
        QFETCH(bool, told);
        Rig rig;
        const QString id = rig.park(QStringLiteral("a.txt"), "chip bytes");
        if (how == "failed")
            QVERIFY(QFile::remove(*rig.pane.storedPath(id)));
        rig.source->setItemId(id);
        rig.source->result = Qt::DropAction(result);
        rig.source->readLater = true;

        rig.gesture(QPointF(50, 40), QPointF(60, 40));
        QCOMPARE(rig.source->data.size(), size_t(1));
        DragOutData &data = *rig.source->data.front();
        QCOMPARE(rig.source->stateAtStart.front(), DragOutData::State::copying);
        QVERIFY2(data.path().startsWith(rig.pane.dragOutDirectory() + "/"), qPrintable(data.path()));
        QCOMPARE(QFileInfo(data.path()).fileName(), QStringLiteral("a.txt"));
        if (how == "late")
            rig.clock.advance(FileDragSource::readyCeiling);

        if (how != "cancelled")
            rig.source->read(data);
        QCOMPARE(rig.source->draggedBytes,
                 received ? QByteArrayList{"chip bytes"} : QByteArrayList(how == "cancelled" ? 0 : 1));
        QCOMPARE(data.formats().isEmpty(), how == "failed" || how == "late");
        QTRY_COMPARE(rig.pane.items().size(), stays ? size_t(1) : size_t(0));
        QCOMPARE(rig.pane.notice().contains(QStringLiteral("\u201ca.txt\u201d was not dragged out")), told);
        // Only a copy a receiver was handed is left in the drag-out folder.
        QCOMPARE(rig.dragOutEntries().size(), received ? 1 : 0);
        QCOMPARE(rig.workspace.opened, QStringList());
    }

    // Qt's X11 plugin deletes a finished drag, and its data with it, through the event loop, which
    // may run inside a receiver's request that waits for the copy. The request then ends at once
    // with nothing, and the copy, once made, is thrown away. (Were the wait not to end, nothing
    // could end it any more: the watchdog ends the test.)
    void theDataMayGoWhileARequestWaits()
    {
        Rig rig;
        const QString id = rig.park(QStringLiteral("a.txt"), "chip bytes");
        // The copy waits behind the only worker until the request has ended.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        std::promise<void> gate;
        pool->start([opened = gate.get_future().share()] { opened.wait(); });
        auto *data = new DragOutData(rig.clock, FileDragSource::readyCeiling);
        const std::optional<QString> path =
            rig.pane.prepareDragOut(id, data, [data](std::optional<QString> made) { data->finish(made.has_value()); });
        QVERIFY(path);
        data->setPath(*path);
        const QPointer<DragOutData> alive(data);
        QTimer::singleShot(0, data, &QObject::deleteLater);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { qFatal("the request still waits 20 s after its data was deleted"); });
        watchdog.start(20000);
        const QList<QUrl> urls = data->urls();
        watchdog.stop();
        gate.set_value();
        pool->setMaxThreadCount(threads);
        QVERIFY(!alive);
        QCOMPARE(urls, QList<QUrl>());
        QCOMPARE(rig.dragOutEntries(), QStringList());
        QCOMPARE(rig.pane.items().size(), size_t(1));
    }

    // A release that comes before the drag could begin (in the same turn of the event loop as the
    // move, as a quick fling on a busy GUI thread does) is never a click. Where the release can be
    // held, the drag still begins and takes that release as its drop; elsewhere nothing is dragged.
    void releasedBeforeTheDragBegan_data()
    {
        QTest::addColumn<bool>("holds");
        QTest::newRow("the release can be held") << true;
        QTest::newRow("it cannot") << false;
    }
    void releasedBeforeTheDragBegan()
    {
        QFETCH(bool, holds);
        Rig rig;
        const QString id = rig.park(QStringLiteral("a.txt"), "chip bytes");
        rig.source->setItemId(id);
        rig.source->setHoldsRelease(holds);
        rig.gesture(QPointF(50, 40), QPointF(60, 40), true);
        QTest::qWait(0);
        QCOMPARE(rig.source->data.size(), holds ? size_t(1) : size_t(0));
        QCOMPARE(rig.source->draggedBytes, holds ? QByteArrayList{"chip bytes"} : QByteArrayList());
        QCOMPARE(rig.workspace.opened, QStringList());
        QTRY_COMPARE(rig.pane.items().size(), holds ? size_t(0) : size_t(1));
        // A later press begins afresh: a click opens.
        const QString other = rig.park(QStringLiteral("b.txt"), "b");
        rig.source->setItemId(other);
        rig.gesture(QPointF(50, 40), QPointF(50, 40));
        QTest::qWait(0);
        QCOMPARE(rig.source->data.size(), holds ? size_t(1) : size_t(0));
        QCOMPARE(rig.workspace.opened, QStringList{*rig.pane.storedPath(other)});
    }

    // The surface may close while a chip's drag runs (the drag runs an event loop of its own until
    // the drop) and delete the chip with its view. The window goes on taking pointer events, and the
    // copy still reaches the receiver. The chip lives in memory of the test's own, which is filled
    // the moment the chip is gone, so any later use of it crashes at once.
    void theChipMayGoWhileItsDragRuns()
    {
        Rig rig;
        const QString id = rig.park(QStringLiteral("a.txt"), "chip bytes");
        rig.source->setItemId(id);
        alignas(RecordingSource) std::array<std::byte, sizeof(RecordingSource)> memory{};
        auto *chip = new (memory.data()) RecordingSource;
        chip->setParentItem(rig.window.contentItem()); // above the rig's own chip
        chip->setSize(QSizeF(200, 100));
        chip->setPane(&rig.pane);
        chip->setWorkspace(&rig.workspace);
        chip->setClock(&rig.clock);
        chip->setItemId(id);
        QStringList received;
        bool gone = false;
        std::unique_ptr<DragOutData> kept; // the drag's data outlives the chip
        chip->during = [&] {
            kept = std::move(chip->data.front());
            DragOutData &data = *kept;
            chip->~RecordingSource();
            std::memset(memory.data(), 0xa5, memory.size());
            gone = true;
            (void)QTest::qWaitFor([&] { return data.state() != DragOutData::State::copying; }, 30000);
            for (const QUrl &url : data.urls())
                received << url.toLocalFile();
            return Qt::CopyAction;
        };

        rig.gesture(QPointF(50, 40), QPointF(60, 40));
        QVERIFY(gone);
        QCOMPARE(received.size(), 1);
        QFile copy(received.front());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("chip bytes"));
        QTRY_COMPARE(rig.pane.items().size(), size_t(0));
        // The rig's own chip, under the gone one, takes the next press.
        const QString other = rig.park(QStringLiteral("b.txt"), "b");
        rig.source->setItemId(other);
        rig.gesture(QPointF(50, 40), QPointF(50, 40));
        QCOMPARE(rig.workspace.opened, QStringList{*rig.pane.storedPath(other)});
    }

    // Where the release cannot be held (a Qt the hold was not made for), the drag begins only once
    // its copy is whole, if the button is still down then. A button let go before leaves neither a
    // drag nor a copy; a copy that failed is told, and nothing is dragged.
    void withoutTheHoldTheDragWaitsForItsCopy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("held") << "held";
        QTest::newRow("let go first") << "let go";
        QTest::newRow("the copy failed") << "failed";
    }
    void withoutTheHoldTheDragWaitsForItsCopy()
    {
        QFETCH(QString, how);
        Rig rig;
        const QString id = rig.park(QStringLiteral("a.txt"), "chip bytes");
        if (how == "failed")
            QVERIFY(QFile::remove(*rig.pane.storedPath(id)));
        rig.source->setItemId(id);
        rig.source->setHoldsRelease(false);

        rig.send(QEvent::MouseButtonPress, QPointF(50, 40), Qt::LeftButton, Qt::LeftButton);
        rig.send(QEvent::MouseMove, QPointF(60, 40), Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        if (how == "let go")
            rig.send(QEvent::MouseButtonRelease, QPointF(60, 40), Qt::LeftButton, Qt::NoButton);
        const QStringList left = rig.dragOutEntries();
        QTest::qWait(0);
        if (how == "held") {
            QCOMPARE(rig.source->data.size(), size_t(1));
            QCOMPARE(rig.source->stateAtStart.front(), DragOutData::State::ready);
            QCOMPARE(rig.source->draggedBytes, QByteArrayList{"chip bytes"});
            rig.send(QEvent::MouseButtonRelease, QPointF(60, 40), Qt::LeftButton, Qt::NoButton);
            QTRY_COMPARE(rig.pane.items().size(), size_t(0));
            QCOMPARE(left.size(), 1);
        } else {
            QCOMPARE(rig.source->data.size(), size_t(0));
            QCOMPARE(left, QStringList());
            QCOMPARE(rig.pane.items().size(), size_t(1));
            QCOMPARE(rig.pane.notice().contains(QStringLiteral("\u201ca.txt\u201d was not dragged out")), how == "failed");
        }
        QCOMPARE(rig.workspace.opened, QStringList());
    }

    // Without a file to drag (the item left the shelf), a long move neither drags nor opens.
    void nothingToDrag()
    {
        Rig rig;
        rig.source->setItemId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        rig.gesture(QPointF(50, 40), QPointF(60, 40));
        QCOMPARE(rig.source->dragged, QStringList());
        QCOMPARE(rig.workspace.opened, QStringList());
    }

    // A chip given another item acts on that one from the next press on.
    void anotherItem()
    {
        Rig rig;
        const QString a = rig.park(QStringLiteral("a.txt"), "a");
        const QString b = rig.park(QStringLiteral("b.txt"), "b");
        rig.source->setItemId(a);
        rig.gesture(QPointF(50, 40), QPointF(50, 40));
        rig.source->setItemId(b);
        rig.gesture(QPointF(50, 40), QPointF(50, 40));
        rig.source->trigger(FileDragSource::MenuAction::reveal);
        QCOMPARE(rig.workspace.opened, (QStringList{*rig.pane.storedPath(a), *rig.pane.storedPath(b)}));
        QCOMPARE(rig.workspace.revealed, QStringList{*rig.pane.storedPath(b)});
        rig.gesture(QPointF(50, 40), QPointF(50, 50));
        QCOMPARE(rig.source->draggedBytes, QByteArrayList{"b"});
    }

    void contextMenu()
    {
        using Action = FileDragSource::MenuAction;
        const std::vector<FileDragSource::MenuEntry> expected{{QStringLiteral("Open"), Action::open},
                                                              {QStringLiteral("Show in Folder"), Action::reveal},
                                                              {QString(), Action::separator},
                                                              {QStringLiteral("Remove"), Action::remove}};
        QVERIFY(FileDragSource::menuEntries() == expected);

        Rig rig;
        const QString id = rig.park(QStringLiteral("a.txt"), "a");
        rig.source->setItemId(id);
        // A secondary click shows the menu and is no click on the chip.
        rig.send(QEvent::MouseButtonPress, QPointF(50, 40), Qt::RightButton, Qt::RightButton);
        rig.send(QEvent::MouseButtonRelease, QPointF(50, 40), Qt::RightButton, Qt::NoButton);
        QCOMPARE(rig.source->menus, 1);
        QCOMPARE(rig.workspace.opened, QStringList());
        rig.source->trigger(Action::open);
        QCOMPARE(rig.workspace.opened, QStringList{*rig.pane.storedPath(id)});
        rig.source->trigger(Action::remove);
        QTRY_COMPARE(rig.pane.items().size(), size_t(0));
    }
};

QTEST_MAIN(FileDragSourceTest)
#include "tst_filedragsource.moc"
