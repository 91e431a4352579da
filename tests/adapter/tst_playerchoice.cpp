// labels: unit
// Which player is now playing, and how a player's position is carried through its events.
#include "PlayerState.h"

#include <QTest>

using namespace tavrenhold::adapter;

namespace {

// "<status> <playingSince> <lastActive> [untitled]", status one of playing, paused, stopped.
PlayerState player(const QString &spec)
{
    // Fields split on single spaces, and f.at(2) is read unchecked, so a spec needs the three
    // leading fields; any later field equal to "untitled" only drops the title.
    const QStringList f = spec.split(QLatin1Char(' '));
    PlayerState p;
    // Raises the first letter so a spec's lower-case status word, such as "paused", reaches
    // playbackStatusFrom as "Paused".
    p.status = playbackStatusFrom(f.at(0).left(1).toUpper() + f.at(0).mid(1));
    p.playingSince = f.at(1).toULongLong();
    p.lastActive = f.at(2).toULongLong();
    // With "untitled" the title stays empty, and chooseNowPlaying passes such a player over unless
    // allowMissingTitle is set.
    if (!f.contains(QStringLiteral("untitled")))
        p.track.title = QStringLiteral("Song");
    return p;
}

// A fixed UTC instant from which each reckoning row counts msLater and anchorMs, so no result
// depends on the wall clock.
const QDateTime t0 = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

} // namespace

class PlayerChoiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows list players in order and give the index expected back: any playing player beats any
    // paused one, among playing ones the higher playingSince wins (5 over 3, though the other was
    // active later at 9), and among paused ones the higher lastActive wins (7 over 4).
    void choose_data()
    {
        QTest::addColumn<QStringList>("players");
        QTest::addColumn<bool>("allowMissingTitle");
        QTest::addColumn<bool>("includeStopped");
        QTest::addColumn<int>("chosen"); // -1: none
        QTest::newRow("no players") << QStringList{} << false << false << -1;
        QTest::newRow("one paused") << QStringList{"paused 0 1"} << false << false << 0;
        QTest::newRow("the later start of two playing") << QStringList{"playing 5 6", "playing 3 9"} << false << false << 0;
        QTest::newRow("playing beats a more recently active paused one")
            << QStringList{"paused 2 9", "playing 1 3"} << false << false << 1;
        QTest::newRow("the most recently active of two paused")
            << QStringList{"paused 8 4", "paused 1 7"} << false << false << 1;
        // Stopped players count only when includeStopped is set, and even then a paused one wins,
        // here with lastActive 1 against 9.
        QTest::newRow("stopped only") << QStringList{"stopped 0 5"} << false << false << -1;
        QTest::newRow("stopped only, for a command") << QStringList{"stopped 0 5"} << false << true << 0;
        QTest::newRow("paused before stopped, for a command")
            << QStringList{"stopped 0 9", "paused 0 1"} << false << true << 1;
        // The untitled player is playing and started later, yet without allowMissingTitle the
        // paused titled one is chosen; with it, index 0.
        QTest::newRow("untitled playing one passed over")
            << QStringList{"playing 9 9 untitled", "paused 1 2"} << false << false << 1;
        QTest::newRow("untitled playing one allowed")
            << QStringList{"playing 9 9 untitled", "paused 1 2"} << true << false << 0;
        QTest::newRow("a tie goes to the first") << QStringList{"playing 0 0", "playing 0 0"} << false << false << 0;
    }
    void choose()
    {
        QFETCH(QStringList, players);
        QFETCH(bool, allowMissingTitle);
        QFETCH(bool, includeStopped);
        std::vector<PlayerState> states;
        for (const QString &spec : players)
            states.push_back(player(spec));
        const auto chosen = chooseNowPlaying(states, {allowMissingTitle, includeStopped});
        // An empty result becomes -1 so it can be compared against the column.
        QTEST(chosen ? int(*chosen) : -1, "chosen");
    }

    // A player playing from `startUs` at t0 (rate `rate`, length `lengthUs`) meets one event
    // `msLater` ms after t0.
    void reckoning_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<qlonglong>("startUs");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qlonglong>("lengthUs");
        QTest::addColumn<int>("msLater");
        QTest::addColumn<qlonglong>("valueUs"); // the position the event carries
        QTest::addColumn<bool>("changed");
        QTest::addColumn<qlonglong>("anchorUs"); // the anchor afterwards
        // An anchorMs of 0 means the anchor kept its starting moment t0.
        QTest::addColumn<int>("anchorMs");       // its moment, ms after t0

        // The anchor becomes startUs plus rate times the 3 s that passed: 1 s + 3 s = 4 s, 0 + 3 s
        // × 2 = 6 s, and 9 s + 3 s = 12 s stops at the 10 s length, all at the moment of the
        // pause.
        QTest::newRow("pause keeps the position reached")
            << "pause" << 1'000'000LL << 1.0 << 60'000'000LL << 3000 << 0LL << true << 4'000'000LL << 3000;
        QTest::newRow("pause at double speed")
            << "pause" << 0LL << 2.0 << 60'000'000LL << 3000 << 0LL << true << 6'000'000LL << 3000;
        QTest::newRow("pause past the end stops at the length")
            << "pause" << 9'000'000LL << 1.0 << 10'000'000LL << 3000 << 0LL << true << 10'000'000LL << 3000;
        // The 2 s passed under the old rate 1 are fixed as the anchor before applyRate(3.0) takes
        // effect.
        QTest::newRow("rate change fixes the position under the old rate")
            << "rate" << 0LL << 1.0 << 60'000'000LL << 2000 << 0LL << true << 2'000'000LL << 2000;
        // Reckoned at 3 s, a poll of 3.4 s differs by 0.4 s, which this row expects to lie within
        // kPositionToleranceUs, so the anchor stays 0 at t0; a poll of 30 s differs by 27 s and
        // replaces it.
        QTest::newRow("poll close to the reckoning changes nothing")
            << "poll" << 0LL << 1.0 << 60'000'000LL << 3000 << 3'400'000LL << false << 0LL << 0;
        QTest::newRow("poll far from the reckoning is a jump")
            << "poll" << 0LL << 1.0 << 60'000'000LL << 3000 << 30'000'000LL << true << 30'000'000LL << 3000;
        // Unlike a poll, a seek replaces the anchor even 0.1 s from the reckoning, and a negative
        // value is clamped to 0.
        QTest::newRow("seek is taken as it is")
            << "seek" << 0LL << 1.0 << 60'000'000LL << 3000 << 3'100'000LL << true << 3'100'000LL << 3000;
        QTest::newRow("negative seek reads as 0")
            << "seek" << 5'000'000LL << 1.0 << 60'000'000LL << 1000 << -7LL << true << 0LL << 1000;
        // Only a changed trackId restarts at 0; with the same id and an added artist the call
        // still reports a change, but the anchor stays 20 s at t0.
        QTest::newRow("new track starts at 0")
            << "newtrack" << 20'000'000LL << 1.0 << 60'000'000LL << 1000 << 0LL << true << 0LL << 1000;
        QTest::newRow("same track, more metadata: position kept")
            << "sametrack" << 20'000'000LL << 1.0 << 60'000'000LL << 1000 << 0LL << true << 20'000'000LL << 0;
        QTest::newRow("status repeated") << "play" << 20'000'000LL << 1.0 << 60'000'000LL << 1000 << 0LL << false
                                         << 20'000'000LL << 0;
    }
    void reckoning()
    {
        QFETCH(QString, event);
        QFETCH(qlonglong, startUs);
        QFETCH(double, rate);
        QFETCH(qlonglong, lengthUs);
        QFETCH(int, msLater);
        QFETCH(qlonglong, valueUs);

        // Every row starts from a titled, playing player with trackId "/0", so the newtrack row's
        // "/1" is a different track and the sametrack row's copy is the same one.
        PlayerState p;
        p.status = PlaybackStatus::Playing;
        p.rate = rate;
        p.track.title = QStringLiteral("Song");
        p.track.trackId = QStringLiteral("/0");
        p.track.lengthUs = lengthUs;
        p.position = PositionAnchor{startUs, t0};
        quint64 events = 10;
        const QDateTime at = t0.addMSecs(msLater);

        bool changed = false;
        if (event == QLatin1String("pause"))
            changed = p.applyStatus(PlaybackStatus::Paused, at, events);
        else if (event == QLatin1String("play"))
            changed = p.applyStatus(PlaybackStatus::Playing, at, events);
        else if (event == QLatin1String("rate"))
            changed = p.applyRate(3.0, at);
        else if (event == QLatin1String("poll"))
            changed = p.applyPolledPosition(valueUs, at, kPositionToleranceUs);
        else if (event == QLatin1String("seek"))
            changed = p.applySeek(valueUs, at);
        else if (event == QLatin1String("newtrack") || event == QLatin1String("sametrack")) {
            // A copy of the current track, so the new one differs only by the added artist and,
            // for newtrack, the id.
            TrackInfo next = p.track;
            next.artist = QStringLiteral("Artist");
            if (event == QLatin1String("newtrack"))
                next.trackId = QStringLiteral("/1");
            changed = p.applyTrack(next, at, events);
        }
        QTEST(changed, "changed");
        QVERIFY(p.position);
        QTEST(qlonglong(p.position->us), "anchorUs");
        QTEST(int(t0.msecsTo(p.position->at)), "anchorMs");
    }

    // Starting to play makes a player the latest to start; a pause only makes it the latest active.
    void eventsOrderPlayers()
    {
        // Two players sharing one event counter; they differ only in the order in which their
        // events arrive.
        std::vector<PlayerState> players(2);
        quint64 events = 0;
        for (PlayerState &p : players) {
            p.track.title = QStringLiteral("Song");
            // Both start playing at the same t0, so the second wins only because its start came
            // later in event order; equal rank alone would pick index 0.
            QVERIFY(p.applyStatus(PlaybackStatus::Playing, t0, events));
        }
        QCOMPARE(chooseNowPlaying(players, {}), std::optional<std::size_t>(1));
        QVERIFY(players[1].applyStatus(PlaybackStatus::Paused, t0, events));
        QCOMPARE(chooseNowPlaying(players, {}), std::optional<std::size_t>(0));
        // Both are paused now, and player 0 paused last, so it is the latest active.
        QVERIFY(players[0].applyStatus(PlaybackStatus::Paused, t0, events));
        QCOMPARE(chooseNowPlaying(players, {}), std::optional<std::size_t>(0));
        QVERIFY(players[1].applyStatus(PlaybackStatus::Playing, t0, events));
        QCOMPARE(chooseNowPlaying(players, {}), std::optional<std::size_t>(1));
    }
};

QTEST_GUILESS_MAIN(PlayerChoiceTest)
#include "tst_playerchoice.moc"
