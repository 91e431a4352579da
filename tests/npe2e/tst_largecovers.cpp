// labels: mpris dbus qml
// Huge covers end to end: a player on a private session bus names its covers by https address (as
// streaming players do); the built media-remote adapter downloads each from a loopback TLS server,
// the real system source hands the bytes to the Music pane, and its view draws them. Ten covers in
// a row are PNGs of about 100 KB that open to 5600 x 5600 pixels each. The pane's view shows every
// one, while the GUI thread stays free and the process's memory stays near where it started; once
// a small cover follows, the memory the big ones took is back.
#include "EndToEndRig.h"
#include "design/ArtworkCache.h"
#include "design/PngFixture.h"
#include "design/QuickHarness.h"
#include "fakes/FakeHttpServer.h"
#include "fakes/FakeNowPlayingSource.h"
#include "fakes/FakeSystemAppearance.h"
#include "fakes/QuickItems.h"
#include "music/MusicPane.h"
#include "nowplaying/NowPlayingCoordinator.h"
#include "nowplaying/SystemNowPlayingSource.h"
#include "peers/FakeSpotify.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <ctime>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_MusicPlugin)

using namespace tavrenhold;
using namespace tavrenhold::test;

namespace {

constexpr int bigSide = 5600;
constexpr int bigCovers = 10;

QByteArray smallCover(QColor colour) { return plainPng(colour, {64, 64}); }

QColor bigColour(int i) { return QColor::fromHsv(i * 36, 200, 190); }

// ---- measures

// A field of /proc/self/status, in KiB.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak resident size afresh from the current one.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// CPU time the calling thread has used, in milliseconds.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The longest the GUI thread's event loop went without turning: a fine timer notes the gaps
// between its ticks.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(4);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    // The longest gap since start(), in ms; stops the probe.
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

class LargeCoversEndToEnd : public QObject {
    Q_OBJECT

    EndToEndRig m_rig;
    QTemporaryDir m_tlsDir;
    std::unique_ptr<MprisPeer> m_bus; // the bus alone: the player is ours
    std::unique_ptr<FakeHttpServer> m_server;
    FakeSpotify m_player;
    QString m_playerConnection;
    FakeSystemAppearance m_paneAppearance;
    std::unique_ptr<MusicPane> m_pane;
    std::unique_ptr<QuickHarness> m_quick;
    QQuickItem *m_tile = nullptr;

    // The player moves on to track `n`, whose cover lies at /cover/<n>.png, and says so on the bus.
    void playTrack(int n)
    {
        m_player.metadata = QVariantMap{
            {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/cover/track/%1").arg(n)))},
            {QStringLiteral("mpris:length"), qlonglong(180'000'000)},
            {QStringLiteral("mpris:artUrl"), m_server->origin() + QStringLiteral("/cover/%1.png").arg(n)},
            {QStringLiteral("xesam:title"), QStringLiteral("Cover Song %1").arg(n)},
            {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("The Covers")}},
        };
        QDBusMessage changed = QDBusMessage::createSignal(
            FakeSpotify::objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.mpris.MediaPlayer2.Player")
                << QVariantMap{{QStringLiteral("Metadata"), m_player.metadata}} << QStringList();
        QDBusConnection(m_playerConnection).send(changed);
    }

    // True once the view's tile draws the pane's current artwork and that artwork has `bytes`.
    [[nodiscard]] bool tileShows(const QByteArray &bytes) const
    {
        const auto &art = m_pane->artwork();
        return art && art->bytes == bytes && m_tile->property("hasPicture").toBool()
               && ArtworkCache::shared().ids().contains(art->id);
    }

    // The colour in the middle of the tile as rendered.
    [[nodiscard]] QRgb tileCentre()
    {
        const QImage shot = m_quick->window().grabWindow().convertToFormat(QImage::Format_RGB32);
        return shot.pixel(m_tile->mapToScene({m_tile->width() / 2, m_tile->height() / 2}).toPoint());
    }

    [[nodiscard]] QString why(int n) const
    {
        const auto &art = m_pane->artwork();
        return QStringLiteral("cover %1: pane \"%2\", artwork %3 bytes, tile %4, %5 requests")
            .arg(n)
            .arg(m_pane->coordinator()->state().track ? m_pane->coordinator()->state().track->title : QString())
            .arg(art ? art->bytes.size() : -1)
            .arg(m_tile->property("hasPicture").toBool() ? QStringLiteral("drawn") : QStringLiteral("empty"))
            .arg(m_server->requests().size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString problem = m_rig.prepare();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(m_tlsDir.isValid());
        const auto tls = FakeHttpServer::makeCertificate(m_tlsDir.path());
        QVERIFY2(!tls.certificateFile.isEmpty(), "openssl could not make a certificate");
        // The adapter trusts the server's certificate besides the system's.
        qputenv("SSL_CERT_FILE", QFile::encodeName(tls.certificateFile));
        m_server = std::make_unique<FakeHttpServer>(tls);
        QVERIFY(m_server->listen());

        m_bus = std::make_unique<MprisPeer>();
        QVERIFY2(m_bus->startBus(), "dbus-daemon did not start");
        m_playerConnection = QStringLiteral("cover-player");
        QDBusConnection player = QDBusConnection::connectToBus(m_bus->address(), m_playerConnection);
        QVERIFY(player.isConnected());
        QVERIFY(player.registerVirtualObject(FakeSpotify::objectPath, &m_player));
        QVERIFY(player.registerService(QStringLiteral("org.mpris.MediaPlayer2.coverplayer")));

        auto *system = new SystemNowPlayingSource(Clock::system(), m_rig.adapterFolder());
        auto *coordinator = new NowPlayingCoordinator(system, new FakeNowPlayingSource(QStringLiteral("applescript")));
        // Still bars: no display timer redraws the view while the covers are measured.
        m_paneAppearance.setReduceMotion(true);
        m_pane = std::make_unique<MusicPane>(coordinator, Clock::system(), &m_paneAppearance);
        m_quick = std::make_unique<QuickHarness>();
        m_quick->appearance.setReduceMotion(true);
        QVERIFY(m_quick->load("import Tavrenhold.Music\nMusicPaneContent {}", {560, 156}));
        m_quick->item()->setProperty("pane", QVariant::fromValue(m_pane.get()));
        m_tile = findItem(m_quick->item(), QLatin1String("musicArtworkTile"));
        QVERIFY(m_tile);
    }

    void cleanupTestCase()
    {
        m_quick.reset();
        if (m_pane) {
            m_pane->stopServices();
            QTest::qWait(300); // the adapter stream ends on its own signal
        }
        m_pane.reset();
        QDBusConnection(m_playerConnection).unregisterObject(FakeSpotify::objectPath);
        QDBusConnection::disconnectFromBus(m_playerConnection);
        m_bus.reset();
    }

    void hugeCoversOverHttps()
    {
        QList<QByteArray> big;
        for (int i = 0; i < bigCovers; ++i)
            big << flatPng({bigSide, bigSide}, bigColour(i));
        {
            // The fixture is what it claims: a small file that opens to a huge picture.
            QVERIFY2(big[0].size() < 150 * 1024, qPrintable(QString::number(big[0].size())));
            const QImage opened = QImage::fromData(big[3], "PNG");
            QCOMPARE(opened.size(), QSize(bigSide, bigSide));
            QCOMPARE(opened.pixel(bigSide - 1, bigSide - 1), bigColour(3).rgb());
        }
        const QByteArray first = smallCover(QColor(230, 230, 230));
        const QByteArray last = smallCover(QColor(20, 20, 120));
        m_server->on("/cover/0.png", FakeHttpServer::Answer{200, first, {{"Content-Type", "image/png"}}});
        for (int i = 0; i < bigCovers; ++i)
            m_server->on(QByteArray("/cover/") + QByteArray::number(i + 1) + ".png",
                         FakeHttpServer::Answer{200, big[i], {{"Content-Type", "image/png"}}});
        m_server->on(QByteArray("/cover/") + QByteArray::number(bigCovers + 1) + ".png",
                     FakeHttpServer::Answer{200, last, {{"Content-Type", "image/png"}}});

        // A small cover first, so everything a cover needs is loaded before the measures start.
        playTrack(0);
        m_pane->startServices();
        m_pane->activate();
        QTRY_VERIFY2_WITH_TIMEOUT(tileShows(first), qPrintable(why(0)), 30000);
        QCOMPARE(tileCentre(), qRgb(230, 230, 230));
        QTest::qWait(500);
        const qint64 startRss = statusKb("VmRSS");
        resetPeak();

        StallProbe probe;
        qint64 longestStall = 0;
        double gui = 0, guiMost = 0;
        for (int i = 0; i < bigCovers; ++i) {
            const double cpu = threadCpuMs();
            probe.start();
            playTrack(i + 1);
            QTRY_VERIFY2_WITH_TIMEOUT(tileShows(big[i]), qPrintable(why(i + 1)), 60000);
            longestStall = std::max(longestStall, probe.stop());
            const double spent = threadCpuMs() - cpu;
            gui += spent;
            guiMost = std::max(guiMost, spent);
            QCOMPARE(tileCentre(), bigColour(i).rgb());
        }
        const qint64 bigRss = statusKb("VmRSS");
        const qint64 peakRss = statusKb("VmHWM");

        playTrack(bigCovers + 1);
        QTRY_VERIFY2_WITH_TIMEOUT(tileShows(last), qPrintable(why(bigCovers + 1)), 30000);
        QCOMPARE(tileCentre(), qRgb(20, 20, 120));
        QTest::qWait(500);
        const qint64 endRss = statusKb("VmRSS");

        qInfo("RSS %lld MiB at the start; +%lld MiB after %d covers of %dx%d (peak +%lld MiB); +%lld MiB after a "
              "64x64 cover",
              startRss / 1024, (bigRss - startRss) / 1024, bigCovers, bigSide, bigSide, (peakRss - startRss) / 1024,
              (endRss - startRss) / 1024);
        qInfo("GUI thread per cover: %.0f ms CPU on average, %.0f ms at most; longest stall %lld ms", gui / bigCovers, guiMost,
              longestStall);

        // One cover of this size opened whole is 120 MiB, anywhere in the process, even for a moment;
        // eight kept would be most of a gigabyte.
        QVERIFY2(bigRss - startRss < 32 * 1024, qPrintable(QString::number((bigRss - startRss) / 1024)));
        QVERIFY2(peakRss - startRss < 48 * 1024, qPrintable(QString::number((peakRss - startRss) / 1024)));
        QVERIFY2(endRss - startRss < 32 * 1024, qPrintable(QString::number((endRss - startRss) / 1024)));
        // Opening such a picture costs a third of a second of CPU and more: the GUI thread spends far
        // less per cover (on the adapter's runs and the test's own server), whatever else the
        // machine is doing.
        QVERIFY2(gui / bigCovers < 200, qPrintable(QString::number(gui / bigCovers)));
    }
};

QTEST_MAIN(LargeCoversEndToEnd)
#include "tst_largecovers.moc"
