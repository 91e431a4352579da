// What the Music pane's view shows and does, as the view model computes it: titles, subtitles and
// tooltips across states, times while scrubbing, symbols, the empty-state tiles, the transport
// calls, the favourite refresh, and the volume controls over a fake output.
#include "MusicRig.h"
#include "music/MusicControls.h"
#include "music/MusicPaneViewModel.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tavrenhold;
using namespace tavrenhold::test;

namespace {
// Joins artist and album in the subtitle: two spaces, a middle dot, two spaces.
const QString dot = QStringLiteral("  \u00B7  ");
// Its id matches the identity in the rig's `spotify`, so setting `launching` to it marks that
// tile; the third member stays default.
const MusicPlayerOption spotifyOption{QStringLiteral("com.spotify.client"), QStringLiteral("Spotify"), {}};
const MusicPlayerOption musicOption{QStringLiteral("com.apple.Music"), QStringLiteral("Music"), {}};

// Starts the pane's services before binding the model to the pane, the order every test in this
// file relies on.
struct ViewModelRig : MusicRig {
    MusicPaneViewModel model;
    ViewModelRig()
    {
        pane.startServices();
        model.setPane(&pane);
    }
};
} // namespace

class MusicViewModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the state, whether the publisher reports Apple Music, whether two players are
    // installed, and the expected title, subtitle and open-source tooltip; an empty tooltip means
    // the source cannot be opened.
    void texts_data()
    {
        QTest::addColumn<NowPlayingState>("state");
        QTest::addColumn<bool>("appleMusic");
        QTest::addColumn<bool>("players");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("help");
        // A fixed capture instant, because data rows are built before any rig and its clock exist.
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000);
        // Builds a track with id "t" and 200 s length, overriding its three texts; player and
        // status default to `spotify` and playing.
        auto withTrack = [&](QString title, QString artist, QString album, std::optional<PlayerIdentity> player = spotify,
                             PlaybackStatus status = PlaybackStatus::playing) {
            NowPlayingTrack t = makeTrack("t", 200);
            t.title = title;
            t.artist = artist;
            t.album = album;
            return makeState(t, status, 0, at, player);
        };
        // A live state carrying an automation issue, set against deniedIdle below, which carries
        // one with no track.
        NowPlayingState denied = withTrack("Song", "Artist", "Album", music);
        denied.issue = NowPlayingIssue::automationDenied(QStringLiteral("Music"));
        NowPlayingState deniedIdle = NowPlayingState::idle();
        deniedIdle.issue = NowPlayingIssue::automationDenied(QStringLiteral("Spotify"));

        // Both present: artist, dot, album; the next two rows show that either one alone appears
        // without the dot.
        QTest::newRow("artist and album") << withTrack("Song", "Artist", "Album") << false << false << "Song"
                                          << "Artist" + dot + "Album"
                                          << "Open Spotify";
        QTest::newRow("artist only") << withTrack("Song", "Artist", "") << false << false << "Song"
                                     << "Artist"
                                     << "Open Spotify";
        QTest::newRow("album only") << withTrack("Song", "", "Album") << false << false << "Song"
                                    << "Album"
                                    << "Open Spotify";
        // With neither artist nor album the subtitle falls back to the player's display name, and
        // with no player it is empty and the tooltip goes too.
        QTest::newRow("neither: player name") << withTrack("Song", "", "") << false << false << "Song"
                                              << "Spotify"
                                              << "Open Spotify";
        QTest::newRow("neither, no player") << withTrack("Song", "", "", std::nullopt) << false << false << "Song"
                                            << ""
                                            << "";
        // An empty title reads as nothing playing even though a track is present; the artist still
        // shows.
        QTest::newRow("empty title") << withTrack("", "Artist", "") << false << false << "Nothing playing"
                                     << "Artist"
                                     << "Open Spotify";
        // With the Apple Music flag set the tooltip wording changes from "Open <name>" to "Open in
        // <name>".
        QTest::newRow("music") << withTrack("Song", "A", "B", music) << true << false << "Song"
                               << "A" + dot + "B"
                               << "Open in Music";
        // Stopped is not live, so the tooltip disappears while title and subtitle stay.
        QTest::newRow("stopped: no tooltip")
            << withTrack("Song", "A", "", spotify, PlaybackStatus::stopped) << false << false << "Song"
            << "A"
            << "";
        // The issue's message replaces the subtitle and the tooltip is kept.
        QTest::newRow("denied while live") << denied << true << false << "Song"
                                           << "Allow Automation for Music in System Settings to control playback."
                                           << "Open in Music";
        // With no track the subtitle is the issue's message if there is one, otherwise the next
        // two rows' texts, chosen by whether players are installed.
        QTest::newRow("denied, nothing playing") << deniedIdle << false << true << "Nothing playing"
                                                 << "Allow Automation for Spotify in System Settings to control playback."
                                                 << "";
        QTest::newRow("nothing, players") << NowPlayingState::idle() << false << true << "Nothing playing"
                                          << "Play in any app, or start a player from here."
                                          << "";
        QTest::newRow("nothing, no players") << NowPlayingState::idle() << false << false << "Nothing playing"
                                             << "Play something in any app to control it here."
                                             << "";
    }
    void texts()
    {
        QFETCH(NowPlayingState, state);
        QFETCH(bool, appleMusic);
        QFETCH(bool, players);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, help);
        ViewModelRig rig;
        // Set before publishing, so every read the model makes after the state lands sees them.
        rig.publisher->appleMusic = appleMusic;
        if (players)
            rig.publisher->players = {spotifyOption, musicOption};
        rig.publish(state);
        QCOMPARE(rig.model.title(), title);
        QCOMPARE(rig.model.subtitle(), subtitle);
        QCOMPARE(rig.model.openSourceHelp(), help);
        QCOMPARE(rig.model.canOpenSource(), !help.isEmpty());
        // Called in every row; the next check shows it reaches the publisher only when a tooltip
        // is offered.
        rig.model.openSource();
        QCOMPARE(rig.publisher->calls.contains(QStringLiteral("open")), !help.isEmpty());
        // The heart needs both the Apple Music flag and a live state, so the denied-idle row shows
        // none.
        QCOMPARE(rig.model.showsHeart(), appleMusic && state.isLive());
        // The settings tile follows only whether an issue is present, track or not.
        QCOMPARE(rig.model.showsSettingsTile(), state.issue.has_value());
    }

    // The symbol names the action the button would take: pause while playing, play otherwise;
    // paused still counts as live.
    void playSymbol_data()
    {
        QTest::addColumn<PlaybackStatus>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("live");
        QTest::newRow("playing") << PlaybackStatus::playing << "pause.fill" << true;
        QTest::newRow("paused") << PlaybackStatus::paused << "play.fill" << true;
        QTest::newRow("stopped") << PlaybackStatus::stopped << "play.fill" << false;
    }
    void playSymbol()
    {
        QFETCH(PlaybackStatus, status);
        QFETCH(QString, symbol);
        QFETCH(bool, live);
        ViewModelRig rig;
        rig.publish(makeState(makeTrack("a", 200), status, 0, rig.clock.wallNow()));
        QCOMPARE(rig.model.playSymbol(), symbol);
        QCOMPARE(rig.model.live(), live);
    }

    void transportCalls()
    {
        ViewModelRig rig;
        rig.publish(makeState(makeTrack("a", 200), PlaybackStatus::playing, 0, rig.clock.wallNow()));
        // Drops the calls made while starting and publishing, so only the transport calls remain.
        rig.publisher->calls.clear();
        rig.model.previous();
        rig.model.togglePlayback();
        rig.model.next();
        rig.model.openSettings();
        // Recorded in call order; openSettings records "settings" rather than a send.
        QCOMPARE(rig.publisher->calls, (QStringList{"send:previous", "send:toggle", "send:next", "settings"}));
    }

    // Dragging to 25 % of a 200 s track shows 0:50 before anything is sent; releasing seeks once.
    void scrubbing()
    {
        ViewModelRig rig;
        rig.publish(makeState(makeTrack("a", 200), PlaybackStatus::paused, 10, rig.clock.wallNow()));
        rig.publisher->calls.clear();
        // 10 s shows as "0:10" and 200 s as "3:20", since 200 = 3 × 60 + 20.
        QCOMPARE(rig.model.elapsedText(), QStringLiteral("0:10"));
        QCOMPARE(rig.model.durationText(), QStringLiteral("3:20"));
        rig.model.scrub(0.1);
        rig.model.scrub(0.25);
        QVERIFY(rig.model.scrubbing());
        QCOMPARE(rig.model.shownFraction(), 0.25);
        // 0.25 × 200 s = 50 s, shown as "0:50".
        QCOMPARE(rig.model.elapsedText(), QStringLiteral("0:50"));
        QVERIFY(rig.publisher->calls.isEmpty());
        rig.model.commitScrub(0.25);
        QCOMPARE(rig.publisher->calls, QStringList{"seek:0.25"});
        QVERIFY(!rig.model.scrubbing());
        // After the commit the model no longer scrubs, yet the display holds at 0.25 because the
        // seek pinned the pane there.
        QCOMPARE(rig.model.shownFraction(), 0.25); // the pane's pin
        QCOMPARE(rig.model.elapsedText(), QStringLiteral("0:50"));
    }

    // A launch in flight reads "Starting …" at 0.6; the other tile is unchanged.
    void playerTiles()
    {
        ViewModelRig rig;
        rig.publisher->players = {spotifyOption, musicOption};
        // `launching` holds the id of the option in flight, matched against the installed players'
        // ids.
        rig.publisher->launching = spotifyOption.id;
        const QVariantList tiles = rig.model.playerTiles();
        // Tiles come in the order of `players`.
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles[0].toMap()[QStringLiteral("text")].toString(), QStringLiteral("Starting Spotify"));
        QCOMPARE(tiles[0].toMap()[QStringLiteral("opacity")].toDouble(), 0.6);
        QCOMPARE(tiles[1].toMap()[QStringLiteral("text")].toString(), QStringLiteral("Play in Music"));
        QCOMPARE(tiles[1].toMap()[QStringLiteral("opacity")].toDouble(), 1.0);
        rig.model.launch(musicOption.id);
        // An id that matches no installed option records no launch call.
        rig.model.launch(QStringLiteral("org.example.unknown"));
        QCOMPARE(rig.publisher->calls.filter(QStringLiteral("launch:")), QStringList{"launch:com.apple.Music"});
    }

    // The heart: set at once on a click; each new track reads the flag again, and a late answer for
    // an earlier track is dropped.
    void favoriteRefresh()
    {
        ViewModelRig rig;
        rig.publisher->appleMusic = true;
        rig.publish(makeState(makeTrack("a", 200), PlaybackStatus::playing, 0, rig.clock.wallNow(), music));
        // The question stays open until answer() is called, so the flag waits too.
        QCOMPARE(rig.publisher->questions.size(), size_t(1));
        rig.publisher->answer(true);
        QVERIFY(rig.model.favorited());
        QCOMPARE(rig.model.heartSymbol(), QStringLiteral("heart.fill"));
        QCOMPARE(rig.model.heartHelp(), QStringLiteral("In Favorites"));

        rig.publish(makeState(makeTrack("b", 200), PlaybackStatus::playing, 0, rig.clock.wallNow(), music));
        // A new track clears the flag at once, before its own answer arrives.
        QVERIFY(!rig.model.favorited());
        rig.publish(makeState(makeTrack("c", 200), PlaybackStatus::playing, 0, rig.clock.wallNow(), music));
        // Questions for b and c are both open; answer() resolves the oldest, b's, first.
        QCOMPARE(rig.publisher->questions.size(), size_t(2));
        rig.publisher->answer(true); // for b: too late
        QVERIFY(!rig.model.favorited());
        rig.publisher->answer(false);
        QVERIFY(!rig.model.favorited());
        QCOMPARE(rig.model.heartHelp(), QStringLiteral("Add to Favorites"));

        // favoriteCurrent() returns the Apple Music flag, here true, and the heart fills without
        // waiting for a new question.
        rig.model.favorite();
        QVERIFY(rig.model.favorited());
        QVERIFY(rig.publisher->calls.contains(QStringLiteral("favorite")));
    }

    // Each row gives the device's volume and mute, then the expected symbol, mute tooltip and
    // slider value.
    void volume_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("help");
        QTest::addColumn<double>("slider");
        QTest::newRow("loud") << 0.7 << false << "speaker.wave.2.fill"
                              << "Mute" << 0.7;
        // At 0.005 the symbol is already the slashed one though unmuted, while the tooltip still
        // offers to mute.
        QTest::newRow("nearly silent") << 0.005 << false << "speaker.slash.fill"
                                       << "Mute" << 0.005;
        // Muted, the slider shows 0 though the device keeps 0.7.
        QTest::newRow("muted") << 0.7 << true << "speaker.slash.fill"
                               << "Unmute" << 0.0;
    }
    void volume()
    {
        QFETCH(double, volume);
        QFETCH(bool, muted);
        QFETCH(QString, symbol);
        QFETCH(QString, help);
        QFETCH(double, slider);
        MusicRig rig;
        // Set before binding, so setPane reads these values.
        rig.audio.set(volume, muted);
        VolumeController controller;
        controller.setPane(&rig.pane);
        QCOMPARE(controller.symbol(), symbol);
        QCOMPARE(controller.muteHelp(), help);
        QCOMPARE(controller.sliderValue(), slider);
    }

    // Muted, a click on the slider at 30 % unmutes the output first, then sets its volume.
    void volumeWrites()
    {
        MusicRig rig;
        rig.audio.set(0.7, true);
        VolumeController controller;
        controller.setPane(&rig.pane);
        controller.setSliderValue(0.3);
        // The fake records calls in order: the unmute comes before the volume write.
        QCOMPARE(rig.audio.calls, (QStringList{"mute:0", "volume:0.3"}));
        QCOMPARE(controller.sliderValue(), 0.3);
        QCOMPARE(rig.audio.volume(), 0.3);
        QVERIFY(!rig.audio.isMuted());

        // Unmuting reads the device's own volume back, which changed meanwhile.
        controller.toggleMute();
        QVERIFY(rig.audio.isMuted());
        // Changes the device behind the controller's back: muted, volume 0.55.
        rig.audio.set(0.55, true);
        QCOMPARE(controller.sliderValue(), 0.0); // not listening while shown
        controller.toggleMute();
        QCOMPARE(controller.sliderValue(), 0.55);

        // A device that refuses writes leaves the value the user set on screen.
        rig.audio.refuses = true;
        // The write is refused, yet the slider keeps the value the user set.
        controller.setSliderValue(0.9);
        QCOMPARE(controller.sliderValue(), 0.9);
        QCOMPARE(rig.audio.volume(), 0.55);
        // reload() reads the device again, bringing back 0.55.
        controller.reload();
        QCOMPARE(controller.sliderValue(), 0.55);
    }

    // The neutral output of the product until a sound server is wired: 0, not muted, writes dropped.
    void neutralOutput()
    {
        ManualClock clock;
        FakeSystemAppearance appearance;
        // No audio output is passed here, unlike the rig, so the pane uses its default output.
        MusicPane pane(new MusicPublisher, clock, &appearance);
        VolumeController controller;
        controller.setPane(&pane);
        controller.setSliderValue(0.8);
        controller.reload();
        // The 0.8 written before reload() was dropped: volume reads 0 again.
        QCOMPARE(controller.volume(), 0.0);
        QVERIFY(!controller.muted());
    }

    // barFraction is x over width clamped to 0…1: 100 in 200 gives 0.5, −30 gives 0 and 260 gives
    // 1.
    void barNumbers_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("fraction");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("centre of 200") << 100.0 << 200.0 << 0.5;
        // A width of 0, nan or infinity, or an x of nan or infinity, gives 0; an infinite x gives
        // 0, not 1.
        QTest::newRow("width 0") << 50.0 << 0.0 << 0.0;
        QTest::newRow("left of the bar") << -30.0 << 200.0 << 0.0;
        QTest::newRow("right of the bar") << 260.0 << 200.0 << 1.0;
        QTest::newRow("width nan") << 50.0 << std::nan("") << 0.0;
        QTest::newRow("width inf") << 50.0 << inf << 0.0;
        QTest::newRow("x nan") << std::nan("") << 200.0 << 0.0;
        QTest::newRow("x inf") << inf << 200.0 << 0.0;
    }
    void barNumbers()
    {
        QFETCH(double, x);
        QFETCH(double, width);
        QFETCH(double, fraction);
        QCOMPARE(musiccontrols::barFraction(x, width), fraction);
    }

    // Value 1 on 200 points gives 187, 13 short of the width; values above 1 stop there, and a
    // width of 10 or a nan value gives 0.
    void knob_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("offset");
        QTest::newRow("start") << 0.0 << 200.0 << 0.0;
        QTest::newRow("end") << 1.0 << 200.0 << 187.0;
        QTest::newRow("beyond the end") << 1.3 << 200.0 << 187.0;
        QTest::newRow("narrower than the knob") << 0.5 << 10.0 << 0.0;
        QTest::newRow("value nan") << std::nan("") << 200.0 << 0.0;
    }
    void knob()
    {
        QFETCH(double, value);
        QFETCH(double, width);
        QFETCH(double, offset);
        QCOMPARE(musiccontrols::knobOffset(value, width), offset);
    }

    // Scrolling needs hover, motion allowed and text wider than its container by more than 1
    // point: 201 in 200 does not scroll.
    void marqueeNumbers_data()
    {
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<double>("textWidth");
        QTest::addColumn<double>("containerWidth");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("canScroll");
        QTest::addColumn<bool>("tooltip");
        QTest::newRow("fits") << true << 150.0 << 200.0 << false << false << false;
        QTest::newRow("1 point over") << true << 201.0 << 200.0 << false << false << false;
        QTest::newRow("over, hovered") << true << 300.0 << 200.0 << false << true << true;
        // The tooltip depends only on the widths, so it shows without hover and with Reduce Motion
        // on.
        QTest::newRow("over, not hovered") << false << 300.0 << 200.0 << false << false << true;
        QTest::newRow("over, reduced motion") << true << 300.0 << 200.0 << true << false << true;
    }
    void marqueeNumbers()
    {
        QFETCH(bool, hovering);
        QFETCH(double, textWidth);
        QFETCH(double, containerWidth);
        QFETCH(bool, reduceMotion);
        QFETCH(bool, canScroll);
        QFETCH(bool, tooltip);
        QCOMPARE(musiccontrols::canScroll(hovering, textWidth, containerWidth, reduceMotion), canScroll);
        QCOMPARE(musiccontrols::marqueeTooltip(QStringLiteral("T"), textWidth, containerWidth).isEmpty(), !tooltip);
        // Exactly one copy shows at rest.
        QCOMPARE(musiccontrols::restingOpacity(0, canScroll) + musiccontrols::scrollingOpacity(0, canScroll), 1.0);
    }

    // 300 points in 200 sweep 116 points each way in 116 / 26 s.
    void sweep()
    {
        // Fitting text of 100 in 200 still gives 16, so the 16 is added to any overflow: 300 − 200
        // + 16 = 116.
        const double distance = musiccontrols::sweepDistance(300, 200);
        QCOMPARE(distance, 116.0);
        // 116 / 26 s = 4.4615 s, rounded to 4462 ms.
        QCOMPARE(musiccontrols::sweepDuration(distance), 4462);
        QCOMPARE(musiccontrols::sweepDistance(100, 200), 16.0);
    }
};

QTEST_MAIN(MusicViewModelTest)
#include "tst_musicviewmodel.moc"
