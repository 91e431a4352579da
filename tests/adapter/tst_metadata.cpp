// labels: unit
// How the adapter reads MPRIS metadata maps and cover-art URLs, quirks included.
#include "Artwork.h"
#include "Metadata.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tavrenhold::adapter;

namespace {
// Shows an absent field as "-", the marker the data columns use.
QString show(const std::optional<QString> &s) { return s ? *s : QStringLiteral("-"); }
// Wraps a value in QDBusVariant, the form in which players send variant values.
QVariant wrapped(const QVariant &v) { return QVariant::fromValue(QDBusVariant(v)); }
} // namespace

// Checks parseMetadata, TrackInfo::isOtherTrackThan and loadArtwork against hand-built inputs,
// with no bus involved.
class MetadataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<QString>("title"); // "-" when absent
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<qlonglong>("lengthUs"); // -1 when absent
        QTest::addColumn<QString>("trackId");
        QTest::addColumn<QString>("artUrl");

        // mpv sends the track id as an object path, while some players send a string instead.
        const auto path = [](const char *p) { return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(p))); };
        // xesam:url alone gives no art, so artUrl stays "-" even though a file URL is present.
        QTest::newRow("mpv, tagged") << QVariantMap{{"mpris:trackid", path("/0")},
                                                    {"xesam:title", "Adapter Tone"},
                                                    {"xesam:artist", QStringList{"Test Artist"}},
                                                    {"xesam:album", "Tones"},
                                                    {"mpris:length", qlonglong(10'000'000)},
                                                    {"xesam:url", "file:///tmp/tone.flac"}}
                                     << "Adapter Tone"
                                     << "Test Artist"
                                     << "Tones" << 10'000'000LL << "/0"
                                     << "-";
        // A list holding only an empty string gives no artist at all, not an empty one.
        QTest::newRow("artist list holding one empty text")
            << QVariantMap{{"xesam:title", "T"}, {"xesam:artist", QStringList{""}}} << "T"
            << "-"
            << "-" << -1LL << "-"
            << "-";
        // Empty and whitespace-only names are dropped and the rest are joined with ", ": {"A", "",
        // " ", "B"} becomes "A, B".
        QTest::newRow("several artists, empty ones dropped")
            << QVariantMap{{"xesam:title", "T"}, {"xesam:artist", QStringList{"A", "", " ", "B"}}} << "T"
            << "A, B"
            << "-" << -1LL << "-"
            << "-";
        // The artist may come as a single string instead of a list.
        QTest::newRow("artist as a plain text") << QVariantMap{{"xesam:artist", "Solo"}} << "-"
                                                << "Solo"
                                                << "-" << -1LL << "-"
                                                << "-";
        QTest::newRow("artist as a list of variants")
            << QVariantMap{{"xesam:artist", QVariantList{wrapped("A"), wrapped("B")}}} << "-"
            << "A, B"
            << "-" << -1LL << "-"
            << "-";
        // xesam:albumArtist is used only when xesam:artist is missing.
        QTest::newRow("album artist stands in for a missing artist")
            << QVariantMap{{"xesam:albumArtist", QStringList{"Band"}}} << "-"
            << "Band"
            << "-" << -1LL << "-"
            << "-";
        // A title of only whitespace counts as absent.
        QTest::newRow("blank title is no title") << QVariantMap{{"xesam:title", "  "}} << "-"
                                                 << "-"
                                                 << "-" << -1LL << "-"
                                                 << "-";
        // A string track id is kept as it is, values wrapped in variants are unwrapped, and an
        // unsigned 64-bit length is accepted.
        QTest::newRow("track id as a string, values wrapped in variants")
            << QVariantMap{{"mpris:trackid", wrapped("spotify:track:4uLU6hMC")},
                           {"xesam:title", wrapped("Song")},
                           {"mpris:length", wrapped(quint64(215'000'000))}}
            << "Song"
            << "-"
            << "-" << 215'000'000LL << "spotify:track:4uLU6hMC"
            << "-";
        QTest::newRow("length as int") << QVariantMap{{"mpris:length", int(5'000'000)}} << "-"
                                       << "-"
                                       << "-" << 5'000'000LL << "-"
                                       << "-";
        // A double length is converted: 2.5e6 becomes 2500000 µs.
        QTest::newRow("length as double") << QVariantMap{{"mpris:length", 2.5e6}} << "-"
                                          << "-"
                                          << "-" << 2'500'000LL << "-"
                                          << "-";
        // The length must be positive. Zero and negative values count as absent, which the test
        // shows as -1.
        QTest::newRow("length zero") << QVariantMap{{"mpris:length", qlonglong(0)}} << "-"
                                     << "-"
                                     << "-" << -1LL << "-"
                                     << "-";
        QTest::newRow("length negative") << QVariantMap{{"mpris:length", qlonglong(-5)}} << "-"
                                         << "-"
                                         << "-" << -1LL << "-"
                                         << "-";
        // NaN and 2^63, one past the int64 maximum, count as absent rather than being wrapped or
        // clamped.
        QTest::newRow("length not a number") << QVariantMap{{"mpris:length", qQNaN()}} << "-"
                                             << "-"
                                             << "-" << -1LL << "-"
                                             << "-";
        QTest::newRow("length beyond int64") << QVariantMap{{"mpris:length", quint64(1) << 63}} << "-"
                                             << "-"
                                             << "-" << -1LL << "-"
                                             << "-";
        // A length given as text is not parsed as a number.
        QTest::newRow("length as text") << QVariantMap{{"mpris:length", "215000000"}} << "-"
                                        << "-"
                                        << "-" << -1LL << "-"
                                        << "-";
        // A title of the wrong type is dropped, not converted.
        QTest::newRow("title of the wrong type") << QVariantMap{{"xesam:title", 42}} << "-"
                                                 << "-"
                                                 << "-" << -1LL << "-"
                                                 << "-";
        QTest::newRow("art url") << QVariantMap{{"mpris:artUrl", "file:///music/cover.jpg"}} << "-"
                                 << "-"
                                 << "-" << -1LL << "-"
                                 << "file:///music/cover.jpg";
        QTest::newRow("empty map") << QVariantMap{} << "-"
                                   << "-"
                                   << "-" << -1LL << "-"
                                   << "-";
    }
    void parse()
    {
        QFETCH(QVariantMap, metadata);
        const TrackInfo t = parseMetadata(metadata);
        QTEST(show(t.title), "title");
        QTEST(show(t.artist), "artist");
        QTEST(show(t.album), "album");
        // value_or(-1) turns an absent length into the column's -1 marker.
        QTEST(qlonglong(t.lengthUs.value_or(-1)), "lengthUs");
        QTEST(show(t.trackId), "trackId");
        QTEST(show(t.artUrl), "artUrl");
    }

    void otherTrack_data()
    {
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<QVariantMap>("after");
        QTest::addColumn<bool>("other");
        const auto id = [](const char *p) { return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(p))); };
        // mpv first names the track by its file, then by its tag: still the same track.
        QTest::newRow("same id, title filled in")
            << QVariantMap{{"mpris:trackid", id("/0")}, {"xesam:title", "tone.flac"}}
            << QVariantMap{{"mpris:trackid", id("/0")}, {"xesam:title", "Tone"}} << false;
        // A different track id means another track even when the title is the same.
        QTest::newRow("next id") << QVariantMap{{"mpris:trackid", id("/0")}, {"xesam:title", "Tone"}}
                                 << QVariantMap{{"mpris:trackid", id("/1")}, {"xesam:title", "Tone"}} << true;
        // Without ids, the title decides.
        QTest::newRow("no ids, other title") << QVariantMap{{"xesam:title", "A"}} << QVariantMap{{"xesam:title", "B"}} << true;
        // Art that appears for the same title does not make it another track.
        QTest::newRow("no ids, same title, art added")
            << QVariantMap{{"xesam:title", "A"}} << QVariantMap{{"xesam:title", "A"}, {"mpris:artUrl", "file:///a.png"}}
            << false;
    }
    void otherTrack()
    {
        QFETCH(QVariantMap, before);
        QFETCH(QVariantMap, after);
        // The newer map is asked about the older one: after.isOtherTrackThan(before).
        QTEST(parseMetadata(after).isOtherTrackThan(parseMetadata(before)), "other");
    }

    void artwork_data()
    {
        QTest::addColumn<QString>("url");      // "@" stands for the fixture folder
        QTest::addColumn<QByteArray>("bytes"); // empty: no artwork
        QTest::newRow("file") << "file://@/cover.png" << QByteArray("PNGDATA");
        // loadArtwork is called with a cap of 64 bytes. Exactly 64 bytes is accepted and 65 is
        // refused, so the cap is inclusive.
        QTest::newRow("file at the cap") << "file://@/cap.bin" << QByteArray(64, 'x');
        QTest::newRow("file over the cap") << "file://@/big.bin" << QByteArray();
        QTest::newRow("missing file") << "file://@/none.png" << QByteArray();
        QTest::newRow("folder") << "file://@" << QByteArray();
        // Nothing ever writes to this pipe, so a read that waited for a writer would never finish.
        // The row expects no artwork instead.
        QTest::newRow("named pipe (must not block)") << "file://@/fifo" << QByteArray();
        QTest::newRow("empty file") << "file://@/empty.png" << QByteArray();
        QTest::newRow("data, base64") << "data:image/png;base64,UE5HREFUQQ==" << QByteArray("PNGDATA");
        QTest::newRow("data, percent-encoded") << "data:text/plain,a%20b" << QByteArray("a b");
        // A stray '*' makes the whole base64 payload fail, not just part of it.
        QTest::newRow("data, broken base64") << "data:image/png;base64,UE5H*REFUQQ==" << QByteArray();
        QTest::newRow("data, no comma") << "data:image/png;base64" << QByteArray();
        // Encodes 65 bytes, one over the cap.
        QTest::newRow("data over the cap") << "data:;base64," + QString::fromLatin1(QByteArray(65, 'y').toBase64())
                                           << QByteArray();
        // Only file and data URLs are read here; an https address gives no artwork.
        QTest::newRow("https is not downloaded") << "https://i.scdn.co/image/ab67" << QByteArray();
        QTest::newRow("not a url") << "cover.png" << QByteArray();
    }
    void artwork()
    {
        QFETCH(QString, url);
        // Each row gets a fresh folder holding every fixture, whichever row runs.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto write = [&](const char *name, const QByteArray &bytes) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write("cover.png", "PNGDATA");
        write("cap.bin", QByteArray(64, 'x'));
        write("big.bin", QByteArray(65, 'x'));
        write("empty.png", QByteArray());
        // Makes a named pipe with owner read and write permission. mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);

        url.replace(QLatin1Char('@'), dir.path());
        const auto bytes = loadArtwork(url, 64);
        // The result passes through value_or, so "no artwork" and "empty bytes" both compare as an
        // empty array.
        QTEST(bytes.value_or(QByteArray()), "bytes");
    }
};

QTEST_GUILESS_MAIN(MetadataTest)
#include "tst_metadata.moc"
