// labels: unit
#include "fakes/FakeNowPlayingSource.h"
#include "fakes/LogCapture.h"
#include "fakes/ManualClock.h"
#include "nowplaying/NowPlayingCoordinator.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace tavrenhold;
using tavrenhold::test::FakeNowPlayingSource;
using Step = FakeNowPlayingSource::Step;
using namespace std::chrono_literals;

namespace {
// Each fake source is built with one of these ids, so comparing activeSourceID() against them
// tells which source the coordinator picked.
const QString systemID = QStringLiteral("system");
const QString fallbackID = QStringLiteral("applescript");

// Builds a playing state with the title passed as both of the first two track fields. The fixed
// elapsed time, capture time and player make two calls with the same title compare equal. The
// default duration of 200 is what seek fractions are scaled against, e.g. 0.25 becomes 50.
NowPlayingState playing(const QString &title, double duration = 200)
{
    NowPlayingState state;
    state.track = NowPlayingTrack{title, title, QStringLiteral("Artist"), QStringLiteral("Album"), duration};
    state.status = PlaybackStatus::playing;
    state.elapsed = 12;
    // A fixed moment rather than the current time, so states built by separate calls stay equal.
    state.capturedAt = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    state.player = PlayerIdentity{QStringLiteral("com.spotify.client"), QStringLiteral("Spotify")};
    return state;
}

// Runs the event loop long enough for stream readers woken by a push or an end to act.
void settle()
{
    // Twenty passes is a fixed budget, not a wait on a condition; checks whose outcome may take
    // longer use QTRY_ instead.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// A coordinator over fake sources on a hand-driven clock. The coordinator owns the sources.
struct Rig {
    test::ManualClock clock;
    // Raw pointers into sources the coordinator owns. The system pointer stays null when the rig
    // is built without one, and the coordinator receives that null.
    FakeNowPlayingSource *system = nullptr;
    FakeNowPlayingSource *fallback = nullptr;
    std::unique_ptr<NowPlayingCoordinator> coordinator;
    // Appended only from the stateChanged handler, so it lists notified states; a push equal to
    // the current state adds nothing.
    QList<NowPlayingState> published; // the state at each stateChanged()

    // Call order matters: the system source is created before the fallback, both before the
    // coordinator that takes them, and the clock member is declared first so it outlives the
    // coordinator that holds it.
    explicit Rig(bool withSystem = true)
    {
        if (withSystem)
            system = new FakeNowPlayingSource(systemID);
        fallback = new FakeNowPlayingSource(fallbackID);
        coordinator = std::make_unique<NowPlayingCoordinator>(system, fallback, clock);
        // The coordinator is also the context object, so the connection goes away with it and the
        // lambda cannot run once the coordinator is reset.
        QObject::connect(coordinator.get(), &NowPlayingPublisher::stateChanged, coordinator.get(),
                         [this] { published.append(coordinator->state()); });
    }
    // Members are destroyed in reverse order, which would free published before the coordinator;
    // resetting here first tears down the coordinator and its sources while published still
    // exists.
    ~Rig() { coordinator.reset(); }

    [[nodiscard]] QString activeID() const { return coordinator->activeSourceID().value_or(QStringLiteral("<none>")); }
};
} // namespace

class CoordinatorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectsASource_data()
    {
        QTest::addColumn<bool>("withSystem");
        QTest::addColumn<bool>("probeAnswer");
        QTest::addColumn<QString>("activeID");
        QTest::addColumn<QStringList>("systemCalls");
        QTest::addColumn<QStringList>("fallbackCalls");
        QTest::addColumn<bool>("recovering");

        // Activation is start, then the current cadence (background until set otherwise), then
        // events, in that order.
        const QStringList activation{"start", "cadence:background", "events"};
        // With a usable system source it is probed and activated, and the fallback is never
        // touched.
        QTest::newRow("system usable") << true << true << systemID << (QStringList{"probe"} + activation) << QStringList{}
                                       << false;
        // A failed probe leaves the system source with just that probe; the fallback is activated
        // and one sleeper, the pending retry, waits on the clock.
        QTest::newRow("system unusable") << true << false << fallbackID << QStringList{"probe"} << activation << true;
        // With no system source the fallback is activated and nothing is scheduled, as there is
        // nothing to retry.
        QTest::newRow("no system") << false << false << fallbackID << QStringList{} << activation << false;
    }
    void selectsASource()
    {
        QFETCH(bool, withSystem);
        QFETCH(bool, probeAnswer);
        QFETCH(QString, activeID);
        QFETCH(QStringList, systemCalls);
        QFETCH(QStringList, fallbackCalls);
        QFETCH(bool, recovering);

        Rig rig(withSystem);
        if (rig.system)
            rig.system->setProbeAnswer(probeAnswer);
        // The spy is attached before start so the single activeSourceIDChanged from the first
        // selection is counted.
        QSignalSpy idChanges(rig.coordinator.get(), &NowPlayingCoordinator::activeSourceIDChanged);
        QVERIFY(!rig.coordinator->activeSourceID());
        QCOMPARE(rig.coordinator->cadence(), NowPlayingCadence::background);

        rig.coordinator->start();
        rig.coordinator->start(); // a second start selects nothing more
        settle();

        QCOMPARE(rig.activeID(), activeID);
        QCOMPARE(idChanges.count(), 1);
        // Without a system source there is no fake to ask, so an empty list stands in for its
        // calls.
        QCOMPARE(rig.system ? rig.system->calls() : QStringList{}, systemCalls);
        QCOMPARE(rig.fallback->calls(), fallbackCalls);
        QCOMPARE(rig.clock.sleepers(), recovering ? 1 : 0);
        // Selecting publishes nothing: the state stays idle and no stateChanged fires until a
        // source pushes.
        QCOMPARE(rig.coordinator->state(), NowPlayingState::idle());
        QVERIFY(rig.published.isEmpty());
        QVERIFY(rig.coordinator->installedPlayers().isEmpty());
        QVERIFY(!rig.coordinator->launchingPlayer());
    }

    // The choice is told under the now-playing category, with the reason for it, once that category's
    // debug level is on; with no rule nothing is said.
    void choiceIsLogged_data()
    {
        QTest::addColumn<bool>("withSystem");
        QTest::addColumn<bool>("probeAnswer");
        QTest::addColumn<QString>("said");
        // Each row's expected line names the chosen id and the reason, matching the three cases of
        // selectsASource.
        QTest::newRow("system usable") << true << true
                                       << QStringLiteral("tavrenhold.nowplaying: source chosen: \"system\" as the system "
                                                         "source answered its probe");
        QTest::newRow("system unusable") << true << false
                                         << QStringLiteral("tavrenhold.nowplaying: source chosen: \"applescript\" as the "
                                                           "system source failed its probe");
        QTest::newRow("no system") << false << false
                                   << QStringLiteral("tavrenhold.nowplaying: source chosen: \"applescript\" as there is no "
                                                     "system source");
    }
    void choiceIsLogged()
    {
        QFETCH(bool, withSystem);
        QFETCH(bool, probeAnswer);
        QFETCH(QString, said);
        // Each call builds a fresh Rig, so every run selects from scratch and logs its own choice.
        const auto select = [&] {
            Rig rig(withSystem);
            if (rig.system)
                rig.system->setProbeAnswer(probeAnswer);
            rig.coordinator->start();
            settle();
            return rig.activeID();
        };
        // The run under an empty rule, which must say nothing, is made only when outsideRules()
        // returns false.
        if (!test::LogCapture::outsideRules()) {
            const test::LogCapture quiet{QString()};
            // Checking that a source was chosen shows the empty log comes from silence, not from
            // no selection.
            QVERIFY(select() != QStringLiteral("<none>"));
            QCOMPARE(quiet.taken(), QStringList());
        }
        // This rule turns on debug for every tavrenhold category, yet exactly one line must be
        // taken.
        const test::LogCapture log{QStringLiteral("tavrenhold.*.debug=true")};
        QVERIFY(select() != QStringLiteral("<none>"));
        QCOMPARE(log.taken(), QStringList{said});
    }

    void pumpCopiesStatesAndNotifiesOnlyOnChange()
    {
        Rig rig;
        rig.system->setProbeAnswer(true);
        rig.coordinator->start();

        const auto first = playing(QStringLiteral("One"));
        auto second = first;
        second.status = PlaybackStatus::paused;
        rig.system->push(first);
        rig.system->push(first); // equal: reaches the coordinator without a notification
        settle();
        rig.system->push(second);
        // QTRY waits for the paused state; the settle after it lets any extra notification arrive
        // before the list is compared.
        QTRY_COMPARE(rig.coordinator->state(), second);
        settle();
        // Two entries for three pushes: the duplicate of first changed nothing visible.
        QCOMPARE(rig.published, (QList<NowPlayingState>{first, second}));
    }

    // The active system source ends its stream on its own: the coordinator forgets it and selects
    // again, publishing idle while it switches.
    void endedStreamSelectsAgain_data()
    {
        QTest::addColumn<bool>("stillUsable");
        QTest::addColumn<QString>("activeID");
        QTest::addColumn<QStringList>("systemCalls");
        QTest::addColumn<QStringList>("fallbackCalls");
        QTest::addColumn<bool>("recovering");

        // When the re-selection's probe fails, the system source is stopped, the fallback
        // activated and a retry scheduled.
        QTest::newRow("falls back") << false << fallbackID << QStringList{"probe", "stop"}
                                    << QStringList{"start", "cadence:background", "events"} << true;
        // When the probe passes, the same system source is stopped and activated again, and no
        // retry is scheduled.
        QTest::newRow("restarts the system source")
            << true << systemID << QStringList{"probe", "stop", "start", "cadence:background", "events"} << QStringList{}
            << false;
    }
    void endedStreamSelectsAgain()
    {
        QFETCH(bool, stillUsable);
        QFETCH(QString, activeID);
        QFETCH(QStringList, systemCalls);
        QFETCH(QStringList, fallbackCalls);
        QFETCH(bool, recovering);

        Rig rig;
        rig.system->setProbeAnswer(true);
        rig.coordinator->start();
        const auto before = playing(QStringLiteral("Before"));
        rig.system->push(before);
        QTRY_COMPARE(rig.coordinator->state(), before);

        const auto waiting = playing(QStringLiteral("Fallback's"));
        // Because this is pushed before the switch, the "falls back" row publishes three states
        // (before, idle, waiting) and the restart row only two.
        rig.fallback->push(waiting); // what the fallback shows once it streams
        QSignalSpy idChanges(rig.coordinator.get(), &NowPlayingCoordinator::activeSourceIDChanged);
        // Clearing drops the first probe and activation, so systemCalls lists only what followed
        // giveUp().
        rig.system->clearCalls();
        rig.system->setProbeAnswer(stillUsable);
        rig.system->giveUp();
        QTRY_COMPARE(rig.activeID(), activeID);
        settle();

        QCOMPARE(idChanges.count(), 2); // cleared, then set again
        QCOMPARE(rig.system->calls(), systemCalls);
        QCOMPARE(rig.fallback->calls(), fallbackCalls);
        QCOMPARE(rig.clock.sleepers(), recovering ? 1 : 0);
        const auto shown = stillUsable ? NowPlayingState::idle() : waiting;
        QCOMPARE(rig.coordinator->state(), shown);
        QCOMPARE(rig.published.count(), stillUsable ? 2 : 3);
        // Entry 0 is the state from before the switch; entry 1 is the idle published while
        // switching.
        QCOMPARE(rig.published.at(1), NowPlayingState::idle());

        // The new stream is the one pumped.
        const auto after = playing(QStringLiteral("After"));
        (stillUsable ? rig.system : rig.fallback)->push(after);
        QTRY_COMPARE(rig.coordinator->state(), after);
    }

    void recoveryRetriesTheSystemSource_data()
    {
        QTest::addColumn<QList<bool>>("answers"); // every probe of the system source, in order
        QTest::addColumn<int>("advanceSeconds");
        QTest::addColumn<QString>("activeID");
        QTest::addColumn<int>("probes");
        QTest::addColumn<QStringList>("fallbackCalls");
        QTest::addColumn<int>("systemStarts");
        QTest::addColumn<bool>("recovering");

        const QStringList activation{"start", "cadence:background", "events"};
        // The retry comes due at 45 s of clock time; at 44 s only the probe made at start has run.
        QTest::newRow("not before 45 s") << QList<bool>{false} << 44 << fallbackID << 1 << activation << 0 << true;
        // At 90 s two retries have run, three probes in all, and each failure leaves a new retry
        // pending.
        QTest::newRow("still unusable") << QList<bool>{false, false, false} << 90 << fallbackID << 3 << activation << 0
                                        << true;
        // The retry's probe passes and the selection probes again; the fallback is stopped and the
        // system source started once.
        QTest::newRow("usable again") << QList<bool>{false, true, true} << 45 << systemID << 3
                                      << (activation + QStringList{"stop"}) << 1 << false;
        // The first retry fails and the second succeeds at 90 s, so four probes but still one
        // start.
        QTest::newRow("usable on the second retry") << QList<bool>{false, false, true, true} << 90 << systemID << 4
                                                    << (activation + QStringList{"stop"}) << 1 << false;
        // The retry's probe succeeds, the selection's fails: the fallback restarts with a new retry.
        QTest::newRow("usable for the retry only") << QList<bool>{false, true, false} << 45 << fallbackID << 3
                                                   << (activation + QStringList{"stop"} + activation) << 0 << true;
    }
    void recoveryRetriesTheSystemSource()
    {
        QFETCH(QList<bool>, answers);
        QFETCH(int, advanceSeconds);
        QFETCH(QString, activeID);
        QFETCH(int, probes);
        QFETCH(QStringList, fallbackCalls);
        QFETCH(int, systemStarts);
        QFETCH(bool, recovering);

        Rig rig;
        // One queued answer per probe, used in order; the first answers the probe made by start().
        for (bool answer : answers)
            rig.system->queueProbeAnswers({answer});
        rig.coordinator->start();
        // No QTRY is needed: start() has already chosen the fallback once the first answer is
        // false.
        QCOMPARE(rig.activeID(), fallbackID);
        const auto fromFallback = playing(QStringLiteral("From fallback"));
        rig.fallback->push(fromFallback);
        QTRY_COMPARE(rig.coordinator->state(), fromFallback);

        // Advancing the manual clock is what wakes the pending retries; no real time passes.
        rig.clock.advance(std::chrono::seconds(advanceSeconds));
        settle();

        QCOMPARE(rig.activeID(), activeID);
        QCOMPARE(rig.system->count("probe"), probes);
        QCOMPARE(rig.fallback->calls(), fallbackCalls);
        QCOMPARE(rig.fallback->count("probe"), 0);
        QCOMPARE(rig.system->count("start"), systemStarts);
        QCOMPARE(rig.clock.sleepers(), recovering ? 1 : 0);
        if (activeID == systemID) {
            // Switching to the system source publishes idle last, before its stream has pushed
            // anything.
            QCOMPARE(rig.published.last(), NowPlayingState::idle());
            const auto fromSystem = playing(QStringLiteral("From system"));
            rig.system->push(fromSystem);
            QTRY_COMPARE(rig.coordinator->state(), fromSystem);
        }
    }

    void cadenceReachesEachNewlyActiveSource()
    {
        Rig rig;
        // The probe at start fails; at 45 s the retry's probe and the selection's probe both pass.
        rig.system->queueProbeAnswers({false, true, true});
        rig.coordinator->setCadence(NowPlayingCadence::foreground); // stored while nothing is active
        rig.coordinator->start();
        QCOMPARE(rig.fallback->calls(), (QStringList{"start", "cadence:foreground", "events"}));

        rig.coordinator->setCadence(NowPlayingCadence::foreground); // unchanged: not forwarded
        rig.coordinator->setCadence(NowPlayingCadence::suspended);
        QCOMPARE(rig.fallback->calls().last(), QStringLiteral("cadence:suspended"));
        // Still one foreground entry, so the repeated setCadence never reached the source.
        QCOMPARE(rig.fallback->count("cadence:foreground"), 1);

        rig.clock.advance(45s);
        QCOMPARE(rig.activeID(), systemID);
        // The system source is activated with suspended, the cadence current at switch time, not
        // the one in force at start.
        QCOMPARE(rig.system->calls(), (QStringList{"probe", "probe", "probe", "start", "cadence:suspended", "events"}));
        rig.coordinator->setCadence(NowPlayingCadence::background);
        QCOMPARE(rig.system->calls().last(), QStringLiteral("cadence:background"));
        // After the switch, cadence changes go only to the system source; the fallback's last call
        // stays its stop.
        QCOMPARE(rig.fallback->calls().last(), QStringLiteral("stop"));
    }

    void sendGoesToTheActiveSource()
    {
        Rig rig;
        rig.system->setProbeAnswer(true);
        rig.coordinator->send(TransportCommand::play()); // nothing active yet
        rig.coordinator->start();
        rig.system->clearCalls();

        rig.coordinator->send(TransportCommand::next());
        rig.coordinator->send(TransportCommand::seek(12.5));
        // NaN and infinite seek targets are dropped: only next, the seek to 12.5 and toggle reach
        // the source.
        rig.coordinator->send(TransportCommand::seek(std::numeric_limits<double>::quiet_NaN()));
        rig.coordinator->send(TransportCommand::seek(std::numeric_limits<double>::infinity()));
        rig.coordinator->send(TransportCommand::toggle());
        QCOMPARE(rig.system->calls(), (QStringList{"send:next", "send:seek:12.5", "send:toggle"}));
        // The play sent before start reached neither source.
        QCOMPARE(rig.fallback->count("send:play"), 0);

        rig.coordinator->stop();
        rig.coordinator->send(TransportCommand::pause());
        // After stop() a command reaches no source.
        QCOMPARE(rig.system->count("send:pause"), 0);
    }

    void seekUsesTheTrackDuration_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<bool>("hasTrack");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("sent"); // empty: nothing sent

        // The fraction is scaled by the duration and clamped to the range 0 to 1: 0.25 × 200 = 50,
        // 1.5 gives 200, −0.2 gives 0.
        QTest::newRow("inside") << true << 200.0 << 0.25 << QStringLiteral("send:seek:50");
        QTest::newRow("above 1 clamps") << true << 200.0 << 1.5 << QStringLiteral("send:seek:200");
        QTest::newRow("below 0 clamps") << true << 200.0 << -0.2 << QStringLiteral("send:seek:0");
        // A duration of zero, a negative or non-finite duration, a missing track or a non-finite
        // fraction all send nothing.
        QTest::newRow("zero duration") << true << 0.0 << 0.5 << QString();
        QTest::newRow("negative duration") << true << -5.0 << 0.5 << QString();
        QTest::newRow("no track") << false << 200.0 << 0.5 << QString();
        QTest::newRow("fraction not a number") << true << 200.0 << nan << QString();
        QTest::newRow("infinite fraction") << true << 200.0 << inf << QString();
        QTest::newRow("infinite duration") << true << inf << 0.5 << QString();
        QTest::newRow("duration not a number") << true << nan << 0.5 << QString();
    }
    void seekUsesTheTrackDuration()
    {
        QFETCH(bool, hasTrack);
        QFETCH(double, duration);
        QFETCH(double, fraction);
        QFETCH(QString, sent);

        Rig rig;
        rig.system->setProbeAnswer(true);
        rig.coordinator->start();
        auto state = playing(QStringLiteral("Track"), duration);
        if (!hasTrack)
            state.track.reset();
        rig.system->push(state);
        // Waiting for the single publication ensures the coordinator holds this track's duration
        // before seek() reads it; clearing calls then leaves only the seek.
        QTRY_VERIFY(rig.published.count() == 1);
        rig.system->clearCalls();

        rig.coordinator->seek(fraction);
        QCOMPARE(rig.system->calls(), sent.isEmpty() ? QStringList{} : QStringList{sent});
    }

    void stopCancelsEverything()
    {
        Rig rig;
        rig.coordinator->start(); // system unusable: the fallback runs with a retry pending
        const auto shown = playing(QStringLiteral("Shown"));
        rig.fallback->push(shown);
        QTRY_COMPARE(rig.coordinator->state(), shown);
        // The one sleeper is the retry scheduled because the system probe failed.
        QCOMPARE(rig.clock.sleepers(), 1);

        rig.coordinator->stop();
        QVERIFY(!rig.coordinator->isStarted());
        QVERIFY(!rig.coordinator->activeSourceID());
        QCOMPARE(rig.coordinator->state(), NowPlayingState::idle());
        // stop() also cancels the pending retry, so no sleeper remains.
        QCOMPARE(rig.clock.sleepers(), 0);
        QCOMPARE(rig.fallback->calls().last(), QStringLiteral("stop"));
        QVERIFY(!rig.fallback->isRunning());

        // The old stream's end and the old retry schedule trigger nothing.
        settle();
        // 90 s would have covered two retries; the system source still shows only its first probe.
        rig.clock.advance(90s);
        settle();
        QCOMPARE(rig.system->calls(), QStringList{"probe"});
        QCOMPARE(rig.fallback->count("start"), 1);
        QVERIFY(!rig.coordinator->activeSourceID());

        // A later start begins again.
        rig.system->setProbeAnswer(true);
        // A start after stop selects anew; the standing answer of true now picks the system
        // source.
        rig.coordinator->start();
        QCOMPARE(rig.activeID(), systemID);
        QVERIFY(rig.system->isRunning());
    }

    void destroyedWhileRunning()
    {
        // The test passes if teardown and later clock advances run without touching the freed
        // coordinator or its sources.
        auto rig = std::make_unique<Rig>();
        rig->coordinator->start();
        rig->fallback->push(playing(QStringLiteral("Playing")));
        settle();
        // From here rig->system and rig->fallback point at destroyed sources, so the test only
        // uses the clock.
        rig->coordinator.reset(); // takes the sources with it
        settle();
        QCOMPARE(rig->clock.sleepers(), 0);
        rig->clock.advance(90s);
        settle();
    }

    // Selections overlap when a source's stream ends while a retry's selection waits on a source.
    // They run one after the other: the system source is started and pumped once.
    void overlappingSelectionsRunOnePump()
    {
        Rig rig;
        // The queued false answers the probe at start; later probes get the standing answer of
        // true.
        rig.system->queueProbeAnswers({false});
        rig.system->setProbeAnswer(true);
        rig.coordinator->start();
        QCOMPARE(rig.activeID(), fallbackID);

        // Holding parks a source at that step until release, which lets the test line up two
        // selections: one waiting on the system probe, another on the fallback's stop.
        rig.system->hold(Step::probe);
        rig.fallback->hold(Step::stop);
        rig.clock.advance(45s); // the retry waits on its probe
        QCOMPARE(rig.system->waiting(Step::probe), 1);
        rig.fallback->giveUp(); // meanwhile the fallback's stream ends: a second selection
        settle();
        rig.system->release(Step::probe);
        settle();
        rig.fallback->release(Step::stop);
        settle();

        // Despite two selections the system source was started once, opened one event stream and
        // left no retry behind.
        QCOMPARE(rig.activeID(), systemID);
        QCOMPARE(rig.system->count("start"), 1);
        QCOMPARE(rig.system->count("events"), 1);
        QVERIFY(rig.system->hasOpenStream());
        QCOMPARE(rig.clock.sleepers(), 0);
        const int probes = rig.system->count("probe");
        const auto shown = playing(QStringLiteral("Shown"));
        rig.system->push(shown);
        QTRY_COMPARE(rig.coordinator->state(), shown);
        settle();
        // An unchanged probe count after settling shows no selection is still running.
        QCOMPARE(rig.system->count("probe"), probes); // no selection is left running
        QCOMPARE(rig.system->count("start"), 1);
    }

    // stop() while a selection waits on the candidate: once the wait ends, no source is left running
    // and nothing is pumped; a start() in between gets a clean selection of its own.
    void stopDuringSelection_data()
    {
        QTest::addColumn<int>("heldStep");
        QTest::addColumn<bool>("restart");

        // Every activation step is held in turn, once with stop alone and once with stop followed
        // by start.
        for (Step step : {Step::probe, Step::start, Step::setCadence, Step::events}) {
            const char *name = step == Step::probe        ? "probe"
                               : step == Step::start      ? "start"
                               : step == Step::setCadence ? "setCadence"
                                                          : "events";
            QTest::addRow("stop at %s", name) << int(step) << false;
            QTest::addRow("stop and start at %s", name) << int(step) << true;
        }
    }
    void stopDuringSelection()
    {
        QFETCH(int, heldStep);
        QFETCH(bool, restart);
        const auto step = Step(heldStep);

        Rig rig;
        rig.system->setProbeAnswer(true);
        rig.system->hold(step);
        rig.coordinator->start();
        // One waiter confirms the selection is parked at the held step before stop() is called.
        QCOMPARE(rig.system->waiting(step), 1);

        rig.coordinator->stop();
        if (restart)
            rig.coordinator->start();
        // Releasing after stop() lets the stale selection resume; it must leave nothing running
        // and pump nothing.
        rig.system->release(step);
        settle();

        // In both cases the fallback is never started and no retry is scheduled.
        QCOMPARE(rig.fallback->count("start"), 0);
        QCOMPARE(rig.clock.sleepers(), 0);
        if (!restart) {
            QVERIFY(!rig.system->isRunning());
            QVERIFY(!rig.system->hasOpenStream());
            QVERIFY(!rig.coordinator->activeSourceID());
            // A push after stop must not reach the coordinator's state or its published list.
            rig.system->push(playing(QStringLiteral("Late")));
            settle();
            QCOMPARE(rig.coordinator->state(), NowPlayingState::idle());
            QVERIFY(rig.published.isEmpty());
        } else {
            QCOMPARE(rig.activeID(), systemID);
            QVERIFY(rig.system->isRunning());
            QVERIFY(rig.system->hasOpenStream());
            const auto shown = playing(QStringLiteral("Shown"));
            rig.system->push(shown);
            QTRY_COMPARE(rig.coordinator->state(), shown);
            settle();
            // Exactly one publication shows only the new selection pumps the stream.
            QCOMPARE(rig.published, QList<NowPlayingState>{shown});
        }
    }
};

QTEST_GUILESS_MAIN(CoordinatorTest)
#include "tst_coordinator.moc"
