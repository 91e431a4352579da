// labels: unit
#include "FakePublisher.h"
#include "clipboard/ClipboardPane.h"
#include "clipboard/ClipboardService.h"
#include "fakes/FakePasteboard.h"
#include "drop/DropPane.h"
#include "fakes/ManualClock.h"
#include "focus/FocusPane.h"
#include "music/MusicPane.h"
#include "notes/NotesPane.h"
#include "platform/Defaults.h"
#include "usage/UsagePane.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tavrenhold;

namespace {
// An in-memory history over a clipboard no one copies to.
tavrenhold::ClipboardService &clipboardService()
{
    // Function-local statics: the fakes are built before the service that holds references to
    // them, so they are destroyed after it, and every test row that asks for a clipboard pane
    // shares this one history.
    static tavrenhold::test::FakePasteboard pasteboard;
    static tavrenhold::test::FakeFrontmostApplication frontmost;
    static tavrenhold::ClipboardService service(pasteboard, frontmost, QString(), tavrenhold::Clock::system());
    return service;
}
} // namespace
using namespace tavrenhold::test;
using namespace std::chrono_literals;

// Registering these types lets QTest data columns carry them through addColumn and QFETCH.
Q_DECLARE_METATYPE(tavrenhold::IdleSignal)
Q_DECLARE_METATYPE(tavrenhold::NowPlayingState)

namespace {

// Only the music pane takes the publisher; focus and drop take just the clock, and any name not
// matched here yields the usage pane.
std::unique_ptr<NotchPane> makePane(const QString &name, FakePublisher *publisher, Clock &clock)
{
    if (name == QLatin1String("music"))
        return std::make_unique<MusicPane>(publisher, clock);
    if (name == QLatin1String("focus")) {
        // A store of its own, so the timer starts from its defaults.
        static QTemporaryDir home;
        static platform::Defaults defaults(home.filePath(QStringLiteral("defaults.json")));
        return std::make_unique<FocusPane>(defaults, clock);
    }
    if (name == QLatin1String("drop")) {
        // Static for the same reason: the shelf path must stay valid for as long as any drop pane
        // made here.
        static QTemporaryDir cache;
        return std::make_unique<DropPane>(cache.filePath(QStringLiteral("DropShelf")), clock);
    }
    if (name == QLatin1String("notes"))
        return std::make_unique<NotesPane>();
    if (name == QLatin1String("clipboard"))
        return std::make_unique<ClipboardPane>(clipboardService());
    return std::make_unique<UsagePane>();
}

// Every track shares the same fixed strings; rows vary only the duration and the optional artwork.
NowPlayingTrack track(double duration, std::optional<NotchImage> artwork = std::nullopt)
{
    return NowPlayingTrack{QStringLiteral("t1"), QStringLiteral("Song"), QStringLiteral("Artist"), QString(), duration,
                           std::nullopt,         std::move(artwork)};
}

// capturedAt records when elapsed was read, so a playing state can run its position on from that
// moment.
NowPlayingState stateOf(std::optional<NowPlayingTrack> t, PlaybackStatus status, double elapsed, const QDateTime &at)
{
    NowPlayingState s;
    s.track = std::move(t);
    s.status = status;
    s.elapsed = elapsed;
    s.capturedAt = at;
    return s;
}

} // namespace

class PanesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Before anything of their own exists, each pane has its identity, its height and its offer to
    // the collapsed bar; only the AI Usage pane is never inactive.
    void contract_data()
    {
        // Each row gives a pane name, the content height it must report and the offer it must make
        // before it holds anything.
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("height");
        QTest::addColumn<IdleSignal>("idle");

        // Unlike the other rows, which expect IdleSignal::inactive, the usage offer carries a
        // gauge glyph even though it is not live.
        const IdleSignal usage{false,
                               24,
                               std::nullopt,
                               IdleItem(IdleGlyph{QStringLiteral("gauge.with.dots.needle.67percent")}),
                               std::nullopt,
                               std::nullopt,
                               0};
        QTest::newRow("usage") << "usage" << 120.0 << usage;
        QTest::newRow("music") << "music" << 156.0 << IdleSignal::inactive;
        QTest::newRow("clipboard") << "clipboard" << 200.0 << IdleSignal::inactive;
        QTest::newRow("notes") << "notes" << 170.0 << IdleSignal::inactive;
        QTest::newRow("drop") << "drop" << 160.0 << IdleSignal::inactive;
        QTest::newRow("focus") << "focus" << 132.0 << IdleSignal::inactive;
    }
    void contract()
    {
        QFETCH(QString, name);
        QFETCH(double, height);
        QFETCH(IdleSignal, idle);

        ManualClock clock;
        // The name doubles as the expected id, so a row whose name falls through to the usage pane
        // fails here.
        auto pane = makePane(name, new FakePublisher, clock);
        QCOMPARE(rawValue(pane->id()), name);
        QCOMPARE(pane->contentHeight(), height);
        QVERIFY(pane->idle() == idle);
        // The content URL must point at a QML file, since the shell loads the view from it.
        QVERIFY(pane->content().toString().endsWith(QStringLiteral(".qml")));
        // Activation round trips leave the offer as it was.
        pane->activate();
        pane->deactivate();
        QVERIFY(pane->idle() == idle);
        // The pane's title and symbol properties must agree with the free title() and symbol()
        // lookups for its id.
        QCOMPARE(pane->property("title").toString(), title(pane->id()));
        QCOMPARE(pane->property("symbol").toString(), symbol(pane->id()));
    }

    // The Music pane offers its items while the now-playing state is live, with the playback fraction
    // at the time the state was applied.
    void musicIdle_data()
    {
        QTest::addColumn<NowPlayingState>("state");
        QTest::addColumn<bool>("live");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("elapsed");

        // These expected numbers hold only if the ManualClock made in musicIdle reads the same
        // wall time as this one.
        const QDateTime at = ManualClock().wallNow().addSecs(-10); // captured ten seconds ago
        QTest::newRow("nothing playing") << NowPlayingState::idle() << false << 0.0 << 0.0;
        QTest::newRow("stopped track") << stateOf(track(200), PlaybackStatus::stopped, 50, at) << false << 0.0 << 0.0;
        // Paused does not run on: 50 of 200 gives 0.25 and elapsed stays 50, yet the state counts
        // as live.
        QTest::newRow("paused") << stateOf(track(200), PlaybackStatus::paused, 50, at) << true << 0.25 << 50.0;
        // Playing runs on by the ten seconds since capture: 50.5 + 10 = 60.5, and 60.5 / 200 =
        // 0.3025, while the row expects elapsed 60.
        QTest::newRow("playing") << stateOf(track(200), PlaybackStatus::playing, 50.5, at) << true << 0.3025 << 60.0;
        // 199 + 10 = 209 runs past the 200 s track, so progress stops at 1.0 and elapsed at 200.
        QTest::newRow("playing past the end") << stateOf(track(200), PlaybackStatus::playing, 199, at) << true << 1.0 << 200.0;
        // With a zero duration no fraction can be formed, so progress and elapsed both read 0
        // while the offer is still live.
        QTest::newRow("no duration") << stateOf(track(0), PlaybackStatus::playing, 50, at) << true << 0.0 << 0.0;
        QTest::newRow("elapsed not a number")
            << stateOf(track(200), PlaybackStatus::paused, std::nan(""), at) << true << 0.0 << 0.0;
    }
    void musicIdle()
    {
        QFETCH(NowPlayingState, state);
        QFETCH(bool, live);
        QFETCH(double, progress);
        QFETCH(double, elapsed);

        ManualClock clock;
        auto *publisher = new FakePublisher;
        MusicPane pane(publisher, clock);
        pane.startServices();
        publisher->publish(state);
        QCoreApplication::processEvents(); // the pane takes a state on the next turn

        const IdleSignal idle = pane.idle();
        // Rows that are not live must match the inactive offer exactly, so there is nothing
        // further to check.
        if (!live) {
            QVERIFY(idle == IdleSignal::inactive);
            return;
        }
        QVERIFY(idle.isLive);
        QCOMPARE(idle.priority, 100);
        QVERIFY(!idle.pinnedLeading);
        // The track carries no artwork, so the identity is an empty IdleArtwork and the rotating
        // item is the flat waveform.
        QVERIFY(idle.identity && *idle.identity == IdleItem(IdleArtwork{}));
        QVERIFY(idle.rotating && *idle.rotating == IdleItem(IdleWaveform{MusicPane::flatLevels()}));
        QVERIFY(idle.progress);
        QCOMPARE(*idle.progress, progress);
        QCOMPARE(pane.elapsed(), elapsed);
        QCOMPARE(idle.pulse, 0);
    }

    void musicFollowsTheState()
    {
        ManualClock clock;
        auto *publisher = new FakePublisher;
        MusicPane pane(publisher, clock);
        QSignalSpy idle(&pane, &NotchPane::idleChanged);

        // Nothing is followed before the services start.
        publisher->publish(stateOf(track(100), PlaybackStatus::playing, 0, clock.wallNow()));
        QCoreApplication::processEvents(); // the pane takes a state on the next turn
        QCOMPARE(idle.count(), 0);
        // The publisher receives no call at all until startServices.
        QVERIFY(publisher->calls.isEmpty());

        pane.startServices();
        QCOMPARE(publisher->calls.first(), QStringLiteral("start"));
        // Starting the services raises idleChanged exactly once.
        QCOMPARE(idle.count(), 1);

        // A track that carries its artwork shows it.
        const NotchImage art{QStringLiteral("t1"), QByteArray("png")};
        publisher->publish(stateOf(track(100, art), PlaybackStatus::playing, 0, clock.wallNow()));
        QCoreApplication::processEvents(); // the pane takes a state on the next turn
        QCOMPARE(idle.count(), 2);
        QVERIFY(*pane.idle().identity == IdleItem(IdleArtwork{art}));

        pane.stopServices();
        QCOMPARE(publisher->calls.last(), QStringLiteral("stop"));
        publisher->publish(NowPlayingState::idle());
        QCoreApplication::processEvents(); // the pane takes a state on the next turn
        // By the end three idleChanged signals have been counted, and the pane is inactive with
        // its artwork dropped.
        QCOMPARE(idle.count(), 3);
        QVERIFY(pane.idle() == IdleSignal::inactive);
        QVERIFY(!pane.artwork());
    }

    // Shown: foreground. Hidden: background while something is live, else suspended; a state that
    // changes while hidden sets it again.
    void musicCadence()
    {
        ManualClock clock;
        auto *publisher = new FakePublisher;
        MusicPane pane(publisher, clock);
        pane.startServices();
        // Clearing here leaves only the cadence calls that activation and state changes make.
        publisher->calls.clear();

        pane.activate();
        QVERIFY(pane.isActive());
        QCOMPARE(publisher->calls, QStringList{"cadence:foreground"});
        pane.deactivate();
        // Hidden with nothing live, the pane asks the publisher to suspend.
        QCOMPARE(publisher->calls.last(), QStringLiteral("cadence:suspended"));

        publisher->publish(stateOf(track(100), PlaybackStatus::paused, 3, clock.wallNow()));
        QCoreApplication::processEvents(); // the pane takes a state on the next turn
        // A paused track counts as live, so a hidden pane moves up to background.
        QCOMPARE(publisher->calls.last(), QStringLiteral("cadence:background"));
        pane.activate();
        publisher->calls.clear();
        publisher->publish(stateOf(track(100), PlaybackStatus::playing, 3, clock.wallNow()));
        QCoreApplication::processEvents(); // the pane takes a state on the next turn
        // While the pane is shown, a change of state sends no cadence call.
        QVERIFY(publisher->calls.isEmpty());
        pane.deactivate();
        // Hiding with a live state asks for background, and only once.
        QCOMPARE(publisher->calls, QStringList{"cadence:background"});
    }

    void dropPaneTargeting()
    {
        QTemporaryDir cache;
        ManualClock clock;
        DropPane pane(cache.filePath(QStringLiteral("DropShelf")), clock);
        QSignalSpy targeted(&pane, &DropPane::isTargetedChanged);
        int asked = 0;
        pane.setOnDragRequestsExpand([&asked] { ++asked; });
        pane.beginTargeting();
        // A second begin leaves the targeted flag as it was and raises no signal, yet it still
        // calls the expand callback, so asked reaches 2.
        pane.beginTargeting();
        QCOMPARE(targeted.count(), 1);
        QVERIFY(pane.isTargeted());
        QCOMPARE(asked, 2);
        pane.endTargeting();
        // Likewise, a second end raises no further change, leaving the two signals counted.
        pane.endTargeting();
        QCOMPARE(targeted.count(), 2);
        QVERIFY(!pane.isTargeted());
        QCOMPARE(pane.pulse(), 0);
    }
};

// Built without a GUI application, because none of these tests creates a window.
QTEST_GUILESS_MAIN(PanesTest)
#include "tst_panes.moc"
