// labels: unit
// The JSON the adapter writes: payload fields, stream lines, bundle identifiers.
#include "Payload.h"
#include "PlayerState.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace tavrenhold::adapter;

namespace {

// Checks the JSON the adapter builds: payloadFor turns a PlayerState plus optional artwork into a
// Payload, toJson renders it, bundleIdentifierFor derives an identifier from a bus name and
// desktop entry, and LineMaker turns a sequence of Payloads into newline-ended stream lines. The
// data-driven tests compare parsed JSON objects, so key order and whitespace in the expected
// strings do not matter. Every player row anchors its position at the fixed instant t0, which is
// why all expected timestamps are the same string. LineMaker keeps state between calls, so each
// lines row goes through one instance in order.
const QDateTime t0 = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 3, 250), Qt::UTC);

// A parse error yields an empty object here, so a malformed expected string would match only
// output that is itself an empty object.
QJsonObject object(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

// Builds the minimal payload the line tests need; only title, artist and playing are set, so every
// other field stays at its default and is absent from the output.
Payload song(const QString &title, bool playing)
{
    Payload p;
    p.title = title;
    p.artist = QStringLiteral("Artist");
    p.playing = playing;
    return p;
}

} // namespace

class PayloadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playerPayload_data()
    {
        QTest::addColumn<QString>("busName");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qlonglong>("positionUs"); // -1: the player gave none
        QTest::addColumn<qlonglong>("lengthUs");   // -1: none
        QTest::addColumn<double>("rate");
        QTest::addColumn<QByteArray>("artwork");
        QTest::addColumn<QByteArray>("json");

        // Microseconds become seconds: 1'500'000 gives elapsedTime 1.5 and 10'000'000 gives
        // duration 10, with timestamp taken from the anchor t0.
        QTest::newRow("playing mpv")
            << "org.mpris.MediaPlayer2.mpv"
            << "Playing" << 1'500'000LL << 10'000'000LL << 1.0 << QByteArray()
            << QByteArray(R"({"title":"Tone","duration":10,"elapsedTime":1.5,"timestamp":"2024-05-01T12:00:03.250Z",)"
                          R"("playing":true,"playbackRate":1,"bundleIdentifier":"mpv"})");
        // A paused player reports playbackRate 0 even though its rate is 1.5, and playing is
        // false.
        QTest::newRow("paused reads rate 0")
            << "org.mpris.MediaPlayer2.mpv"
            << "Paused" << 0LL << 10'000'000LL << 1.5 << QByteArray()
            << QByteArray(R"({"title":"Tone","duration":10,"elapsedTime":0,"timestamp":"2024-05-01T12:00:03.250Z",)"
                          R"("playing":false,"playbackRate":0,"bundleIdentifier":"mpv"})");
        // With no position and no length, duration, elapsedTime and timestamp are all left out,
        // while the rate 1.5 passes through unchanged.
        QTest::newRow("playing faster")
            << "org.mpris.MediaPlayer2.spotify"
            << "Playing" << -1LL << -1LL << 1.5 << QByteArray()
            << QByteArray(R"({"title":"Tone","playing":true,"playbackRate":1.5,"bundleIdentifier":"com.spotify.client"})");
        // A position of 12'000'000 against a length of 10'000'000 gives elapsedTime 10, not 12.
        QTest::newRow("position past the length is clamped")
            << "org.mpris.MediaPlayer2.mpv"
            << "Paused" << 12'000'000LL << 10'000'000LL << 1.0 << QByteArray()
            << QByteArray(R"({"title":"Tone","duration":10,"elapsedTime":10,"timestamp":"2024-05-01T12:00:03.250Z",)"
                          R"("playing":false,"playbackRate":0,"bundleIdentifier":"mpv"})");
        // A stopped player also reads rate 0; the artwork bytes appear as base64 text under
        // artworkData.
        QTest::newRow("artwork in standard base64")
            << "org.mpris.MediaPlayer2.mpv"
            << "Stopped" << -1LL << -1LL << 1.0 << QByteArray("\xff\xd8\xff\xe0?>", 6)
            << QByteArray(R"({"title":"Tone","playing":false,"playbackRate":0,"bundleIdentifier":"mpv",)"
                          R"("artworkData":"/9j/4D8+"})");
        // The bus-name suffix contains a slash, so no identifier is derived and the
        // bundleIdentifier key is absent.
        QTest::newRow("no usable bundle") << "org.mpris.MediaPlayer2.a/b"
                                          << "Playing" << -1LL << -1LL << 1.0 << QByteArray()
                                          << QByteArray(R"({"title":"Tone","playing":true,"playbackRate":1})");
    }
    void playerPayload()
    {
        QFETCH(QString, busName);
        QFETCH(QString, status);
        QFETCH(qlonglong, positionUs);
        QFETCH(qlonglong, lengthUs);
        QFETCH(double, rate);
        QFETCH(QByteArray, artwork);
        QFETCH(QByteArray, json);

        PlayerState p;
        p.busName = busName;
        p.status = playbackStatusFrom(status);
        p.rate = rate;
        p.track.title = QStringLiteral("Tone");
        // The -1 sentinel leaves lengthUs and position unset, which is what drops the time fields
        // from the expected JSON.
        if (lengthUs >= 0)
            p.track.lengthUs = lengthUs;
        if (positionUs >= 0)
            p.position = PositionAnchor{positionUs, t0};
        // An empty artwork column means no artwork at all, so these rows cannot express
        // present-but-empty artwork.
        const auto art = artwork.isEmpty() ? std::nullopt : std::optional(artwork);
        QCOMPARE(toJson(payloadFor(p, art)), object(json));
    }

    void timestampForm()
    {
        // Both forms the program reads are UTC with a "Z"; ours carries milliseconds.
        static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
        QCOMPARE(isoTimestamp(t0), QStringLiteral("2024-05-01T12:00:03.250Z"));
        // The same instant expressed at UTC+2 must still render as the UTC string ending in "Z".
        const QDateTime local = t0.toOffsetFromUtc(2 * 3600);
        QCOMPARE(isoTimestamp(local), QStringLiteral("2024-05-01T12:00:03.250Z"));
        // The current time exercises the format generally: exactly three millisecond digits and
        // the "Z" suffix.
        QVERIFY(form.match(isoTimestamp(QDateTime::currentDateTime())).hasMatch());
    }

    void nonFiniteNumbersLeftOut()
    {
        // No fields are set apart from these three, so the expected object holds playbackRate
        // alone: NaN and infinity are dropped rather than written.
        Payload p;
        p.duration = qQNaN();
        p.elapsedTime = qInf();
        p.playbackRate = 1.0;
        QCOMPARE(toJson(p), object(R"({"playbackRate":1})"));
    }

    void bundleIdentifier_data()
    {
        QTest::addColumn<QString>("busName");
        QTest::addColumn<QString>("desktopEntry");
        QTest::addColumn<QString>("bundle");
        // When a desktop entry is given it is preferred, as the firefox row shows with its entry
        // name winning over the bus-name suffix.
        QTest::newRow("mpv") << "org.mpris.MediaPlayer2.mpv"
                             << "mpv"
                             << "mpv";
        // Without an entry the bus-name suffix is used, and a trailing ".instance" part is
        // dropped.
        QTest::newRow("second mpv, no entry") << "org.mpris.MediaPlayer2.mpv.instance4711"
                                              << ""
                                              << "mpv";
        QTest::newRow("spotify by entry") << "org.mpris.MediaPlayer2.spotify"
                                          << "spotify"
                                          << "com.spotify.client";
        QTest::newRow("spotify by bus name") << "org.mpris.MediaPlayer2.spotify"
                                             << ""
                                             << "com.spotify.client";
        QTest::newRow("spotify as a flatpak") << "org.mpris.MediaPlayer2.spotify"
                                              << "com.spotify.Client"
                                              << "com.spotify.client";
        QTest::newRow("firefox") << "org.mpris.MediaPlayer2.firefox.instance_1_84"
                                 << "firefox-esr"
                                 << "firefox-esr";
        QTest::newRow("chromium, no entry") << "org.mpris.MediaPlayer2.chromium.instance12345"
                                            << ""
                                            << "chromium";
        // A ".desktop" ending on the entry is stripped, leaving the rest of the dotted name as the
        // identifier.
        QTest::newRow("entry with its file ending") << "org.mpris.MediaPlayer2.Lollypop"
                                                    << "org.gnome.Lollypop.desktop"
                                                    << "org.gnome.Lollypop";
        // An entry containing a path separator is not used; the bus-name suffix takes its place.
        QTest::newRow("entry with a path falls back to the bus name") << "org.mpris.MediaPlayer2.vlc"
                                                                      << "../../etc/vlc"
                                                                      << "vlc";
        // An empty suffix with no entry yields an empty identifier.
        QTest::newRow("nothing usable") << "org.mpris.MediaPlayer2."
                                        << ""
                                        << "";
    }
    void bundleIdentifier()
    {
        QFETCH(QString, busName);
        QFETCH(QString, desktopEntry);
        // QTEST fetches the "bundle" column itself and compares it with the result.
        QTEST(bundleIdentifierFor(busName, desktopEntry), "bundle");
    }

    // Each row feeds payloads one after another; "-" stands for a repeat that writes no line.
    void lines_data()
    {
        QTest::addColumn<bool>("diff");
        QTest::addColumn<QList<Payload>>("payloads");
        QTest::addColumn<QList<QByteArray>>("lines");
        // The run is a new track, an identical repeat, a change to playing only, then an empty
        // payload for nothing playing.
        const QList<Payload> run{song(QStringLiteral("A"), true), song(QStringLiteral("A"), true),
                                 song(QStringLiteral("A"), false), Payload{}};
        QTest::newRow("full lines") << false << run
                                    << QList<QByteArray>{
                                           R"({"type":"data","payload":{"title":"A","artist":"Artist","playing":true}})", "-",
                                           R"({"type":"data","payload":{"title":"A","artist":"Artist","playing":false}})",
                                           R"({"type":"data","payload":{}})"};
        // In diff mode only changed keys are sent, and keys set earlier but missing now are sent
        // as null, as the last step shows for title, artist and playing.
        QTest::newRow("diff lines")
            << true << run
            << QList<QByteArray>{R"({"type":"data","diff":true,"payload":{"title":"A","artist":"Artist","playing":true}})",
                                 "-", R"({"type":"data","diff":true,"payload":{"playing":false}})",
                                 R"({"type":"data","diff":true,"payload":{"title":null,"artist":null,"playing":null}})"};
        // A second empty payload equals the first, so it writes nothing, just as any repeat does.
        QTest::newRow("nothing playing from the start")
            << false << QList<Payload>{Payload{}, Payload{}} << QList<QByteArray>{R"({"type":"data","payload":{}})", "-"};
    }
    void lines()
    {
        QFETCH(bool, diff);
        QFETCH(QList<Payload>, payloads);
        QFETCH(QList<QByteArray>, lines);
        // One maker per row, because whether a line is written depends on the payload it last saw.
        LineMaker maker(diff);
        for (qsizetype i = 0; i < payloads.size(); ++i) {
            const auto line = maker.lineFor(payloads.at(i));
            if (lines.at(i) == "-") {
                QVERIFY2(!line, qPrintable(QStringLiteral("step %1 wrote a line").arg(i)));
                continue;
            }
            QVERIFY2(line, qPrintable(QStringLiteral("step %1 wrote nothing").arg(i)));
            // Each result must end in exactly one newline, so one payload never spans or merges
            // stream lines.
            QVERIFY(line->endsWith('\n'));
            QCOMPARE(line->count('\n'), 1);
            QCOMPARE(object(*line), object(lines.at(i)));
        }
    }
};

QTEST_GUILESS_MAIN(PayloadTest)
#include "tst_payload.moc"
