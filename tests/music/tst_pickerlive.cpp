// labels: x11 qml
// The output picker in the open notch on a private X display: the real controller, panel window,
// pointer monitor and views over the Music pane, driven through XTEST. Every row shows at once,
// below the pane where it must; the panel reaches down for it, the pointer there keeps the notch
// open and its rows take clicks; the rows scroll only where the popup would pass the screen's
// lower edge. A wheel over the open picker is the picker's, never a step to another pane.
#include "design/Appearance.h"
#include "fakes/QuickItems.h"
#include "music/MusicRig.h"
#include "music/OutputPickerModel.h"
#include "platform/DragPasteboard.h"
#include "platform/PanelWindowSystem.h"
#include "platform/PointerMonitor.h"
#include "shell/NotchController.h"
#include "shell/NotchPanel.h"
#include "shell/ScreenSource.h"
#include "shell/ShellFixture.h"
#include "x11/X11TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_MusicPlugin)

using namespace tavrenhold;
using namespace tavrenhold::test;

namespace {

constexpr int ceiling = 20000;

QRectF sceneRect(const QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

QString text(const QRectF &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

// Counts the wheel events a window is sent; the window has handled each once the count shows it.
class WheelCount final : public QObject {
public:
    explicit WheelCount(QObject *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel)
            ++count;
        return false;
    }
};

} // namespace

class PickerLiveTest : public QObject {
    Q_OBJECT

    // The notch over the Music pane (and, with a neighbour, a Clipboard pane after it), with the
    // display's own pointer monitor and windows.
    struct Rig {
        ShellEnv shell;
        Appearance appearance{*shell.defaults, shell.appearance};
        MusicRig music;
        std::unique_ptr<platform::PointerMonitor> pointer = platform::PointerMonitor::create();
        std::unique_ptr<platform::DragPasteboard> drag = platform::DragPasteboard::create();
        std::unique_ptr<platform::PanelWindowSystem> windows = platform::PanelWindowSystem::create();
        QtScreenSource screens;
        std::unique_ptr<NotchController> controller;

        explicit Rig(bool neighbour = false)
        {
            shell.appearance.setReduceMotion(true);
            std::vector<NotchPane *> panes{&music.pane};
            if (neighbour) {
                shell.addPanes({QStringLiteral("clipboard")});
                panes.push_back(shell.panes.back().get());
            }
            controller = std::make_unique<NotchController>(
                std::move(panes), NotchController::Environment{
                                      .pointer = *pointer,
                                      .drag = *drag,
                                      .windows = *windows,
                                      .screens = screens,
                                      .makeFullScreenProbe = nullptr,
                                      .settings = *shell.settings,
                                      .preferences = *shell.preferences,
                                      .defaults = *shell.defaults,
                                      .systemAppearance = shell.appearance,
                                      .appearance = appearance,
                                      .clock = shell.clock,
                                      .makeRootView =
                                          [this](NotchPanel &panel, NotchShellModel &model, NotchHitBox &hitBox,
                                                 NotchPanel::HoverHandler hover) {
                                              return NotchPanel::makeRootView(panel, model, hitBox, *shell.settings,
                                                                              std::move(hover));
                                          },
                                  });
        }
        ~Rig() { controller.reset(); }

        [[nodiscard]] NotchPanel &panel() const { return *controller->panel(); }
        [[nodiscard]] bool expanded() const { return controller->model()->phase() == NotchPhase::expanded; }
        // A point of the panel on the display.
        [[nodiscard]] QPoint global(const QPointF &inPanel) const { return panel().mapToGlobal(inPanel.toPoint()); }
        // Moves the pointer once the controller's sample throttle has passed.
        void moveTo(XDriver &driver, const QPoint &point)
        {
            shell.clock.advance(Millis(40));
            driver.moveTo(point.x(), point.y());
        }
    };

    XDriver m_driver;

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // Sinks first, then receivers: the lowest row is the last receiver, or the last sink.
    void everyRowShows_data()
    {
        QTest::addColumn<int>("sinks");
        QTest::addColumn<int>("receivers");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("seven outputs") << 7 << 0 << false;
        QTest::newRow("eighteen: far below the pane, still on screen") << 10 << 8 << false;
        QTest::newRow("twenty-six: past the screen's lower edge") << 20 << 6 << true;
    }
    void everyRowShows()
    {
        QFETCH(int, sinks);
        QFETCH(int, receivers);
        QFETCH(bool, scrolls);
        Rig rig;
        std::vector<platform::SinkRecord> records{sink(1, "speakers", "Built-in Speakers", "pci", "internal")};
        for (int i = 1; i < sinks; ++i)
            records.push_back(sink(quint32(i + 1), QStringLiteral("s%1").arg(i),
                                   QStringLiteral("Output %1").arg(i, 2, 10, QLatin1Char('0')), "usb"));
        rig.music.audio.setSinks(records, QStringLiteral("speakers"));
        for (int i = 0; i < receivers; ++i)
            rig.music.discovery.considerAdding(QStringLiteral("Room %1").arg(i, 2, 10, QLatin1Char('0')));

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        rig.moveTo(m_driver, {100, screen.height() - 100});
        rig.controller->start();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.panel()));

        // Opened from the top edge over the notch.
        rig.moveTo(m_driver, {screen.center().x(), 0});
        QTRY_VERIFY_WITH_TIMEOUT(rig.expanded(), ceiling);
        const double panelHeight = NotchController::panelSize(rig.shell.settings->expandedWidth(), {&rig.music.pane}).height();
        QTRY_COMPARE_WITH_TIMEOUT(double(rig.panel().height()), panelHeight, ceiling);
        QQuickItem *button = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((button = findItem(rig.panel().contentItem(), QStringLiteral("musicOutputButton")))
                                     && button->isVisible() && button->width() > 0,
                                 ceiling);
        QQuickItem *content = findItem(rig.panel().contentItem(), QStringLiteral("paneSlot_music"));
        QVERIFY(content);
        const double paneBottom = sceneRect(content).bottom();
        const QPoint buttonAt = rig.global(button->mapToScene({button->width() / 2, button->height() / 2}));
        rig.moveTo(m_driver, buttonAt);
        // Once the button hears the pointer, the panel takes it there.
        QTRY_VERIFY_WITH_TIMEOUT(button->property("hovered").toBool(), ceiling);
        m_driver.press(1);
        m_driver.release(1);
        auto *picker = button->property("model").value<OutputPickerModel *>();
        QTRY_VERIFY_WITH_TIMEOUT(picker->showing(), ceiling);
        QTRY_VERIFY_WITH_TIMEOUT(button->property("popover").value<QObject *>(), ceiling);
        auto *popup = button->property("popover").value<QObject *>();
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), ceiling);
        QCOMPARE(picker->count(), sinks + receivers);

        const QRectF shown(popup->property("x").toDouble(), popup->property("y").toDouble(),
                           popup->property("width").toDouble(), popup->property("height").toDouble());
        const double screenBottom = screen.bottom() + 1 - rig.panel().y();
        QVERIFY2(shown.bottom() <= screenBottom - OutputPickerModel::popupMargin, qPrintable(text(shown)));
        // Within the pane's width, and the panel reaches down for it.
        QVERIFY(shown.left() >= sceneRect(content).left() && shown.right() <= sceneRect(content).right());
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel().height() >= shown.bottom(), ceiling);
        QCOMPARE(rig.controller->hitBox().popover(), shown);

        QQuickItem *list = findItem(rig.panel().contentItem(), QStringLiteral("pickerRows"));
        QVERIFY(list);
        QCOMPARE(list->property("interactive").toBool(), scrolls);
        QCOMPARE(list->property("contentHeight").toDouble() > list->height(), scrolls);
        QQuickItem *lowest = nullptr;
        QString lowestID;
        // The rows wholly inside the list's visible part, once it has laid them out.
        const auto countShowing = [&] {
            const QRectF listRect = sceneRect(list);
            lowest = nullptr;
            int showing = 0;
            for (const AudioOutputEndpoint &endpoint : picker->endpoints()) {
                QQuickItem *row = findItem(rig.panel().contentItem(), QStringLiteral("pickerRow_") + endpoint.id);
                if (!row || !row->isVisible() || !listRect.contains(sceneRect(row)))
                    continue;
                ++showing;
                if (!lowest || sceneRect(row).y() > sceneRect(lowest).y()) {
                    lowest = row;
                    lowestID = endpoint.id;
                }
            }
            return showing;
        };
        if (!scrolls) {
            QTRY_COMPARE_WITH_TIMEOUT(countShowing(), sinks + receivers, ceiling);
            QCOMPARE(lowestID, picker->endpoints().back().id);
            QVERIFY(sceneRect(lowest).top() > paneBottom);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(countShowing() > 1, ceiling);
            QVERIFY(countShowing() < sinks + receivers);
        }

        // The pointer on the lowest row keeps the notch open, past the collapse's grace.
        const QPoint rowAt = rig.global(lowest->mapToScene({lowest->width() / 2, lowest->height() / 2}));
        rig.moveTo(m_driver, rowAt);
        QTRY_VERIFY_WITH_TIMEOUT(lowest->property("hovering").toBool(), ceiling);
        rig.shell.clock.advance(Millis(1000));
        QCoreApplication::processEvents();
        QVERIFY(rig.expanded());
        QVERIFY(picker->showing());

        // Its click chooses it and closes the popup; the panel goes back to its height.
        m_driver.press(1);
        m_driver.release(1);
        QTRY_VERIFY_WITH_TIMEOUT(!picker->showing(), ceiling);
        QCOMPARE(picker->selectedIDText(), lowestID);
        if (lowestID.startsWith(QLatin1String("ca-"))) // sink n is "ca-<n + 1>", named "s<n>"
            QCOMPARE(rig.music.audio.defaultSinkName(), QStringLiteral("s%1").arg(lowestID.mid(3).toInt() - 1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.controller->hitBox().popover(), QRectF(), ceiling);
        QTRY_COMPARE_WITH_TIMEOUT(double(rig.panel().height()), panelHeight, ceiling);

        rig.moveTo(m_driver, {100, screen.height() - 100});
    }

    // Three notches of the wheel down (X button 5) over the open picker's rows go to the rows: they
    // scroll where the list is taller than the screen allows, and the notch stays on Music whether
    // they can scroll or not. Over the pane itself, without the picker, the wheel still pages.
    void aWheelOverThePickerIsThePickers_data()
    {
        QTest::addColumn<int>("sinks");
        QTest::addColumn<bool>("picker");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<QString>("landed");
        QTest::newRow("sixty outputs, taller than the screen: the rows scroll") << 60 << true << true << "music";
        QTest::newRow("seven outputs: the rows fit and hold still") << 7 << true << false << "music";
        QTest::newRow("over the pane, no picker: the next pane") << 7 << false << false << "clipboard";
    }
    void aWheelOverThePickerIsThePickers()
    {
        QFETCH(int, sinks);
        QFETCH(bool, picker);
        QFETCH(bool, scrolls);
        QFETCH(QString, landed);
        Rig rig(true);
        std::vector<platform::SinkRecord> records{sink(1, "speakers", "Built-in Speakers", "pci", "internal")};
        for (int i = 1; i < sinks; ++i)
            records.push_back(sink(quint32(i + 1), QStringLiteral("s%1").arg(i),
                                   QStringLiteral("Output %1").arg(i, 2, 10, QLatin1Char('0')), "usb"));
        rig.music.audio.setSinks(records, QStringLiteral("speakers"));

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        rig.moveTo(m_driver, {100, screen.height() - 100});
        rig.controller->start();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.panel()));
        rig.moveTo(m_driver, {screen.center().x(), 0});
        QTRY_VERIFY_WITH_TIMEOUT(rig.expanded(), ceiling);
        QCOMPARE(rawValue(rig.controller->model()->landed()), QStringLiteral("music"));
        QQuickItem *button = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((button = findItem(rig.panel().contentItem(), QStringLiteral("musicOutputButton")))
                                     && button->isVisible() && button->width() > 0,
                                 ceiling);
        const QPoint buttonAt = rig.global(button->mapToScene({button->width() / 2, button->height() / 2}));
        rig.moveTo(m_driver, buttonAt);
        QTRY_VERIFY_WITH_TIMEOUT(button->property("hovered").toBool(), ceiling);

        QPoint wheelAt;
        QQuickItem *list = nullptr;
        double contentY = 0;
        if (picker) {
            m_driver.press(1);
            m_driver.release(1);
            auto *model = button->property("model").value<OutputPickerModel *>();
            QTRY_VERIFY_WITH_TIMEOUT(model->showing(), ceiling);
            QObject *popup = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (popup = button->property("popover").value<QObject *>()) && popup->property("opened").toBool(), ceiling);
            list = findItem(rig.panel().contentItem(), QStringLiteral("pickerRows"));
            QVERIFY(list);
            QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), sinks, ceiling);
            QCOMPARE(list->property("interactive").toBool(), scrolls);
            if (scrolls)
                QVERIFY(list->property("contentHeight").toDouble() > screen.height());
            // The row in the middle of the list, once the list has laid it out; the pointer there
            // seen by that row.
            QQuickItem *row = nullptr;
            const auto middleRow = [&] {
                contentY = list->property("contentY").toDouble();
                QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(qreal, list->width() / 2),
                                          Q_ARG(qreal, contentY + list->height() / 2));
                return row != nullptr;
            };
            QTRY_VERIFY_WITH_TIMEOUT(middleRow(), ceiling);
            wheelAt = rig.global(row->mapToScene({row->width() / 2, row->height() / 2}));
            rig.moveTo(m_driver, wheelAt);
            QTRY_VERIFY_WITH_TIMEOUT(row->property("hovering").toBool(), ceiling);
        } else {
            // The middle of the pane, below the button row and away from every control.
            QQuickItem *content = findItem(rig.panel().contentItem(), QStringLiteral("paneSlot_music"));
            QVERIFY(content);
            const QRectF pane = sceneRect(content);
            wheelAt = rig.global({pane.center().x(), pane.top() + 12});
            rig.moveTo(m_driver, wheelAt);
        }

        WheelCount wheels(&rig.panel());
        for (int n = 0; n < 3; ++n) {
            m_driver.press(5);
            m_driver.release(5);
        }
        QTRY_COMPARE_WITH_TIMEOUT(wheels.count, 3, ceiling);
        QCOMPARE(rawValue(rig.controller->model()->landed()), landed);
        QVERIFY(rig.expanded());
        if (picker) {
            if (scrolls)
                QTRY_VERIFY_WITH_TIMEOUT(list->property("contentY").toDouble() > contentY + 20, ceiling);
            else
                QCOMPARE(list->property("contentY").toDouble(), contentY);
            QVERIFY(button->property("model").value<OutputPickerModel *>()->showing());
        }

        rig.moveTo(m_driver, {100, screen.height() - 100});
    }
};

int main(int argc, char **argv) { return tavrenhold::test::runOnPrivateDisplay<PickerLiveTest>(argc, argv); }

#include "tst_pickerlive.moc"
