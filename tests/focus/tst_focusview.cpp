// labels: qml
// The expanded Focus pane offscreen: what it shows idle, running, paused, after two rounds and for
// a long phase, all read from the view's own items.
#include "fakes/ManualClock.h"
#include "focus/FocusFace.h"
#include "focus/FocusPane.h"
#include "platform/Defaults.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// The QML modules are linked statically, so they must be imported explicitly before the engine can
// resolve their types.
Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_FocusPlugin)

using namespace tavrenhold;
using namespace std::chrono_literals;

namespace {
// Field order is construction order: the pane needs defaults and clock, and the view needs engine
// and pane. Reverse destruction then removes the view before the objects it refers to.
struct ViewRig {
    QTemporaryDir dir;
    test::ManualClock clock;
    platform::Defaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    FocusPane pane{defaults, clock};
    QQmlEngine engine;
    std::unique_ptr<QObject> view;

    ViewRig()
    {
        // Loads whatever component source the pane reports and hands the pane itself to the view
        // as its "pane" property.
        QQmlComponent component(&engine, pane.content());
        view.reset(component.createWithInitialProperties({{"pane", QVariant::fromValue<QObject *>(&pane)}}));
        // A failed load leaves view null, so the QML errors are printed to explain the failures
        // that follow.
        if (!view)
            qWarning("%s", qPrintable(component.errorString()));
    }
    [[nodiscard]] QString text(const char *name) const
    {
        auto *item = view->findChild<QObject *>(QLatin1String(name));
        // A lookup that finds no item returns the text "(missing)", so a renamed objectName fails
        // the comparison instead of crashing.
        return item ? item->property("text").toString() : QStringLiteral("(missing)");
    }
    [[nodiscard]] QString toggleSymbol() const
    {
        // Unlike text(), these helpers dereference the lookup directly and rely on the named item
        // existing.
        return view->findChild<QObject *>(QStringLiteral("focusToggle"))->property("symbol").toString();
    }
    [[nodiscard]] bool resetRoundsShown() const
    {
        return view->findChild<QQuickItem *>(QStringLiteral("focusResetRounds"))->isVisible();
    }
    [[nodiscard]] double ring() const
    {
        // The ring's value is the phase's progress fraction, 0 when idle.
        return view->findChild<QObject *>(QStringLiteral("focusRing"))->property("value").toDouble();
    }
    // What the view's half-second refresh does.
    void refresh() const { view->findChild<FocusFace *>(QStringLiteral("focusFace"))->refresh(); }
};
} // namespace

class FocusViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void idleFace()
    {
        ViewRig rig;
        QVERIFY(rig.view);
        QCOMPARE(rig.text("focusTitle"), QStringLiteral("FOCUS"));
        QCOMPARE(rig.text("focusTime"), QStringLiteral("25:00"));
        QCOMPARE(rig.text("focusRounds"), QStringLiteral("0 rounds today"));
        QVERIFY(!rig.resetRoundsShown());
        QCOMPARE(rig.toggleSymbol(), QStringLiteral("play.fill"));
        QCOMPARE(rig.ring(), 0.0);
    }

    void runningThenPaused()
    {
        ViewRig rig;
        rig.pane.toggle();
        QCOMPARE(rig.toggleSymbol(), QStringLiteral("pause.fill"));
        rig.clock.advance(5min);
        // advance() alone changes no text, because the face recomputes only on refresh().
        QCOMPARE(rig.text("focusTime"), QStringLiteral("25:00")); // until the next refresh
        rig.refresh();
        QCOMPARE(rig.text("focusTime"), QStringLiteral("20:00"));
        // Five of 25 minutes elapsed gives 5/25 = 0.2.
        QCOMPARE(rig.ring(), 0.2);

        rig.pane.toggle();
        QCOMPARE(rig.toggleSymbol(), QStringLiteral("play.fill"));
        // Paused time does not count: five more minutes and a refresh still show 20:00 and 0.2.
        rig.clock.advance(5min);
        rig.refresh();
        QCOMPARE(rig.text("focusTime"), QStringLiteral("20:00"));
        QCOMPARE(rig.ring(), 0.2);
    }

    // The half-second refresh wakes the view's bindings only when the face moves: never while the
    // timer waits or is paused.
    void refreshNotifiesOnlyWhatMoves_data()
    {
        QTest::addColumn<int>("toggles");
        QTest::addColumn<int>("notified");
        // Zero toggles leaves the timer idle, one starts it and two start then pause it; only the
        // running face changes after a second, so only it notifies once.
        QTest::newRow("not started") << 0 << 0;
        QTest::newRow("running") << 1 << 1;
        QTest::newRow("paused") << 2 << 0;
    }
    void refreshNotifiesOnlyWhatMoves()
    {
        QFETCH(int, toggles);
        QFETCH(int, notified);
        ViewRig rig;
        for (int i = 0; i < toggles; ++i)
            rig.pane.toggle();
        auto *face = rig.view->findChild<FocusFace *>(QStringLiteral("focusFace"));
        QSignalSpy changed(face, &FocusFace::changed);
        rig.clock.advance(1s);
        rig.refresh();
        QCOMPARE(changed.count(), notified);
    }

    void afterTwoRounds()
    {
        ViewRig rig;
        // Work completes (round one), the break ends, and the second work phase completes, leaving
        // a short break with two rounds.
        for (int i = 0; i < 3; ++i)
            rig.pane.skip(); // work, break, work
        QCOMPARE(rig.text("focusTitle"), QStringLiteral("BREAK"));
        QCOMPARE(rig.text("focusTime"), QStringLiteral("5:00"));
        QCOMPARE(rig.text("focusRounds"), QStringLiteral("2 rounds today"));
        // The reset button shows only while there are rounds to reset.
        QVERIFY(rig.resetRoundsShown());
        rig.pane.resetRoundsToday();
        QCOMPARE(rig.text("focusRounds"), QStringLiteral("0 rounds today"));
        QVERIFY(!rig.resetRoundsShown());
        rig.pane.skip();
        rig.pane.skip();
        // One round uses the singular wording.
        QCOMPARE(rig.text("focusRounds"), QStringLiteral("1 round today"));
    }

    void longPhaseShowsHours()
    {
        ViewRig rig;
        PomodoroState state = rig.pane.state();
        // Ninety minutes is over an hour, so the idle time switches to hours, minutes and seconds.
        state.settings.workMinutes = 90;
        rig.pane.setState(state);
        QCOMPARE(rig.text("focusTime"), QStringLiteral("1:30:00"));
        // A phase change alone retitles the view.
        state.phase = FocusPhase::longBreak;
        rig.pane.setState(state);
        QCOMPARE(rig.text("focusTitle"), QStringLiteral("LONG BREAK"));
    }
};

// The full application object, not the GUI-less one, because the QML items need a QGuiApplication.
QTEST_MAIN(FocusViewTest)
#include "tst_focusview.moc"
