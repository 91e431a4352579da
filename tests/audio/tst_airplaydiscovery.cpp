// labels: dbus pulse
// AirPlay receivers found through a stand-in Avahi daemon on a private bus: one entry per receiver
// whatever the service types, interfaces and protocols carrying it, this machine and other Macs left
// out (also when a real sound server describes its outputs late), the daemon leaving and coming
// back, no daemon at all, and a flood of announcements.

#include "fakes/FakeAudioSystem.h"
#include "fakes/FakeAvahi.h"
#include "music/AirPlayDiscovery.h"
#include "music/MusicRig.h"
#include "music/OutputPickerModel.h"
#include "peers/PulsePeer.h"
#include "scripthost/PrivateBus.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QSysInfo>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace tavrenhold;
using Service = test::FakeAvahi::Service;

namespace {

constexpr int ceiling = 20000;
const QString airplay = QStringLiteral("_airplay._tcp");
const QString raop = QStringLiteral("_raop._tcp");
const QString sentinel = QStringLiteral("zzz sentinel");

platform::SinkRecord builtIn(const QString &description)
{
    platform::SinkRecord sink;
    sink.index = 1;
    sink.name = QStringLiteral("speakers");
    sink.description = description;
    sink.deviceClass = QStringLiteral("sound");
    sink.formFactor = QStringLiteral("internal");
    sink.channels = 2;
    return sink;
}

// "+type|name|interface|protocol" announces, "-…" withdraws; interface and protocol may be left out.
Service parse(const QString &step)
{
    const QStringList fields = step.mid(1).split(QLatin1Char('|'));
    Service s;
    s.type = fields.value(0) == QLatin1String("raop")      ? raop
             : fields.value(0) == QLatin1String("airplay") ? airplay
                                                           : fields.value(0);
    s.name = fields.value(1);
    if (fields.size() > 2)
        s.interface = fields[2].toInt();
    if (fields.size() > 3)
        s.protocol = fields[3].toInt();
    return s;
}

// Runs the event loop until `done` holds, woken by each event instead of every 10 ms as
// QTest::qWaitFor is, so that hundreds of waits for one signal each take no longer than it does.
template <typename Predicate>
bool waitFor(Predicate done, int timeout = ceiling)
{
    const QDeadlineTimer deadline(timeout);
    QTimer wake; // the deadline is seen to pass even if nothing else comes
    wake.start(std::min(timeout, 100));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs the event loop until it finds nothing to do: whatever was posted for a later pass has run.
void idle()
{
    for (int pass = 0; pass < 1000 && QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents); ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestAirPlayDiscovery : public QObject {
    Q_OBJECT

    struct Rig {
        test::PrivateBus bus;
        std::unique_ptr<test::FakeAvahi> avahi;
        test::FakeAudioSystem audio;
        std::unique_ptr<AirPlayDiscovery> discovery;

        // With no `audio`, the fake one with a built-in "MacBook Pro Speakers".
        bool make(const QString &hostName, bool daemon = true, platform::AudioSystem *sound = nullptr)
        {
            static int serial = 0;
            if (!bus.start(QStringLiteral("airplay-test-%1").arg(++serial)))
                return false;
            avahi = std::make_unique<test::FakeAvahi>(bus.connection());
            avahi->hostName = hostName;
            if (daemon && !avahi->start())
                return false;
            audio.setSinks({builtIn(QStringLiteral("MacBook Pro Speakers"))}, QStringLiteral("speakers"));
            qputenv("TAVRENHOLD_AVAHI_BUS", bus.address().toUtf8());
            discovery = AirPlayDiscovery::makeAvahi(sound ? sound : &audio);
            qunsetenv("TAVRENHOLD_AVAHI_BUS");
            return true;
        }
        QStringList names() const
        {
            QStringList names = discovery->names();
            names.removeAll(sentinel);
            return names;
        }
        // Signals from the daemon arrive in order: once a marker sent after them has come (and
        // gone), everything before it has been handled.
        bool settle()
        {
            const Service marker{9, 0, sentinel, airplay};
            avahi->announce(marker);
            if (!QTest::qWaitFor([&] { return discovery->names().contains(sentinel); }, ceiling))
                return false;
            avahi->withdraw(marker);
            return QTest::qWaitFor([&] { return !discovery->names().contains(sentinel); }, ceiling);
        }
    };

private Q_SLOTS:
    void displayName_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("airplay as is") << airplay << "Kitchen@Home"
                                       << "Kitchen@Home";
        QTest::newRow("raop after the first @") << raop << "AA11BB22CC33@Kitchen@Home"
                                                << "Kitchen@Home";
        QTest::newRow("raop without @") << raop << "Kitchen"
                                        << "Kitchen";
    }
    void displayName()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(AirPlayDiscovery::displayName(type, name), expected);
    }

    // Each step, then the names listed after it ("," between names).
    void announcements_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("both service types: gone when both are")
            << "studio-host"
            << QStringList{"+airplay|Kitchen", "+raop|AA11BB22CC33@Kitchen", "-airplay|Kitchen", "-raop|AA11BB22CC33@Kitchen"}
            << QStringList{"Kitchen", "Kitchen", "Kitchen", ""};
        QTest::newRow("two interfaces and both protocols count once")
            << "studio-host"
            << QStringList{"+airplay|Kitchen|2|0", "+airplay|Kitchen|2|1", "+airplay|Kitchen|3|0", "+raop|AA@Kitchen|3|1",
                           "-airplay|Kitchen|2|0", "-airplay|Kitchen|2|1", "-airplay|Kitchen|3|0", "-raop|AA@Kitchen|3|1"}
            << QStringList{"Kitchen", "Kitchen", "Kitchen", "Kitchen", "Kitchen", "Kitchen", "Kitchen", ""};
        QTest::newRow("blanks trimmed both ways")
            << "studio-host" << QStringList{"+airplay|  Den \t", "-airplay|  Den \t"} << QStringList{"Den", ""};
        QTest::newRow("this machine by host name, any case, either containing the other")
            << "studio-host"
            << QStringList{"+airplay|STUDIO-HOST", "+airplay|Studio-Host Kitchen", "+airplay|studio", "+airplay|Den"}
            << QStringList{"", "", "", "Den"};
        QTest::newRow("a built-in output's name")
            << "studio-host" << QStringList{"+airplay|Speakers", "+airplay|Kitchen Speakers"}
            << QStringList{"", "Kitchen Speakers"};
        QTest::newRow("other Macs") << "studio-host" << QStringList{"+airplay|Anna's MacBook Air", "+airplay|IMAC",
                                                                    "+raop|AA@Mac Mini",           "+airplay|mac studio",
                                                                    "+airplay|Mac Pro (2)",        "+airplay|Macintosh HiFi"}
                                    << QStringList{"", "", "", "", "", "Macintosh HiFi"};
        QTest::newRow("sorted ignoring case")
            << "studio-host" << QStringList{"+airplay|living room", "+airplay|Kitchen", "+raop|AA@bedroom"}
            << QStringList{"living room", "Kitchen,living room", "bedroom,Kitchen,living room"};
        QTest::newRow("removal of a name never accepted, and of one never seen")
            << "studio-host" << QStringList{"+airplay|iMac", "-airplay|iMac", "+airplay|Den", "-airplay|Attic"}
            << QStringList{"", "", "Den", "Den"};
        QTest::newRow("a type not browsed") << "studio-host" << QStringList{"+_http._tcp|Printer"} << QStringList{""};
        // An empty host name would be contained in every name and hide them all.
        QTest::newRow("an empty host name hides nothing") << "" << QStringList{"+airplay|Kitchen"} << QStringList{"Kitchen"};
    }
    void announcements()
    {
        QFETCH(QString, hostName);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        Rig rig;
        QVERIFY(rig.make(hostName));
        rig.discovery->start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.avahi->browsed.size(), 2, ceiling);
        QVERIFY(rig.settle());
        for (int i = 0; i < steps.size(); ++i) {
            const Service service = parse(steps[i]);
            if (steps[i].startsWith(QLatin1Char('+')))
                rig.avahi->announce(service);
            else
                rig.avahi->withdraw(service);
            QVERIFY(rig.settle());
            QCOMPARE(rig.names(), expected[i].split(QLatin1Char(','), Qt::SkipEmptyParts));
        }
        QVERIFY(!rig.discovery->localNames().contains(QString()));
    }

    void countsAnnouncementsPerType()
    {
        Rig rig;
        QVERIFY(rig.make(QStringLiteral("studio-host")));
        rig.discovery->start();
        rig.avahi->announce({2, 0, QStringLiteral("Kitchen"), airplay});
        rig.avahi->announce({2, 1, QStringLiteral("Kitchen"), airplay});
        rig.avahi->announce({2, 0, QStringLiteral("AA@Kitchen"), raop});
        QVERIFY(rig.settle());
        QCOMPARE(rig.discovery->found().value(QStringLiteral("Kitchen")), 2);
    }

    // Receivers present before the browsers exist are announced right after the reply that names
    // the browser, or even before it.
    void browsesOnceAndHearsEarlySignals_data()
    {
        QTest::addColumn<bool>("signalsFirst");
        QTest::newRow("signals after the reply") << false;
        QTest::newRow("signals before the reply") << true;
    }
    void browsesOnceAndHearsEarlySignals()
    {
        QFETCH(bool, signalsFirst);
        Rig rig;
        QVERIFY(rig.make(QStringLiteral("studio-host")));
        rig.avahi->signalsFirst = signalsFirst;
        rig.avahi->announce({2, 0, QStringLiteral("Den"), airplay});
        rig.avahi->announce({2, 0, QStringLiteral("AA@Kitchen"), raop});
        rig.discovery->start();
        rig.discovery->start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), (QStringList{"Den", "Kitchen"}), ceiling);
        QVERIFY(rig.settle());
        QCOMPARE(rig.avahi->browsed, (QStringList{airplay, raop}));
        QVERIFY(rig.discovery->running());
        const QSet<QString> local = rig.discovery->localNames();
        QVERIFY(local.contains(QStringLiteral("studio-host")));
        QVERIFY(local.contains(QStringLiteral("MacBook Pro Speakers")));
        QVERIFY(QSysInfo::machineHostName().isEmpty() || local.contains(QSysInfo::machineHostName()));
    }

    // A daemon that leaves takes its receivers along without a removal; one that comes back is
    // browsed again.
    void daemonLeavesAndReturns()
    {
        Rig rig;
        QVERIFY(rig.make(QStringLiteral("studio-host")));
        rig.avahi->announce({2, 0, QStringLiteral("Den"), airplay});
        rig.avahi->announce({2, 0, QStringLiteral("Kitchen"), airplay});
        rig.discovery->start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), (QStringList{"Den", "Kitchen"}), ceiling);
        rig.avahi->stop();
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), QStringList(), ceiling);
        QVERIFY(rig.discovery->found().isEmpty());
        QVERIFY(rig.avahi->start());
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), (QStringList{"Den", "Kitchen"}), ceiling);
        QCOMPARE(rig.avahi->browsed.size(), 4);
        // Counted afresh, not on top of the old announcements.
        rig.avahi->withdraw({2, 0, QStringLiteral("Den"), airplay});
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), QStringList{"Kitchen"}, ceiling);
    }

    // A receiver named like one of this machine's outputs is left out however late the sound
    // server describes that output (it may start after the receivers were found), and is listed
    // again when the output goes.
    void outputsDescribedAfterReceivers_data()
    {
        QTest::addColumn<bool>("serverLate");
        QTest::newRow("an output loaded later") << false;
        QTest::newRow("the sound server starts later") << true;
    }
    void outputsDescribedAfterReceivers()
    {
        QFETCH(bool, serverLate);
        const QString missing = test::PulsePeer::missingTools();
        if (!missing.isEmpty())
            QFAIL(qPrintable(missing));
        test::PulsePeer pulse;
        if (serverLate)
            qputenv("PULSE_SERVER", pulse.server().toUtf8());
        else
            QVERIFY2(pulse.start(), qPrintable(pulse.log()));
        const std::unique_ptr<platform::AudioSystem> sound = platform::AudioSystem::makePulse();
        Rig rig;
        QVERIFY(rig.make(QStringLiteral("studio-host"), true, sound.get()));
        rig.discovery->start();
        rig.avahi->announce({2, 0, QStringLiteral("Desk"), airplay});
        rig.avahi->announce({2, 0, QStringLiteral("AA@Desk"), raop});
        rig.avahi->announce({2, 0, QStringLiteral("Kitchen"), airplay});
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), (QStringList{"Desk", "Kitchen"}), ceiling);

        if (serverLate)
            QVERIFY2(pulse.start(), qPrintable(pulse.log()));
        const auto module = pulse.loadSink(
            QStringLiteral("desk"),
            QStringLiteral(
                R"(device.description="Desk Speakers" device.class=sound device.bus=pci device.form_factor=internal)"));
        QVERIFY(module);
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), QStringList{"Kitchen"}, ceiling);
        QVERIFY(rig.discovery->localNames().contains(QStringLiteral("Desk Speakers")));

        QVERIFY(pulse.pactl({QStringLiteral("unload-module"), *module}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), (QStringList{"Desk", "Kitchen"}), ceiling);
        // Still counted under both announcements: it goes when both have.
        rig.avahi->withdraw({2, 0, QStringLiteral("Desk"), airplay});
        QVERIFY(rig.settle());
        QCOMPARE(rig.names(), (QStringList{"Desk", "Kitchen"}));
        rig.avahi->withdraw({2, 0, QStringLiteral("AA@Desk"), raop});
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), QStringList{"Kitchen"}, ceiling);
    }

    // 20,000 receivers announced at once through the daemon (it relays what any host on the
    // network announces): a bounded list, told of far fewer times than there are announcements,
    // and an open picker that inserts rows instead of listing everything again. A receiver that
    // goes makes room for the first of those waiting, not for one announced later.
    void floodOfAnnouncements()
    {
        Rig rig;
        QVERIFY(rig.make(QStringLiteral("studio-host")));
        rig.discovery->start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.avahi->browsed.size(), 2, ceiling);
        QVERIFY(rig.settle());

        test::MusicRig music;
        music.audio.setSinks({builtIn(QStringLiteral("MacBook Pro Speakers"))}, QStringLiteral("speakers"));
        music.pane.setAirPlay(rig.discovery.get());
        OutputPickerModel picker;
        picker.setPane(&music.pane);
        picker.toggle();
        QCOMPARE(picker.count(), 1);
        int told = 0, resets = 0;
        connect(rig.discovery.get(), &AirPlayDiscovery::namesChanged, &picker, [&] { ++told; });
        connect(&picker, &QAbstractItemModel::modelReset, &picker, [&] { ++resets; });

        const auto name = [](int i) { return QStringLiteral("Receiver %1").arg(i, 5, 10, QLatin1Char('0')); };
        constexpr int flood = 20000;
        for (int i = 0; i < flood; ++i)
            rig.avahi->announce({2, 0, name(i), airplay});
        // Signals arrive in order: once the first receiver has gone and the first one waiting came
        // in its room (and the picker heard of it), the whole flood has been handled.
        const int kept = AirPlayDiscovery::maxReceivers;
        rig.avahi->withdraw({2, 0, name(0), airplay});
        rig.avahi->announce({2, 0, sentinel, airplay});
        QTRY_VERIFY_WITH_TIMEOUT(picker.count() > 0 && picker.endpoints().back().name == name(kept), 60000);

        QCOMPARE(rig.discovery->names().size(), kept);
        QCOMPARE(rig.discovery->found().size(), kept);
        QVERIFY(!rig.discovery->names().contains(name(0)));
        QCOMPARE(rig.discovery->names().at(0), name(1));
        QVERIFY(!rig.discovery->names().contains(name(kept + 1)));
        QVERIFY(!rig.discovery->names().contains(sentinel));
        QCOMPARE(picker.count(), 1 + kept);
        QCOMPARE(resets, 0);
        QVERIFY2(told < kept / 4, qPrintable(QString::number(told)));
        QVERIFY(picker.showing());
    }

    // Receivers announced while the list is full are listed once others have gone, however many
    // came before them: past the browser's room the daemon is asked again when room is made, also
    // when it never says its browsers announced all it holds (they count as done once quiet). The
    // daemon's browsers do not pile up, and what is kept stays bounded.
    void announcedWhileFullListedWhenRoomIsMade_data()
    {
        QTest::addColumn<int>("flood");
        QTest::addColumn<int>("removed");
        QTest::addColumn<bool>("neverDone");
        QTest::newRow("20,000, then all of them removed") << 20000 << 20000 << false;
        QTest::newRow("20,000, then all but the last 50 removed") << 20000 << 19950 << false;
        QTest::newRow("past the list, within the browser's room") << 250 << 100 << false;
        QTest::newRow("20,000, all removed, a daemon never saying it announced all") << 20000 << 20000 << true;
    }
    void announcedWhileFullListedWhenRoomIsMade()
    {
        QFETCH(int, flood);
        QFETCH(int, removed);
        QFETCH(bool, neverDone);
        Rig rig;
        QVERIFY(rig.make(QStringLiteral("studio-host")));
        rig.avahi->holdReplayEnds = neverDone; // and endReplays() is never called
        rig.discovery->start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.avahi->browsed.size(), 2, ceiling);
        QVERIFY(rig.settle());

        const auto name = [](int i) { return QStringLiteral("Receiver %1").arg(i, 5, 10, QLatin1Char('0')); };
        const QString kitchen = QStringLiteral("Kitchen Speaker");
        for (int i = 0; i < flood; ++i)
            rig.avahi->announce({2, 0, name(i), airplay});
        rig.avahi->announce({2, 0, kitchen, airplay});
        QTRY_COMPARE_WITH_TIMEOUT(rig.names().size(), std::min(flood, AirPlayDiscovery::maxReceivers), 60000);
        QVERIFY(!rig.names().contains(kitchen));
        QVERIFY(rig.discovery->found().size() <= AirPlayDiscovery::maxReceivers);

        for (int i = 0; i < removed; ++i)
            rig.avahi->withdraw({2, 0, name(i), airplay});
        QStringList expected{kitchen};
        for (int i = removed; i < flood; ++i)
            expected << name(i);
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), expected, 60000);
        QVERIFY(rig.settle());
        QCOMPARE(rig.names(), expected);
        QCOMPARE(rig.discovery->found().value(kitchen), 1);
        QCOMPARE(rig.avahi->browsers(), 2);
        QVERIFY2(rig.avahi->browsed.size() <= 6, qPrintable(rig.avahi->browsed.join(QLatin1Char(','))));
    }

    // Receivers listed leave, in rounds of 200, while many more wait for the browser's room: one at
    // a time with the event loop left to run idle after each, or all at once. Each new browser has
    // the daemon announce everything it holds, so it is asked again only once the browsers asked
    // last have said they announced all (here the daemon says so at once, or when the test lets
    // it: a daemon still replaying a large cache): then one asking answers every removal heard
    // meanwhile. Those that waited are listed all the same.
    void removalsWhileReplayingBrowseOnce_data()
    {
        QTest::addColumn<bool>("oneAtATime");
        QTest::addColumn<bool>("replaysHeld");
        QTest::addColumn<bool>("signalsFirst");
        QTest::newRow("one at a time while the daemon replays") << true << true << false;
        QTest::newRow("one at a time while it replays, its signals before its replies") << true << true << true;
        QTest::newRow("all at once, replays done at once") << false << false << false;
        QTest::newRow("all at once, the daemon done before its replies") << false << false << true;
    }
    void removalsWhileReplayingBrowseOnce()
    {
        QFETCH(bool, oneAtATime);
        QFETCH(bool, replaysHeld);
        QFETCH(bool, signalsFirst);
        Rig rig;
        QVERIFY(rig.make(QStringLiteral("studio-host")));
        rig.avahi->signalsFirst = signalsFirst;
        rig.discovery->start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.avahi->browsed.size(), 2, ceiling);
        QVERIFY(rig.settle());

        const auto name = [](int i) { return QStringLiteral("Receiver %1").arg(i, 5, 10, QLatin1Char('0')); };
        const int kept = AirPlayDiscovery::maxReceivers;
        const auto listed = [&](int first) {
            QStringList names;
            for (int i = first; i < first + kept; ++i)
                names << name(i);
            return names;
        };
        // After the last round more are present than the browser has room for.
        constexpr int rounds = 3, perRound = 200;
        const int flood = AirPlayDiscovery::maxAnnounced + (rounds + 1) * perRound;
        for (int i = 0; i < flood; ++i)
            rig.avahi->announce({2, 0, name(i), airplay});
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), listed(0), 60000);

        // Browses allowed since the flood (each makes a browser per service type): one when a
        // round starts after the browsers made last have said they are done, and one each time
        // they say so after removals made room.
        int browses = 0;
        const auto allowed = [&] { return 2 * (1 + browses); };
        const auto counts = [&] {
            return QStringLiteral("%1 browsers made (%2 allowed), %3 announcements replayed")
                .arg(rig.avahi->browsed.size())
                .arg(allowed())
                .arg(rig.avahi->replayed);
        };
        rig.avahi->holdReplayEnds = replaysHeld;
        int gone = 0;
        for (int round = 0; round < rounds; ++round) {
            if (round == 0 || !replaysHeld)
                ++browses;
            for (int i = 0; i < perRound; ++i) {
                const QString leaving = name(gone++);
                rig.avahi->withdraw({2, 0, leaving, airplay});
                if (!oneAtATime)
                    continue;
                QVERIFY(waitFor([&] { return !rig.discovery->names().contains(leaving); }));
                idle();
                // The daemon counts calls as they come: the last one may still be on its way.
                QVERIFY2(rig.avahi->browsed.size() <= allowed(), qPrintable(counts()));
            }
            // Those kept by the browser, and from the second round on those announced again.
            QVERIFY2(waitFor([&] { return rig.names() == listed(gone); }, 60000), qPrintable(counts()));
            QVERIFY2(rig.avahi->browsed.size() <= allowed(), qPrintable(counts()));
            if (replaysHeld) {
                rig.avahi->endReplays();
                ++browses;
                QVERIFY2(waitFor([&] { return rig.avahi->browsed.size() >= allowed(); }), qPrintable(counts()));
                // Calls come in order: any made before this one has come too.
                QVERIFY2(rig.avahi->browsed.size() == allowed(), qPrintable(counts()));
            }
        }
        rig.avahi->holdReplayEnds = false;
        rig.avahi->endReplays();
        QVERIFY2(waitFor([&] { return rig.names() == listed(gone) && rig.avahi->browsers() == 2; }, 60000),
                 qPrintable(counts()));
        QVERIFY2(rig.avahi->browsed.size() <= allowed(), qPrintable(counts()));
        QVERIFY2(rig.avahi->replayed <= browses * flood, qPrintable(counts()));
    }

    // No daemon: an empty list and no error; a daemon that appears later is browsed.
    void noDaemon()
    {
        Rig rig;
        QVERIFY(rig.make(QStringLiteral("studio-host"), false));
        rig.discovery->start();
        QVERIFY(rig.names().isEmpty());
        rig.avahi->announce({2, 0, QStringLiteral("Den"), airplay});
        QVERIFY(rig.avahi->start());
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), QStringList{"Den"}, ceiling);
    }
};

QTEST_GUILESS_MAIN(TestAirPlayDiscovery)
#include "tst_airplaydiscovery.moc"
