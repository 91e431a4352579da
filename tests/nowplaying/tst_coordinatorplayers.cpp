// labels: unit
// The coordinator's player operations: the installed players, revealing and favouriting the current
// track, asking whether it is a favourite, and launching a player.
#include "fakes/FakeNowPlayingSource.h"
#include "fakes/FakePlayerWorkspace.h"
#include "fakes/FakeScriptHost.h"
#include "fakes/ManualClock.h"
#include "nowplaying/AppleEventRunner.h"
#include "nowplaying/NowPlayingCoordinator.h"
#include "nowplaying/PlayerLauncher.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace tavrenhold;
using namespace std::chrono_literals;
using test::FakeNowPlayingSource;

namespace {

const QString spotifyID = QStringLiteral("com.spotify.client");
const QString musicID = QStringLiteral("com.apple.Music");
const QUrl spotifyEntry = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/spotify.desktop"));
const QUrl musicEntry = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/mpv.desktop"));

// Drains the event loop a fixed 40 times so that queued signals and coroutine resumptions run. It
// does not wait on any condition, so work that waits on the ManualClock stays pending until the
// clock is advanced.
void settle()
{
    for (int i = 0; i < 40; ++i)
        QCoreApplication::processEvents();
}

// Wires a coordinator to fakes that share one ManualClock, so scripted delays and the
// coordinator's own timing move only on clock.advance. Members are built in declaration order: the
// clock first, then the host that reads it, then the runner over the host.
struct Rig {
    test::ManualClock clock;
    test::FakeScriptHost host{&clock};
    AppleEventRunner runner{host};
    test::FakePlayerWorkspace workspace;
    // Kept as a raw pointer after being handed to the coordinator, so that tests can push states
    // into this source later.
    FakeNowPlayingSource *system = new FakeNowPlayingSource(QStringLiteral("system"));
    std::unique_ptr<NowPlayingCoordinator> coordinator;

    Rig()
    {
        // The second source is built inline and never touched again; every state in these tests
        // comes through system.
        coordinator =
            std::make_unique<NowPlayingCoordinator>(system, new FakeNowPlayingSource(QStringLiteral("applescript")), clock);
        // Player services are wired before any start(), so the first run already has the runner
        // and the workspace.
        coordinator->usePlayerServices(runner, workspace);
        system->setProbeAnswer(true);
    }
    ~Rig()
    {
        // The coordinator goes first and the loop is drained while the runner, host and workspace
        // still exist, so anything queued during its teardown runs against live objects.
        coordinator.reset();
        settle();
    }
    // Starts the coordinator and publishes a paused track of the given player (none: nothing plays).
    void startWith(const std::optional<PlayerIdentity> &player)
    {
        coordinator->start();
        settle();
        // With no player the pushed state stays default-constructed, and the coordinator must then
        // report exactly that state.
        NowPlayingState state;
        if (player) {
            state.track = NowPlayingTrack{QStringLiteral("t1"), QStringLiteral("Title"), {}, {}, 200};
            state.status = PlaybackStatus::paused;
            state.player = player;
        }
        system->push(state);
        settle();
        QCOMPARE(coordinator->state(), state);
    }
};

// Maps a row's player column to an identity whose id and name are both that string; the empty
// string means no player.
std::optional<PlayerIdentity> identity(const QString &id)
{
    if (id.isEmpty())
        return std::nullopt;
    return PlayerIdentity{id, id};
}

} // namespace

class CoordinatorPlayersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins fragments of the three scripts' exact text, tabs and newlines included. The fake host's
    // answers and executed lists are keyed by that text.
    void scriptsAsSent()
    {
        QVERIFY(NowPlayingCoordinator::revealScript().startsWith(QStringLiteral(
            "with timeout of 5 seconds\ntell application id \"com.apple.Music\"\ntry\n\treveal current track\n")));
        QVERIFY(NowPlayingCoordinator::favoriteScript().contains(
            QStringLiteral("\n\t\ttry\n\t\t\tduplicate current track to playlist \"Favorites\"\n\tend try\n")));
        QVERIFY(NowPlayingCoordinator::favoriteCheckScript().endsWith(
            QStringLiteral("\nreturn \"false\"\nend tell\nend timeout")));
    }

    // Loaded at start, once per run.
    void installedPlayersComeFromTheCatalogue()
    {
        // Spotify is installed before the first start and Music only after it. A second start
        // without a stop must not reload, so the list still holds only Spotify and the changed
        // signal fires once.
        Rig rig;
        rig.workspace.install(spotifyID, spotifyEntry);
        QSignalSpy changes(rig.coordinator.get(), &NowPlayingCoordinator::installedPlayersChanged);
        rig.coordinator->start();
        rig.workspace.install(musicID, musicEntry);
        rig.coordinator->start();
        settle();
        QCOMPARE(rig.coordinator->installedPlayers(),
                 QList<MusicPlayerOption>{(MusicPlayerOption{spotifyID, QStringLiteral("Spotify"), spotifyEntry})});
        QCOMPARE(changes.count(), 1);

        // stop() then start() begins a new run, which reloads and now finds both players, with
        // Music second.
        rig.coordinator->stop();
        rig.coordinator->start();
        QCOMPARE(rig.coordinator->installedPlayers().size(), 2);
        QCOMPARE(rig.coordinator->installedPlayers().at(1).name, QStringLiteral("Music"));
    }

    // Music is scripted; any other player is brought to the front through the workspace.
    void trackOperationsByPlayer_data()
    {
        QTest::addColumn<QString>("player"); // "" for no player
        QTest::addColumn<bool>("isAppleMusic");
        QTest::addColumn<QStringList>("scripts"); // after openCurrent() and favoriteCurrent()
        QTest::addColumn<QStringList>("opened");
        // Only Music runs scripts, reveal first and then favourite; nothing is opened through the
        // workspace.
        QTest::newRow("Music") << musicID << true
                               << QStringList{NowPlayingCoordinator::revealScript(), NowPlayingCoordinator::favoriteScript()}
                               << QStringList{};
        // The fake workspace records an activation as "<id> <url> activate".
        QTest::newRow("Spotify") << spotifyID << false << QStringList{}
                                 << QStringList{spotifyID + " " + spotifyEntry.toString() + " activate"};
        // "mpv" is installed under its own id in the rig, so the workspace locates it even though
        // the catalogue has no kind for it.
        QTest::newRow("a player the system names")
            << "mpv" << false << QStringList{} << QStringList{"mpv " + musicEntry.toString() + " activate"};
        // "vlc" is not installed, so nothing opens. As with no player at all, favoriteCurrent()
        // returns false and no script runs.
        QTest::newRow("a player that cannot be located") << "vlc" << false << QStringList{} << QStringList{};
        QTest::newRow("no player") << "" << false << QStringList{} << QStringList{};
    }
    void trackOperationsByPlayer()
    {
        QFETCH(QString, player);
        QFETCH(bool, isAppleMusic);
        QFETCH(QStringList, scripts);
        QFETCH(QStringList, opened);
        Rig rig;
        rig.workspace.install(spotifyID, spotifyEntry);
        rig.workspace.install(QStringLiteral("mpv"), musicEntry);
        rig.startWith(identity(player));
        QCOMPARE(rig.coordinator->isAppleMusic(), isAppleMusic);

        rig.coordinator->openCurrent();
        settle();
        // The count is taken after openCurrent(), so that the comparison below measures only the
        // favourite run.
        const int compiled = rig.runner.compiledCount();
        // favoriteCurrent() answers at once whether a favourite script was started, which is only
        // the case for Music.
        QCOMPARE(rig.coordinator->favoriteCurrent(), isAppleMusic);
        settle();
        QCOMPARE(rig.host.executed(), scripts);
        QCOMPARE(rig.workspace.opened(), opened);
        QCOMPARE(rig.runner.compiledCount(), compiled); // the favourite script is not kept
    }

    void favouriteCheck_data()
    {
        QTest::addColumn<QString>("player");
        QTest::addColumn<int>("error"); // 0: the script answers `reply`
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<int>("scripts");
        // The reply is read without regard to case: "True", "YES" and "1" count as a favourite.
        // "false", an empty reply and a failed run all give false.
        QTest::newRow("True") << musicID << 0 << "True" << true << 1;
        QTest::newRow("YES") << musicID << 0 << "YES" << true << 1;
        QTest::newRow("1") << musicID << 0 << "1" << true << 1;
        QTest::newRow("false") << musicID << 0 << "false" << false << 1;
        QTest::newRow("empty") << musicID << 0 << "" << false << 1;
        QTest::newRow("a failed run") << musicID << int(platform::ScriptHost::timedOutError) << "" << false << 1;
        // For any player other than Music the check is never run, so its count is 0 even though an
        // answer is prepared.
        QTest::newRow("Spotify is never asked") << spotifyID << 0 << "true" << false << 0;
    }
    void favouriteCheck()
    {
        QFETCH(QString, player);
        QFETCH(int, error);
        QFETCH(QString, reply);
        QFETCH(bool, favourite);
        QFETCH(int, scripts);
        Rig rig;
        // Answers are set before startWith(), so they are already in place when the coordinator
        // runs the check.
        const QString check = NowPlayingCoordinator::favoriteCheckScript();
        if (error)
            rig.host.answerError(check, error);
        else
            rig.host.answerText(check, reply);
        rig.startWith(identity(player));
        // QCoro::waitFor spins the event loop until the task ends, so the check's script can
        // finish meanwhile.
        QCOMPARE(QCoro::waitFor(rig.coordinator->isCurrentFavorited()), favourite);
        // count() counts exact matches of the check's text among the executed scripts.
        QCOMPARE(rig.host.executed().count(check), scripts);
    }

    // launchingPlayer shows the player from the launch until the launcher returns; meanwhile other
    // launches are refused, as are options that are neither player.
    void launchShowsThePlayerWhileItRuns()
    {
        Rig rig;
        rig.workspace.install(spotifyID, spotifyEntry);
        rig.workspace.install(musicID, musicEntry);
        // The launcher's state script for Spotify is answered "playing"; this reply is what ends
        // the launch below.
        const QString state = MusicLauncher::stateScript(PlayerKind::spotify);
        rig.host.answerText(state, QStringLiteral("playing"));
        QSignalSpy changes(rig.coordinator.get(), &NowPlayingCoordinator::launchingPlayerChanged);

        // VLC is neither Spotify nor Music, so the launch is refused at once and emits no change.
        rig.coordinator->launch({QStringLiteral("org.videolan.vlc"), QStringLiteral("VLC"), QUrl()});
        QCOMPARE(rig.coordinator->launchingPlayer(), std::optional<QString>());

        rig.coordinator->launch({spotifyID, QStringLiteral("Spotify"), spotifyEntry});
        // Sent while Spotify is still launching, so it is refused; only Spotify's entry is opened
        // below.
        rig.coordinator->launch({musicID, QStringLiteral("Music"), musicEntry});
        settle();
        QCOMPARE(rig.coordinator->launchingPlayer(), spotifyID);
        // A launch opens the player with "background" rather than the "activate" that
        // openCurrent() uses.
        QCOMPARE(rig.workspace.opened(), QStringList{spotifyID + " " + spotifyEntry.toString() + " background"});

        // Advancing the shared clock lets the launcher reach its state script. That runs exactly
        // once, because the reply is already "playing".
        rig.clock.advance(200ms);
        settle();
        QCOMPARE(rig.host.executed(), QStringList{state});
        QCOMPARE(rig.coordinator->launchingPlayer(), std::optional<QString>());
        // Two changes: set to Spotify and cleared again. The refused launches emitted none.
        QCOMPARE(changes.count(), 2);

        // Free again.
        rig.coordinator->launch({musicID, QStringLiteral("Music"), musicEntry});
        // launchingPlayer is set synchronously by launch(), before any event is processed.
        QCOMPARE(rig.coordinator->launchingPlayer(), musicID);
    }

    void launchOfAPlayerThatCannotBeLocatedEndsAtOnce()
    {
        Rig rig;
        // Nothing is installed, so the workspace cannot locate Spotify. The launch ends without
        // running the state script.
        rig.coordinator->launch({spotifyID, QStringLiteral("Spotify"), spotifyEntry});
        settle();
        QCOMPARE(rig.coordinator->launchingPlayer(), std::optional<QString>());
        QVERIFY(rig.host.executed().isEmpty());
    }
};

QTEST_GUILESS_MAIN(CoordinatorPlayersTest)
#include "tst_coordinatorplayers.moc"
