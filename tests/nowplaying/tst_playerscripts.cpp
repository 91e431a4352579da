// labels: unit
// The player scripts, byte for byte, and the reading of the state script's answer.
#include "fakes/ManualClock.h"
#include "nowplaying/PlayerScripts.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>

// Registering TransportCommand and PlayerKind with the meta-type system lets them serve as QTest
// data columns and be read back with QFETCH. Without this, addColumn and QFETCH for these types do
// not compile.
Q_DECLARE_METATYPE(tavrenhold::TransportCommand)
Q_DECLARE_METATYPE(tavrenhold::PlayerKind)

using namespace tavrenhold;
using tavrenhold::test::ManualClock;

namespace {

// This is the field separator of the state script's answer, code point 0x1F. The script builds the
// same character with "character id 31", so the answers built here split the way parse expects.
const QChar us{0x1F};

// Joins answer fields the way the script's return line does. An empty field still takes a slot, so
// {"a", "", "b"} gives a, us, us, b.
QString fields(const QStringList &parts) { return parts.join(us); }

// Joins script lines with a bare line feed. That is the only line break the scripts may contain;
// stateScriptsLineByLine rejects any carriage return.
QString lines(const QStringList &rows) { return rows.join(QLatin1Char('\n')); }

} // namespace

// Checks the PlayerScripts helpers without a GUI. It covers the exact text of each script body,
// and how parse turns a state answer into a PlayerSnapshot whose dates come from a manual clock.
class PlayerScriptsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // wrap places the body between a timeout block and a tell block addressed by bundle
    // identifier, each on its own line. The second case shows the body goes in verbatim: its own
    // line break and tab are kept, no indent is added, and nothing follows "end timeout".
    void wrapFramesABodyForTheBundle()
    {
        QCOMPARE(PlayerScripts::wrap(QStringLiteral("play"), PlayerKind::spotify),
                 QStringLiteral(
                     "with timeout of 8 seconds\ntell application id \"com.spotify.client\"\nplay\nend tell\nend timeout"));
        QCOMPARE(PlayerScripts::wrap(QStringLiteral("a\n\tb"), PlayerKind::appleMusic),
                 QStringLiteral(
                     "with timeout of 8 seconds\ntell application id \"com.apple.Music\"\na\n\tb\nend tell\nend timeout"));
    }

    // Each row holds one player kind's full state script, split at line feeds. Both kinds share
    // the head lines and the return line. They differ only in how theID is read and whether an
    // artwork url is tried.
    void stateScriptsLineByLine_data()
    {
        QTest::addColumn<PlayerKind>("kind");
        QTest::addColumn<QStringList>("expected");
        // A state other than playing or paused returns the bare word "stopped" before any track is
        // read. The position read sits inside a try, so a failing read leaves thePosition at 0
        // instead of aborting the script.
        const QStringList head{
            QStringLiteral("set sep to (character id 31)"),
            QStringLiteral("set extraField to \"\""),
            QStringLiteral("set theState to player state as text"),
            QStringLiteral("if theState is not \"playing\" and theState is not \"paused\" then return \"stopped\""),
            QStringLiteral("set thePosition to 0"),
            QStringLiteral("try"),
            QStringLiteral("\tset thePosition to player position"),
            QStringLiteral("end try"),
            QStringLiteral("set theTrack to current track"),
            QStringLiteral("set theID to \"\""),
            QStringLiteral("try"),
        };
        // The return line joins eight values with sep, in the order parse reads them: state, id,
        // name, artist, album, duration, position, extraField. extraField stays "" unless a kind
        // fills it.
        const QString last =
            QStringLiteral("return theState & sep & theID & sep & (name of theTrack) & sep & (artist of theTrack) & sep & "
                           "(album of theTrack) & "
                           "sep & ((duration of theTrack) as text) & sep & (thePosition as text) & sep & extraField");
        const QString tail1 = QStringLiteral("end tell");
        const QString tail2 = QStringLiteral("end timeout");
        // The spotify kind adds a nested try that reads the artwork url into extraField, one tab
        // deeper. That gives 2 opening lines, 11 head lines, 6 body lines including the return,
        // and 2 closing lines: 21 in all.
        QTest::newRow("spotify") << PlayerKind::spotify
                                 << (QStringList{QStringLiteral("with timeout of 8 seconds"),
                                                 QStringLiteral("tell application id \"com.spotify.client\"")}
                                     + head
                                     + QStringList{QStringLiteral("\tset theID to (id of theTrack) as text"),
                                                   QStringLiteral("end try"), QStringLiteral("\ttry"),
                                                   QStringLiteral("\t\tset extraField to artwork url of theTrack"),
                                                   QStringLiteral("\tend try"), last, tail1, tail2});
        // The music kind reads the persistent ID and never touches extraField, so its answer
        // always ends with an empty field. It has 2 + 11 + 3 + 2 = 18 lines.
        QTest::newRow("music") << PlayerKind::appleMusic
                               << (QStringList{QStringLiteral("with timeout of 8 seconds"),
                                               QStringLiteral("tell application id \"com.apple.Music\"")}
                                   + head
                                   + QStringList{QStringLiteral("\tset theID to (persistent ID of theTrack) as text"),
                                                 QStringLiteral("end try"), last, tail1, tail2});
    }
    void stateScriptsLineByLine()
    {
        QFETCH(PlayerKind, kind);
        QFETCH(QStringList, expected);
        const QString script = PlayerScripts::stateScript(kind);
        QCOMPARE(script.split(QLatin1Char('\n')), expected);
        // Pins the line count of each row, 21 and 18. A row edited together with the script cannot
        // silently grow or shrink.
        QCOMPARE(expected.size(), kind == PlayerKind::spotify ? 21 : 18);
        // The script ends right after "end timeout", with no trailing line feed. The next check
        // makes sure no carriage return appears anywhere, since only bare line feeds separate
        // lines.
        QVERIFY(!script.endsWith(QLatin1Char('\n')));
        QVERIFY(!script.contains(QLatin1Char('\r')));
    }

    // The position and artwork bodies are not wrapped here. The position body returns the same
    // bare "stopped" early; otherwise it gives a two-field answer: the state word and the position
    // joined with character 31.
    void fixedBodies()
    {
        QCOMPARE(
            PlayerScripts::positionBody(),
            lines({QStringLiteral("set theState to player state as text"),
                   QStringLiteral("if theState is not \"playing\" and theState is not \"paused\" then return \"stopped\""),
                   QStringLiteral("return theState & (character id 31) & (player position as text)")}));
        QCOMPARE(PlayerScripts::artworkBody(), QStringLiteral("return artwork url of current track"));
    }

    // Each transport command maps to one fixed body. seek always writes exactly three decimals,
    // rounded: 1.23456 gives 1.235 and 0.0004 gives 0.000. A negative, NaN or infinite position
    // becomes 0.000, and large values such as 12345.5 are written without grouping.
    void commandBodies_data()
    {
        QTest::addColumn<TransportCommand>("command");
        QTest::addColumn<QString>("body");
        QTest::newRow("play") << TransportCommand::play() << QStringLiteral("play");
        QTest::newRow("pause") << TransportCommand::pause() << QStringLiteral("pause");
        QTest::newRow("toggle") << TransportCommand::toggle() << QStringLiteral("playpause");
        QTest::newRow("next") << TransportCommand::next() << QStringLiteral("next track");
        QTest::newRow("previous") << TransportCommand::previous() << QStringLiteral("previous track");
        QTest::newRow("seek 42.5") << TransportCommand::seek(42.5) << QStringLiteral("set player position to 42.500");
        QTest::newRow("seek 75.25") << TransportCommand::seek(75.25) << QStringLiteral("set player position to 75.250");
        QTest::newRow("seek rounds") << TransportCommand::seek(1.23456) << QStringLiteral("set player position to 1.235");
        QTest::newRow("seek below 0") << TransportCommand::seek(-3) << QStringLiteral("set player position to 0.000");
        QTest::newRow("seek tiny") << TransportCommand::seek(0.0004) << QStringLiteral("set player position to 0.000");
        QTest::newRow("seek nan") << TransportCommand::seek(std::nan("")) << QStringLiteral("set player position to 0.000");
        QTest::newRow("seek infinity") << TransportCommand::seek(std::numeric_limits<double>::infinity())
                                       << QStringLiteral("set player position to 0.000");
        QTest::newRow("seek large") << TransportCommand::seek(12345.5) << QStringLiteral("set player position to 12345.500");
    }
    void commandBodies()
    {
        QFETCH(TransportCommand, command);
        QFETCH(QString, body);
        QCOMPARE(PlayerScripts::commandBody(command), body);
    }

    // A user whose numbers are written with a decimal comma and digit grouping still sends a point.
    void seekIgnoresTheLocale()
    {
        // Both Qt's default locale and the C library's LC_NUMERIC are saved so they can be
        // restored. setlocale returns a pointer to storage that a later setlocale call may
        // overwrite, so the name is copied into a std::string first.
        const QLocale before;
        const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Tries a few comma-decimal locale names and keeps the first the system accepts. If none
        // is installed, the C locale stays as it was and only Qt's default is changed; the test
        // still runs.
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name))
                break;
        }
        // 1234.5 is chosen so that a locale-aware format would show both a group separator and a
        // decimal comma. Either would break the compare.
        const QString body = PlayerScripts::commandBody(TransportCommand::seek(1234.5));
        // Both locales are restored before the compare. A failing QCOMPARE returns from the
        // function at once and would leave the changed locales in place for the cases that follow.
        std::setlocale(LC_NUMERIC, numeric.c_str());
        QLocale::setDefault(before);
        QCOMPARE(body, QStringLiteral("set player position to 1234.500"));
    }

    // Each row gives an answer, the player kind, and an optional earlier reading (its track id and
    // artwork address). It then gives the expected status, whether a track comes out, and that
    // track's id, duration, elapsed position and artwork address.
    void parseReadsTheAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<PlayerKind>("kind");
        QTest::addColumn<QString>("previousID");      // a previous reading's track with this identity, if not empty
        QTest::addColumn<QString>("previousArtwork"); // and this artwork address (empty: none)
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasTrack");
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("artwork"); // empty: none

        const auto playing = int(PlaybackStatus::playing);
        const auto paused = int(PlaybackStatus::paused);
        const auto stopped = int(PlaybackStatus::stopped);
        // art is the artwork field of the base answer. oldArt is the artwork of the earlier
        // reading, in the rows that test keeping or replacing it.
        const QString art = QStringLiteral("https://i.scdn.co/image/ab67616d");
        const QString oldArt = QStringLiteral("https://i.scdn.co/image/old");
        // A full eight-field answer for a playing track. Most rows derive from it, either by
        // replacing one field through `with` or by cutting it short with mid.
        const QStringList spotifyAnswer{QStringLiteral("playing"), QStringLiteral("spotify:track:6rqhFgbbKwnb9MLmUQDhG6"),
                                        QStringLiteral("Title"),   QStringLiteral("Artist"),
                                        QStringLiteral("Album"),   QStringLiteral("215000"),
                                        QStringLiteral("12.5"),    art};
        // Copies the base answer, replaces the field at index (0 state, 5 duration, 6 position, 7
        // artwork) and joins the result. For example, with(6, "-1.5") changes only the position.
        auto with = [&](int index, const QString &value) {
            QStringList f = spotifyAnswer;
            f[index] = value;
            return fields(f);
        };
        const QString id = spotifyAnswer.at(1);

        // These rows produce no track: the bare word stopped, an empty answer, an answer cut to
        // six fields, and a full answer whose state word is stopped. Each gives status stopped, no
        // track and elapsed 0, even when an earlier reading is passed in.
        QTest::newRow("stopped") << QStringLiteral("stopped") << PlayerKind::spotify << id << art << stopped << false
                                 << QString() << 0.0 << 0.0 << QString();
        QTest::newRow("empty answer") << QString() << PlayerKind::appleMusic << QString() << QString() << stopped << false
                                      << QString() << 0.0 << 0.0 << QString();
        QTest::newRow("six fields, playing") << fields(spotifyAnswer.mid(0, 6)) << PlayerKind::spotify << QString()
                                             << QString() << stopped << false << QString() << 0.0 << 0.0 << QString();
        QTest::newRow("stopped with fields") << with(0, QStringLiteral("stopped")) << PlayerKind::spotify << QString()
                                             << QString() << stopped << false << QString() << 0.0 << 0.0 << QString();
        // The same duration field, 215000, is divided by 1000 for the spotify kind, giving 215 s.
        // For the music kind it is kept as is, giving 215000. The position, 12.5, is not scaled
        // for either kind.
        QTest::newRow("spotify in milliseconds") << fields(spotifyAnswer) << PlayerKind::spotify << QString() << QString()
                                                 << playing << true << id << 215.0 << 12.5 << art;
        QTest::newRow("music in seconds") << fields(spotifyAnswer) << PlayerKind::appleMusic << QString() << QString()
                                          << playing << true << id << 215000.0 << 12.5 << art;
        // When the artwork field is empty or missing (only seven fields) and the earlier reading's
        // track has the same id, that track's artwork address is carried over. With a different id
        // nothing is taken, and a non-empty field replaces the old address.
        QTest::newRow("music keeps the artwork of the same track")
            << with(7, QString()) << PlayerKind::appleMusic << id << oldArt << playing << true << id << 215000.0 << 12.5
            << oldArt;
        QTest::newRow("seven fields keep the artwork of the same track")
            << fields(spotifyAnswer.mid(0, 7)) << PlayerKind::spotify << id << oldArt << playing << true << id << 215.0 << 12.5
            << oldArt;
        QTest::newRow("another track's artwork is not taken")
            << with(7, QString()) << PlayerKind::appleMusic << QStringLiteral("other") << oldArt << playing << true << id
            << 215000.0 << 12.5 << QString();
        QTest::newRow("a new address replaces the old one")
            << fields(spotifyAnswer) << PlayerKind::spotify << id << oldArt << playing << true << id << 215.0 << 12.5 << art;
        // "paused" gives paused. The capitalised words "Playing" and "Stopped" also read as
        // paused, and the track is still kept; only the exact lowercase "stopped" ends the reading
        // without a track.
        QTest::newRow("state word paused") << with(0, QStringLiteral("paused")) << PlayerKind::spotify << QString()
                                           << QString() << paused << true << id << 215.0 << 12.5 << art;
        QTest::newRow("state word with a capital") << with(0, QStringLiteral("Playing")) << PlayerKind::spotify << QString()
                                                   << QString() << paused << true << id << 215.0 << 12.5 << art;
        QTest::newRow("Stopped with a capital") << with(0, QStringLiteral("Stopped")) << PlayerKind::spotify << QString()
                                                << QString() << paused << true << id << 215.0 << 12.5 << art;
        // Numbers are read strictly. A decimal comma, a 0x prefix, a leading space or "nan" make
        // the duration 0. A word, "inf" or the overflowing 1e999 make the position 0. By contrast,
        // 2.15e2 reads as 215 for the music kind, and a negative position stays -1.5.
        QTest::newRow("decimal comma duration") << with(5, QStringLiteral("215,5")) << PlayerKind::appleMusic << QString()
                                                << QString() << playing << true << id << 0.0 << 12.5 << art;
        QTest::newRow("word position") << with(6, QStringLiteral("missing value")) << PlayerKind::spotify << QString()
                                       << QString() << playing << true << id << 215.0 << 0.0 << art;
        QTest::newRow("exponent") << with(5, QStringLiteral("2.15e2")) << PlayerKind::appleMusic << QString() << QString()
                                  << playing << true << id << 215.0 << 12.5 << art;
        QTest::newRow("negative position is kept") << with(6, QStringLiteral("-1.5")) << PlayerKind::spotify << QString()
                                                   << QString() << playing << true << id << 215.0 << -1.5 << art;
        QTest::newRow("nan duration") << with(5, QStringLiteral("nan")) << PlayerKind::appleMusic << QString() << QString()
                                      << playing << true << id << 0.0 << 12.5 << art;
        QTest::newRow("infinite position") << with(6, QStringLiteral("inf")) << PlayerKind::spotify << QString() << QString()
                                           << playing << true << id << 215.0 << 0.0 << art;
        QTest::newRow("overflowing position") << with(6, QStringLiteral("1e999")) << PlayerKind::spotify << QString()
                                              << QString() << playing << true << id << 215.0 << 0.0 << art;
        QTest::newRow("hex duration") << with(5, QStringLiteral("0x10")) << PlayerKind::appleMusic << QString() << QString()
                                      << playing << true << id << 0.0 << 12.5 << art;
        QTest::newRow("padded duration") << with(5, QStringLiteral(" 215")) << PlayerKind::appleMusic << QString() << QString()
                                         << playing << true << id << 0.0 << 12.5 << art;
        QTest::newRow("file address is no artwork")
            << with(7, QStringLiteral("file:///tmp/cover.png")) << PlayerKind::spotify << QString() << QString() << playing
            << true << id << 215.0 << 12.5 << QString();
        QTest::newRow("words are no artwork") << with(7, QStringLiteral("no cover here")) << PlayerKind::spotify << QString()
                                              << QString() << playing << true << id << 215.0 << 12.5 << QString();
        QTest::newRow("capital scheme is no artwork")
            << with(7, QStringLiteral("HTTPS://i.scdn.co/x")) << PlayerKind::spotify << QString() << QString() << playing
            << true << id << 215.0 << 12.5 << QString();
        QTest::newRow("relative path after http is no artwork")
            << with(7, QStringLiteral("httpc/:ss/i.dn.o")) << PlayerKind::spotify << QString() << QString() << playing << true
            << id << 215.0 << 12.5 << QString();
        QTest::newRow("plain http artwork")
            << with(7, QStringLiteral("http://covers.example/a.jpg")) << PlayerKind::spotify << QString() << QString()
            << playing << true << id << 215.0 << 12.5 << QStringLiteral("http://covers.example/a.jpg");
        // With an empty id field, the track id is composed from title, artist and album. "T", an
        // empty artist and "B" give T, us, us, B: the empty artist keeps its slot. The duration
        // "1" is not scaled for the music kind.
        QTest::newRow("composed identity") << fields({QStringLiteral("paused"), QString(), QStringLiteral("T"), QString(),
                                                      QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("0"),
                                                      QString()})
                                           << PlayerKind::appleMusic << QString() << QString() << paused << true
                                           << (QStringLiteral("T") + us + us + QStringLiteral("B")) << 1.0 << 0.0 << QString();
    }
    void parseReadsTheAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(PlayerKind, kind);
        QFETCH(QString, previousID);
        QFETCH(QString, previousArtwork);
        QFETCH(int, status);
        QFETCH(bool, hasTrack);
        QFETCH(QString, id);
        QFETCH(double, duration);
        QFETCH(double, elapsed);
        QFETCH(QString, artwork);

        // ManualClock fixes "now", so both dates of the reading can be compared exactly with
        // wallNow.
        ManualClock clock;
        std::optional<PlayerSnapshot> previous;
        // An earlier reading exists only when previousID is given. It is a fresh snapshot of the
        // same kind whose track has that id and, if given, that artwork address. parse consults it
        // only to carry artwork over to the same track.
        if (!previousID.isEmpty()) {
            previous = PlayerSnapshot::fresh(kind);
            NowPlayingTrack track;
            track.id = previousID;
            if (!previousArtwork.isEmpty())
                track.artworkURL = QUrl(previousArtwork);
            previous->track = track;
        }

        const PlayerSnapshot reading = PlayerScripts::parse(answer, kind, previous, clock);
        QCOMPARE(reading.kind, kind);
        QCOMPARE(int(reading.status), status);
        // Even a stopped reading is new: both dates are now, not the distant past.
        QCOMPARE(reading.updatedAt, clock.wallNow());
        QCOMPARE(reading.capturedAt, clock.wallNow());
        QCOMPARE(reading.track.has_value(), hasTrack);
        // elapsed is checked in every row, before the early return. A reading without a track must
        // therefore still carry a position of 0.
        QCOMPARE(reading.elapsed, elapsed);
        if (!hasTrack)
            return;
        const NowPlayingTrack &track = *reading.track;
        QCOMPARE(track.id, id);
        QCOMPARE(track.duration, duration);
        QCOMPARE(track.artworkURL.has_value(), !artwork.isEmpty());
        if (!artwork.isEmpty())
            QCOMPARE(track.artworkURL->toString(), artwork);
        // After parse, track.artwork is still unset; only the address field is filled from the
        // answer or an earlier reading.
        QVERIFY(!track.artwork);
    }

    // Text fields are taken unchanged: a non-ASCII letter, an empty artist and an album containing
    // a comma all survive. Because the id field is non-empty ("42"), it is used as is rather than
    // composed.
    void parseKeepsTheTextFields()
    {
        ManualClock clock;
        const QString answer = fields({QStringLiteral("playing"), QStringLiteral("42"), QStringLiteral("Tïtle"), QString(),
                                       QStringLiteral("Album, Live"), QStringLiteral("10"), QStringLiteral("1"), QString()});
        const PlayerSnapshot reading = PlayerScripts::parse(answer, PlayerKind::appleMusic, std::nullopt, clock);
        QVERIFY(reading.track);
        QCOMPARE(reading.track->title, QStringLiteral("Tïtle"));
        QCOMPARE(reading.track->artist, QString());
        QCOMPARE(reading.track->album, QStringLiteral("Album, Live"));
        QCOMPARE(reading.track->id, QStringLiteral("42"));
    }

    // composedID joins the parts that are present with the separator. An absent part is dropped,
    // while an empty string still takes a slot. Absent, absent, "B" gives just "B", and all three
    // absent give an empty string.
    void composedIdentity_data()
    {
        QTest::addColumn<QStringList>("parts"); // "-" stands for an absent value
        QTest::addColumn<QString>("expected");
        QTest::newRow("all three") << QStringList{"T", "A", "B"} << fields({"T", "A", "B"});
        QTest::newRow("no artist") << QStringList{"T", "-", "B"} << fields({"T", "B"});
        QTest::newRow("empty artist takes part") << QStringList{"T", "", "B"} << fields({"T", "", "B"});
        QTest::newRow("only album") << QStringList{"-", "-", "B"} << QStringLiteral("B");
        QTest::newRow("none") << QStringList{"-", "-", "-"} << QString();
    }
    void composedIdentity()
    {
        QFETCH(QStringList, parts);
        QFETCH(QString, expected);
        // Maps the table's "-" to nullopt, and any other text, including "", to a present value.
        auto part = [&](int i) -> std::optional<QString> {
            if (parts.at(i) == QLatin1String("-"))
                return std::nullopt;
            return parts.at(i);
        };
        QCOMPARE(PlayerScripts::composedID(part(0), part(1), part(2)), expected);
    }

    // fresh builds a stopped snapshot with no track and elapsed 0, dated distantPast. parse, by
    // contrast, stamps both dates with the clock's wallNow even when the answer is stopped.
    void freshReadingIsFromTheDistantPast()
    {
        const PlayerSnapshot s = PlayerSnapshot::fresh(PlayerKind::appleMusic);
        QCOMPARE(s.kind, PlayerKind::appleMusic);
        QCOMPARE(s.status, PlaybackStatus::stopped);
        QVERIFY(!s.track);
        QCOMPARE(s.elapsed, 0.0);
        QCOMPARE(s.capturedAt, NowPlayingState::distantPast());
        QCOMPARE(s.updatedAt, NowPlayingState::distantPast());
    }

    // Lookups by raw name and by bundle identifier are exact. "applemusic" and "com.apple.music"
    // differ from the known strings only in case, yet find no kind. allPlayerKinds must list
    // spotify first.
    void playerKinds()
    {
        QCOMPARE(bundleIdentifier(PlayerKind::spotify), QStringLiteral("com.spotify.client"));
        QCOMPARE(bundleIdentifier(PlayerKind::appleMusic), QStringLiteral("com.apple.Music"));
        QCOMPARE(displayName(PlayerKind::spotify), QStringLiteral("Spotify"));
        QCOMPARE(displayName(PlayerKind::appleMusic), QStringLiteral("Music"));
        QCOMPARE(playerKindFromRaw(u"appleMusic"), PlayerKind::appleMusic);
        QCOMPARE(playerKindFromRaw(u"applemusic"), std::nullopt);
        QCOMPARE(playerKindForBundleID(u"com.spotify.client"), PlayerKind::spotify);
        QCOMPARE(playerKindForBundleID(u"com.apple.music"), std::nullopt);
        QCOMPARE(allPlayerKinds.front(), PlayerKind::spotify);
    }
};

// QTEST_GUILESS_MAIN supplies a main that runs the cases under a QCoreApplication. The moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(PlayerScriptsTest)
#include "tst_playerscripts.moc"
