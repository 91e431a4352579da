// labels: unit
// Player notifications read into broadcast records, MPRIS properties turned into such notifications,
// and the bridge's subscription and filtering.
#include "nowplaying/PlayerBroadcast.h"

#include <QDBusObjectPath>
#include <QTest>

#include <limits>

// readsANotification builds expected records with the broadcast helper and compares them field by
// field against PlayerBroadcast::from. mprisPropertiesBecomeNotifications feeds the output of
// MprisNotificationCenter::userInfo back into from, so the two conversions are checked against
// each other. The bridge test emits the centre's signals directly and counts what reaches the two
// callbacks before, during and after subscription. These metatype declarations let PlayerKind and
// the optional types travel through QTest data columns.
Q_DECLARE_METATYPE(tavrenhold::PlayerKind)
Q_DECLARE_METATYPE(std::optional<tavrenhold::PlayerBroadcast>)
Q_DECLARE_METATYPE(std::optional<QVariantMap>)

using namespace tavrenhold;

namespace {

// Leaves every optional field empty, so an expected row sets only the fields its notification
// supplies.
PlayerBroadcast broadcast(PlayerKind kind, PlaybackStatus status)
{
    PlayerBroadcast b;
    b.kind = kind;
    b.status = status;
    return b;
}

} // namespace

class BroadcastTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsANotification_data()
    {
        QTest::addColumn<PlayerKind>("kind");
        QTest::addColumn<std::optional<QVariantMap>>("info");
        QTest::addColumn<std::optional<PlayerBroadcast>>("expected");

        PlayerBroadcast spotify = broadcast(PlayerKind::spotify, PlaybackStatus::playing);
        spotify.title = QStringLiteral("Song");
        spotify.artist = QStringLiteral("Artist");
        spotify.album = QStringLiteral("Album");
        spotify.trackID = QStringLiteral("spotify:track:1");
        // Duration arrives in milliseconds and is read as seconds, so 215000 becomes 215; Playback
        // Position is already in seconds and is kept as 12.5.
        spotify.duration = 215;
        spotify.position = 12.5;
        QTest::newRow("Spotify playing") << PlayerKind::spotify
                                         << std::optional<QVariantMap>({{"Player State", "Playing"},
                                                                        {"Name", "Song"},
                                                                        {"Artist", "Artist"},
                                                                        {"Album", "Album"},
                                                                        {"Track ID", "spotify:track:1"},
                                                                        {"Duration", 215000},
                                                                        {"Playback Position", 12.5}})
                                         << std::optional(spotify);

        PlayerBroadcast music = broadcast(PlayerKind::appleMusic, PlaybackStatus::paused);
        music.duration = 180;
        // With no Duration key, Total Time supplies the duration, also in milliseconds: 180000
        // gives 180.
        QTest::newRow("Music's total time")
            << PlayerKind::appleMusic << std::optional<QVariantMap>({{"Player State", "Paused"}, {"Total Time", 180000}})
            << std::optional(music);

        // A Duration of 0 still counts as present, so Total Time is never read, yet the record
        // gets no duration at all. The state is matched without regard to case: lower-case paused
        // reads as paused.
        QTest::newRow("a Duration of 0 hides the total time")
            << PlayerKind::appleMusic
            << std::optional<QVariantMap>({{"Player State", "paused"}, {"Duration", 0}, {"Total Time", 180000}})
            << std::optional(broadcast(PlayerKind::appleMusic, PlaybackStatus::paused));

        QTest::newRow("stopped") << PlayerKind::spotify << std::optional<QVariantMap>({{"Player State", "Stopped"}})
                                 << std::optional(broadcast(PlayerKind::spotify, PlaybackStatus::stopped));
        // A missing state, or a state that is not text, falls back to stopped instead of rejecting
        // the notification.
        QTest::newRow("no state") << PlayerKind::spotify << std::optional<QVariantMap>(QVariantMap{})
                                  << std::optional(broadcast(PlayerKind::spotify, PlaybackStatus::stopped));
        QTest::newRow("a state that is no text") << PlayerKind::spotify << std::optional<QVariantMap>({{"Player State", 1}})
                                                 << std::optional(broadcast(PlayerKind::spotify, PlaybackStatus::stopped));

        PlayerBroadcast persistent = broadcast(PlayerKind::appleMusic, PlaybackStatus::playing);
        persistent.trackID = QStringLiteral("1234567890123");
        // A 64-bit PersistentID becomes its decimal digits as trackID, and the capitalised PLAYING
        // still reads as playing.
        QTest::newRow("a numeric PersistentID")
            << PlayerKind::appleMusic
            << std::optional<QVariantMap>({{"Player State", "PLAYING"}, {"PersistentID", qlonglong(1234567890123)}})
            << std::optional(persistent);

        PlayerBroadcast typed = broadcast(PlayerKind::spotify, PlaybackStatus::paused);
        // Each mistyped field is dropped on its own while the rest of the record survives; numeric
        // text such as "215000" is not parsed.
        QTest::newRow("values of the wrong type are left out") << PlayerKind::spotify
                                                               << std::optional<QVariantMap>({{"Player State", "Paused"},
                                                                                              {"Name", 7},
                                                                                              {"Artist", QStringList{"A"}},
                                                                                              {"Duration", "215000"},
                                                                                              {"Playback Position", "3"}})
                                                               << std::optional(typed);

        // Infinity and NaN are dropped like mistyped values, giving the same record as the
        // previous row.
        QTest::newRow("numbers that are not finite")
            << PlayerKind::spotify
            << std::optional<QVariantMap>({{"Player State", "Paused"},
                                           {"Duration", std::numeric_limits<double>::infinity()},
                                           {"Playback Position", std::numeric_limits<double>::quiet_NaN()}})
            << std::optional(typed);

        // Only an absent dictionary makes from return nullopt; an empty one still yields a stopped
        // record.
        QTest::newRow("no information") << PlayerKind::spotify << std::optional<QVariantMap>()
                                        << std::optional<PlayerBroadcast>();
    }
    void readsANotification()
    {
        QFETCH(PlayerKind, kind);
        QFETCH(std::optional<QVariantMap>, info);
        QFETCH(std::optional<PlayerBroadcast>, expected);
        // Presence is compared first; when both sides are empty there are no fields left to
        // compare.
        const auto read = PlayerBroadcast::from(kind, info);
        QCOMPARE(read.has_value(), expected.has_value());
        if (!read)
            return;
        // Comparing field by field makes a failure name the field that differs.
        QCOMPARE(read->kind, expected->kind);
        QCOMPARE(read->status, expected->status);
        QCOMPARE(read->title, expected->title);
        QCOMPARE(read->artist, expected->artist);
        QCOMPARE(read->album, expected->album);
        QCOMPARE(read->trackID, expected->trackID);
        QCOMPARE(read->duration, expected->duration);
        QCOMPARE(read->position, expected->position);
    }

    // What an MPRIS player's properties say reads back as the same broadcast.
    void mprisPropertiesBecomeNotifications()
    {
        // Metadata mixes D-Bus types: an object path as trackid, a length in microseconds and a
        // list of artists.
        const QVariantMap metadata{{"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/com/spotify/track/42"))},
                                   {"mpris:length", qlonglong(215'000'000)},
                                   {"xesam:title", "Song"},
                                   {"xesam:artist", QStringList{"One", "Two"}},
                                   {"xesam:album", "Album"}};
        const QVariantMap properties{{"PlaybackStatus", "Playing"}, {"Metadata", metadata}, {"Volume", 0.5}};

        // The position is passed separately in microseconds: 12500000 reads back as 12.5 seconds,
        // and mpris:length 215000000 as 215. The object path's text becomes trackID and the
        // artists are joined with ", ". Volume has no field in the record.
        const QVariantMap info = MprisNotificationCenter::userInfo(properties, qint64(12'500'000));
        const auto read = PlayerBroadcast::from(PlayerKind::spotify, info);
        QVERIFY(read);
        QCOMPARE(read->status, PlaybackStatus::playing);
        QCOMPARE(read->trackID, QStringLiteral("/com/spotify/track/42"));
        QCOMPARE(read->title, QStringLiteral("Song"));
        QCOMPARE(read->artist, QStringLiteral("One, Two"));
        QCOMPARE(read->album, QStringLiteral("Album"));
        QCOMPARE(read->duration, 215.0);
        QCOMPARE(read->position, 12.5);

        // Without a position, and with a player that has no track.
        const auto bare = PlayerBroadcast::from(PlayerKind::appleMusic,
                                                MprisNotificationCenter::userInfo({{"PlaybackStatus", "Stopped"}}, {}));
        // bare is dereferenced unchecked, so this row also relies on a status-only dictionary
        // producing a record.
        QCOMPARE(bare->status, PlaybackStatus::stopped);
        QCOMPARE(bare->title, std::optional<QString>());
        QCOMPARE(bare->position, std::optional<double>());
        QCOMPARE(bare->duration, std::optional<double>());
    }

    void bridgeHandsOnThePlayersNotifications()
    {
        PlayerNotificationCenter center;
        QList<PlayerBroadcast> handled;
        int lifecycles = 0;
        // The first callback receives each accepted broadcast and the second is called for each
        // accepted launch or termination.
        PlayerBroadcastBridge bridge([&](const PlayerBroadcast &b) { handled << b; }, [&] { ++lifecycles; }, center);

        // Nothing before subscribing.
        Q_EMIT center.notificationPosted(QStringLiteral("com.spotify.client.PlaybackStateChanged"),
                                         QVariantMap{{"Player State", "Playing"}});
        Q_EMIT center.applicationLaunched(QStringLiteral("com.spotify.client"));
        QVERIFY(handled.isEmpty());
        QCOMPARE(lifecycles, 0);

        bridge.subscribe();
        bridge.subscribe(); // registers once
        // observerCount counts registered bridges, not calls to subscribe.
        QCOMPARE(center.observerCount(), 1);

        Q_EMIT center.notificationPosted(QStringLiteral("com.spotify.client.PlaybackStateChanged"),
                                         QVariantMap{{"Player State", "Playing"}});
        Q_EMIT center.notificationPosted(QStringLiteral("com.apple.iTunes.playerInfo"),
                                         QVariantMap{{"Player State", "Paused"}});
        Q_EMIT center.notificationPosted(QStringLiteral("com.apple.iTunes.playerInfo"), std::nullopt);
        Q_EMIT center.notificationPosted(QStringLiteral("org.videolan.vlc.PlaybackStateChanged"),
                                         QVariantMap{{"Player State", "Playing"}});
        // Of the four posted notifications, the one without information and the one whose name
        // matches no player are dropped. The other two arrive in posting order.
        QCOMPARE(handled.size(), 2);
        QCOMPARE(handled.at(0).kind, PlayerKind::spotify);
        QCOMPARE(handled.at(0).status, PlaybackStatus::playing);
        QCOMPARE(handled.at(1).kind, PlayerKind::appleMusic);
        QCOMPARE(handled.at(1).status, PlaybackStatus::paused);

        Q_EMIT center.applicationLaunched(QStringLiteral("com.spotify.client"));
        Q_EMIT center.applicationTerminated(QStringLiteral("com.apple.Music"));
        Q_EMIT center.applicationLaunched(QStringLiteral("com.apple.music"));
        Q_EMIT center.applicationTerminated(QStringLiteral("mpv"));
        // Only two of these four events reach the lifecycle callback. The list mixes known
        // identifiers with one cased differently and a name no player uses, so the count pins the
        // identifier filter.
        QCOMPARE(lifecycles, 2);

        bridge.unsubscribe();
        bridge.unsubscribe(); // removes once
        QCOMPARE(center.observerCount(), 0);
        Q_EMIT center.notificationPosted(QStringLiteral("com.spotify.client.PlaybackStateChanged"),
                                         QVariantMap{{"Player State", "Playing"}});
        Q_EMIT center.applicationLaunched(QStringLiteral("com.spotify.client"));
        QCOMPARE(handled.size(), 2);
        // Once unsubscribed, emitted signals leave both counts unchanged.
        QCOMPARE(lifecycles, 2);

        // Another bridge keeps the centre delivering while the first comes and goes.
        PlayerBroadcastBridge other([](const PlayerBroadcast &) {}, [] {}, center);
        other.subscribe();
        bridge.subscribe();
        bridge.unsubscribe();
        // The count stays at 1 because unsubscribe removes only the first bridge's own
        // registration; other keeps receiving.
        QCOMPARE(center.observerCount(), 1);
    }
};

QTEST_GUILESS_MAIN(BroadcastTest)
#include "tst_broadcast.moc"
