// labels: x11 e2e
// The built program on a private X display (with openbox) and a private session bus: the pointer,
// moved through XTEST, opens and closes the notch; clicks beside it reach the window below; a
// full-screen window hides the collapsed bar; a second start hands over and shows the settings; a
// termination signal ends it cleanly. What the notch looks like is read from screenshots of the root
// window.
#include "NotchOnScreen.h"
#include "ProgramRig.h"

#include <QImage>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include <memory>

using tavrenhold::test::DarkArea;
using tavrenhold::test::Openbox;
using tavrenhold::test::ProgramRig;
using tavrenhold::test::screenshot;
using tavrenhold::test::XDriver;

namespace {

// A plain window of one colour that records where it was pressed.
class ColourWindow final : public QRasterWindow {
public:
    explicit ColourWindow(QColor colour) : m_colour(colour) {}
    QList<QPoint> presses;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_colour); }
    void mousePressEvent(QMouseEvent *event) override { presses.append(event->globalPosition().toPoint()); }

private:
    QColor m_colour;
};

const QColor backdropColour(70, 150, 220);
const QColor fullScreenColour(60, 190, 90);

} // namespace

class NotchEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_screen = QGuiApplication::primaryScreen()->geometry();
        m_centreX = m_screen.center().x() + 1; // the middle of an even width
        QVERIFY(m_rig.startBus());
        QVERIFY(m_openbox.start(m_driver.connection()));

        // The desktop the notch hangs over: a full-screen window of one colour, left alone by the
        // window manager, there before the program starts.
        m_backdrop = std::make_unique<ColourWindow>(backdropColour);
        m_backdrop->setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        m_backdrop->setGeometry(m_screen);
        m_backdrop->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));

        // The user's folders, with the open panel drawn dark.
        QVERIFY(m_rig.writeDefaults({{QStringLiteral("style.theme"), QStringLiteral("dark")}}));

        m_driver.moveTo(100, m_screen.height() - 100); // far from the notch
        m_rig.start();
        QVERIFY2(m_rig.program.waitForStarted(10000), qPrintable(m_rig.program.errorString()));
        QVERIFY2(QTest::qWaitFor([&] { return isCollapsed(darkArea()); }, 20000), qPrintable(report()));
    }

    void cleanupTestCase()
    {
        ProgramRig::stop(m_rig.program);
        ProgramRig::stop(m_secondStart);
        m_fullScreen.reset();
        m_backdrop.reset();
        m_openbox.stop();
    }

    void collapsedBarHangsFromTheTopCentre()
    {
        const DarkArea area = darkArea();
        QVERIFY2(isCollapsed(area), qPrintable(report()));
        QCOMPARE(area.box.top(), 0);
        // The stand-in notch, 200 wide at the top centre, lies wholly inside it (the bar reaches
        // farther on the side of the wider wing).
        QVERIFY2(area.box.left() <= m_centreX - 100 + 2 && area.box.right() >= m_centreX + 100 - 2, qPrintable(report()));
    }

    void pointerAtTheTopOpensAndLeavingCloses()
    {
        // Up to the top edge above the notch: the surface opens to the expanded width.
        m_driver.moveTo(m_centreX, 300);
        m_driver.moveTo(m_centreX, 0);
        QVERIFY2(QTest::qWaitFor([&] { return isExpanded(darkArea()); }, 10000), qPrintable(report()));
        const DarkArea open = darkArea();
        QVERIFY2(qAbs(open.box.width() - 520) <= 8, qPrintable(report()));
        QVERIFY2(qAbs(open.box.center().x() - m_centreX) <= 2, qPrintable(report()));

        // Over the open surface it stays open.
        m_driver.moveTo(m_centreX - 200, open.box.bottom() - 20);
        QTest::qWait(600);
        QVERIFY2(isExpanded(darkArea()), qPrintable(report()));

        // Away from it: closed again after the grace period.
        m_driver.moveTo(m_centreX, m_screen.height() - 100);
        QVERIFY2(QTest::qWaitFor([&] { return isCollapsed(darkArea()); }, 10000), qPrintable(report()));
    }

    // Wandering over the open surface keeps it open; leaving it closes it, whichever way it is left:
    // far down, sideways over the panel's window beside the surface, or with a button held.
    void wanderingOverTheOpenSurfaceAndLeaving_data()
    {
        QTest::addColumn<QPoint>("exit"); // from the top centre
        QTest::addColumn<bool>("buttonHeld");
        QTest::newRow("far below") << QPoint(0, 600) << false;
        QTest::newRow("beside, over the panel's window") << QPoint(-330, 150) << false;
        QTest::newRow("dragged out") << QPoint(-500, 600) << true;
    }

    void wanderingOverTheOpenSurfaceAndLeaving()
    {
        QFETCH(QPoint, exit);
        QFETCH(bool, buttonHeld);
        m_driver.moveTo(m_centreX, 300);
        m_driver.moveTo(m_centreX, 0);
        QVERIFY2(QTest::qWaitFor([&] { return isExpanded(darkArea()); }, 10000), qPrintable(report()));

        // Back and forth over the panes and the pills, as a hand does.
        for (int i = 0; i <= 40; ++i) {
            const int step = i % 20 <= 10 ? i % 20 : 20 - i % 20;
            m_driver.moveTo(m_centreX - 200 + 40 * step, 60 + 15 * step);
            QTest::qWait(20);
        }
        QTest::qWait(600);
        QVERIFY2(isExpanded(darkArea()), qPrintable(report()));

        if (buttonHeld) {
            m_driver.moveTo(m_centreX - 200, 40); // above the pills, where a press does nothing
            m_driver.press(1);
        }
        m_driver.moveTo(m_centreX + exit.x(), exit.y());
        if (buttonHeld) {
            // Held, it stays open wherever the pointer went; let go, it closes.
            QTest::qWait(600);
            QVERIFY2(isExpanded(darkArea()), qPrintable(report()));
            m_driver.release(1);
        }
        QVERIFY2(QTest::qWaitFor([&] { return isCollapsed(darkArea()); }, 10000), qPrintable(report()));
        m_driver.moveTo(100, m_screen.height() - 100);
    }

    void clickBesideTheSurfaceReachesTheWindowBelow()
    {
        // Inside the panel's window, beside the collapsed bar.
        const QPoint beside(m_centreX - 300, 20);
        m_backdrop->presses.clear();
        m_driver.moveTo(beside.x(), 200);
        m_driver.moveTo(beside.x(), beside.y());
        m_driver.press(1);
        m_driver.release(1);
        QVERIFY2(QTest::qWaitFor([&] { return !m_backdrop->presses.isEmpty(); }, 5000), qPrintable(report()));
        QCOMPARE(m_backdrop->presses.constFirst(), beside);

        // On the open surface the click is the notch's.
        m_driver.moveTo(m_centreX, 0);
        QVERIFY2(QTest::qWaitFor([&] { return isExpanded(darkArea()); }, 10000), qPrintable(report()));
        m_backdrop->presses.clear();
        m_driver.moveTo(m_centreX - 240, 200);
        m_driver.press(1);
        m_driver.release(1);
        QTest::qWait(300);
        QVERIFY(m_backdrop->presses.isEmpty());

        m_driver.moveTo(m_centreX, m_screen.height() - 100);
        QVERIFY2(QTest::qWaitFor([&] { return isCollapsed(darkArea()); }, 10000), qPrintable(report()));
    }

    void fullScreenWindowHidesTheCollapsedBar()
    {
        // The desktop goes below the window manager's windows (it was left above them).
        const uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(m_driver.c(), xcb_window_t(m_backdrop->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &below);
        m_driver.sync();

        m_fullScreen = std::make_unique<ColourWindow>(fullScreenColour);
        m_fullScreen->setTitle(QStringLiteral("full screen"));
        m_fullScreen->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(m_fullScreen.get()));
        QVERIFY2(QTest::qWaitFor([&] { return darkArea().pixels == 0; }, 10000), qPrintable(report()));
        // What shows at the top centre is the full-screen window.
        const QImage shot = screenshot();
        QCOMPARE(QColor(shot.pixel(m_centreX, 10)), fullScreenColour);

        // The pointer still opens the notch over it.
        m_driver.moveTo(m_centreX, 0);
        QVERIFY2(QTest::qWaitFor([&] { return isExpanded(darkArea()); }, 10000), qPrintable(report()));
        m_driver.moveTo(m_centreX, m_screen.height() - 100);
        QVERIFY2(QTest::qWaitFor([&] { return darkArea().pixels == 0; }, 10000), qPrintable(report()));

        // Leaving full screen brings the bar back.
        m_fullScreen->showNormal();
        m_fullScreen->hide();
        QVERIFY2(QTest::qWaitFor([&] { return isCollapsed(darkArea()); }, 10000), qPrintable(report()));
    }

    void secondStartHandsOverAndShowsSettings()
    {
        m_rig.start(m_secondStart);
        QVERIFY(m_secondStart.waitForFinished(20000));
        QCOMPARE(m_secondStart.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_secondStart.exitCode(), 0);
        QVERIFY2(QTest::qWaitFor([&] { return settingsWindowShown(); }, 10000), qPrintable(report()));
        QCOMPARE(m_rig.program.state(), QProcess::Running);
    }

    void terminationSignalEndsCleanly()
    {
        m_rig.program.terminate(); // SIGTERM
        QVERIFY(m_rig.program.waitForFinished(15000));
        QCOMPARE(m_rig.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_rig.program.exitCode(), 0);
        // Every child (the media-remote adapter's among them) was ended before its owner went.
        const QByteArray errors = m_rig.program.readAllStandardError();
        QVERIFY2(!errors.contains("QProcess: Destroyed while process"), errors.constData());
        // The panel is gone with it.
        QVERIFY2(QTest::qWaitFor([&] { return darkArea().pixels == 0; }, 5000), qPrintable(report()));
    }

private:
    DarkArea darkArea() const { return tavrenhold::test::darkArea(m_centreX); }

    bool settingsWindowShown() const
    {
        QProcess search;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^Tavrenhold Settings$")});
        return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().isEmpty();
    }

    QString report()
    {
        QString text = darkArea().text();
        const QByteArray errors = m_rig.program.readAllStandardError();
        if (!errors.isEmpty())
            text += QStringLiteral("\nprogram: ") + QString::fromLocal8Bit(errors);
        return text;
    }

    XDriver m_driver;
    Openbox m_openbox;
    ProgramRig m_rig;
    QProcess m_secondStart;
    std::unique_ptr<ColourWindow> m_backdrop;
    std::unique_ptr<ColourWindow> m_fullScreen;
    QRect m_screen;
    int m_centreX = 0;
};

int main(int argc, char **argv) { return tavrenhold::test::runOnPrivateDisplay<NotchEndToEndTest>(argc, argv); }

#include "tst_notch.moc"
