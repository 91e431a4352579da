// labels: qml
// The Drop pane view offscreen over a real shelf: the header and placeholder of an empty shelf,
// the count and chips once files are parked, the chip's name cut to its width, Clear, and the
// placeholder's fill while a drag hovers.
#include "drop/DropPane.h"
#include "drop/DropWellView.h"
#include "drop/FileDragSource.h"
#include "fakes/ManualClock.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>

// Drives the Drop pane's QML view offscreen against a real DropPane on a temporary folder and a
// manual clock, importing the statically linked QML plugins so the engine can resolve their
// modules. ViewRig creates the view from the pane's own content component, with the pane as its
// initial property, and shows it in a window. Each test parks files through ingest, waits for the
// background copy to finish, and then reads the view's parts by objectName. The tests cover the
// empty, filled and cleared shelf, the notice for a drop that could not be parked, and the
// placeholder's fill while a drag is targeted.
Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_DropPlugin)

using namespace tavrenhold;

namespace {

// Members are built in declaration order: dir comes before pane, which uses its path. They are
// destroyed in reverse, so view goes before window and engine.
struct ViewRig {
    QTemporaryDir dir;
    test::ManualClock clock;
    DropPane pane{dir.filePath(QStringLiteral("DropShelf")), clock};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    ViewRig()
    {
        window.resize(520, 160);
        QQmlComponent component(&engine, pane.content());
        view.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"pane", QVariant::fromValue<QObject *>(&pane)}})));
        // On a failed creation the error is logged and view stays null. Every test checks rig.view
        // first, because the helpers dereference it.
        if (!view) {
            qWarning("%s", qPrintable(component.errorString()));
            return;
        }
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(520, 160));
        window.show();
    }
    void park(const QStringList &names)
    {
        QList<QUrl> urls;
        for (const QString &name : names) {
            QFile file(dir.filePath(name));
            // A failed QVERIFY records the failure and returns from park only, so the caller
            // continues with fewer files.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            urls << QUrl::fromLocalFile(file.fileName());
        }
        pane.ingest(urls);
        // ingest copies on a worker, so the view's state is read only after copying ends, within
        // 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(!pane.isCopying(), 30000);
    }
    // Returns null when no descendant has that name; heading dereferences the result without
    // checking.
    [[nodiscard]] QQuickItem *part(const char *name) const { return view->findChild<QQuickItem *>(QLatin1String(name)); }
    [[nodiscard]] QString heading() const { return part("dropHeading")->property("text").toString(); }
    [[nodiscard]] bool shows(const char *name) const
    {
        QQuickItem *item = part(name);
        return item && item->isVisible();
    }
    [[nodiscard]] QList<QQuickItem *> chips() const
    {
        QList<QQuickItem *> out;
        // A std::function lets the lambda call itself, searching descendants at any depth.
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (child->objectName() == QLatin1String("dropChip"))
                    out << child;
                walk(child);
            }
        };
        walk(view.get());
        // Sorting by x gives left-to-right order, which the test compares against the pane's
        // items, oldest first.
        std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        return out;
    }
};

} // namespace

class DropViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyThenParkedThenCleared()
    {
        ViewRig rig;
        QVERIFY(rig.view);
        // The whole pane is a drop well over this pane.
        auto *well = qobject_cast<DropWellView *>(rig.view.get());
        QVERIFY(well);
        QCOMPARE(well->pane(), &rig.pane);
        QCOMPARE(rig.heading(), QStringLiteral("Drop or drag files"));
        QVERIFY(!rig.shows("dropClear"));
        QVERIFY(rig.shows("dropPlaceholder"));

        rig.park({QStringLiteral("one.txt")});
        QCOMPARE(rig.heading(), QStringLiteral("1 on shelf"));
        QVERIFY(rig.shows("dropClear"));
        QVERIFY(!rig.shows("dropPlaceholder"));
        rig.park({QStringLiteral("two.txt"), QStringLiteral("a name far too long to fit on one chip of the shelf.txt")});
        QCOMPARE(rig.heading(), QStringLiteral("3 on shelf"));
        // Chips appear only after the view reacts to the model change, hence the retry.
        QTRY_COMPARE(rig.chips().size(), 3);
        // Oldest first, each chip dragging its own item, and no name wider than 120 points.
        const QList<QQuickItem *> chips = rig.chips();
        for (int i = 0; i < 3; ++i) {
            // Chip i carries the id of pane item i, without braces.
            QCOMPARE(chips[i]->property("itemId").toString(), rig.pane.items()[size_t(i)].id.toString(QUuid::WithoutBraces));
            auto *source = chips[i]->findChild<FileDragSource *>();
            QVERIFY(source);
            QCOMPARE(source->itemId(), chips[i]->property("itemId").toString());
            QCOMPARE(source->pane(), &rig.pane);
        }
        // The bound adds up to 163.5: 120 for the name, plus the other fixed terms.
        QVERIFY(chips[2]->width() <= 120 + 13 + 6 + 2 * 12 + 0.5);
        // The short name's chip stays narrower, so chip width follows the name up to the cap.
        QVERIFY(chips[0]->width() < chips[2]->width());

        // Clear empties the shelf and brings the placeholder back.
        QQuickItem *clear = rig.part("dropClear");
        // Click at the button's centre, mapped into the window's scene coordinates.
        QTest::mouseClick(&rig.window, Qt::LeftButton, {},
                          clear->mapToScene(QPointF(clear->width() / 2, clear->height() / 2)).toPoint());
        QTRY_COMPARE(rig.pane.items().size(), size_t(0));
        QCOMPARE(rig.heading(), QStringLiteral("Drop or drag files"));
        QVERIFY(rig.shows("dropPlaceholder"));
    }

    // What a drop could not park is said under the header, and goes with the next drop that parks
    // everything.
    void noticeOfWhatWasNotParked()
    {
        ViewRig rig;
        QVERIFY(rig.view);
        QVERIFY(!rig.shows("dropNotice"));
        // gone.txt was never written, so this drop parks nothing and leaves a notice.
        rig.pane.ingest({QUrl::fromLocalFile(rig.dir.filePath(QStringLiteral("gone.txt")))});
        QTRY_VERIFY_WITH_TIMEOUT(!rig.pane.isCopying(), 30000);
        QVERIFY(rig.shows("dropNotice"));
        QCOMPARE(rig.part("dropNotice")->property("text").toString(),
                 QStringLiteral("\u201cgone.txt\u201d was not parked: it is no longer there."));
        // A drop that parks everything clears the earlier notice.
        rig.park({QStringLiteral("here.txt")});
        QVERIFY(!rig.shows("dropNotice"));
        QCOMPARE(rig.heading(), QStringLiteral("1 on shelf"));
    }

    void placeholderLightsWhileTargeted()
    {
        ViewRig rig;
        QVERIFY(rig.view);
        QQuickItem *placeholder = rig.part("dropPlaceholder");
        QCOMPARE(placeholder->property("targetAmount").toDouble(), 0.0);
        rig.pane.beginTargeting();
        // targetAmount may animate, so only its end value is awaited.
        QTRY_COMPARE(placeholder->property("targetAmount").toDouble(), 1.0);
        rig.pane.endTargeting();
        QTRY_COMPARE(placeholder->property("targetAmount").toDouble(), 0.0);
    }
};

QTEST_MAIN(DropViewTest)
#include "tst_dropview.moc"
