// The audio-output operations over plain sink records: which sinks are devices, their transport
// and icon, the order of the list, the merge with AirPlay receivers, the default endpoint, and what
// a choice asks of the sound server.

#include "fakes/FakeAudioSystem.h"
#include "music/AudioOutput.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tavrenhold;
using platform::PortType;
using platform::SinkRecord;
using test::sink;
using Transport = AudioOutputEndpoint::Transport;

// Both types travel through QTest data columns and QFETCH, so both must be registered as
// metatypes.
Q_DECLARE_METATYPE(Transport)
Q_DECLARE_METATYPE(SinkRecord)

namespace {

// Collects each endpoint's display name in list order, so a whole ordering can be checked with one
// QCOMPARE.
QStringList names(const std::vector<AudioOutputEndpoint> &list)
{
    QStringList out;
    for (const auto &e : list)
        out << e.name;
    return out;
}

// Collects ids in list order; device rows read "ca-" plus the sink index and receiver rows read
// "ap-" plus the receiver name, as the expectations below show.
QStringList ids(const std::vector<AudioOutputEndpoint> &list)
{
    QStringList out;
    for (const auto &e : list)
        out << e.id;
    return out;
}

} // namespace

class TestOutputs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fix a precedence, not just a mapping. A name starting with a RAOP prefix ("raop."
    // or "raop_sink.") wins over any bus, but "raop" later in the name does not. Bluetooth wins
    // over an HDMI port. An HDMI or TV port, or a tv form factor, gives display and wins over usb.
    // Usb wins over the internal form factor. An internal form factor or speaker port gives
    // builtIn. Everything else, headphone port included, is other.
    void transportOfASink_data()
    {
        QTest::addColumn<SinkRecord>("record");
        QTest::addColumn<Transport>("expected");
        const QString bt = QStringLiteral("bluetooth");
        const QString usb = QStringLiteral("usb");
        QTest::newRow("PulseAudio RAOP sink") << sink(1, "raop.kitchen.local", "Kitchen", usb) << Transport::airPlay;
        QTest::newRow("PipeWire RAOP sink") << sink(1, "raop_sink.Kitchen.local", "Kitchen", bt) << Transport::airPlay;
        QTest::newRow("name merely containing raop") << sink(1, "alsa.raop", "Odd", usb) << Transport::usb;
        QTest::newRow("bluetooth before display")
            << sink(1, "bluez_sink.a", "TV Speaker", bt, "tv", PortType::hdmi) << Transport::bluetooth;
        QTest::newRow("HDMI port") << sink(1, "alsa_output.hdmi", "HDMI", "pci", {}, PortType::hdmi) << Transport::display;
        QTest::newRow("TV port") << sink(1, "alsa_output.tv", "TV", "pci", {}, PortType::tv) << Transport::display;
        QTest::newRow("TV form factor, display before usb") << sink(1, "x", "Big", usb, "tv") << Transport::display;
        QTest::newRow("usb before internal") << sink(1, "x", "DAC", usb, "internal") << Transport::usb;
        QTest::newRow("internal form factor") << sink(1, "x", "Speakers", "pci", "internal") << Transport::builtIn;
        QTest::newRow("Speaker port") << sink(1, "x", "Speakers", "pci", {}, PortType::speaker) << Transport::builtIn;
        QTest::newRow("headphone port is other") << sink(1, "x", "Jack", "pci", {}, PortType::headphones) << Transport::other;
        QTest::newRow("nothing known") << sink(1, "x", "Thing") << Transport::other;
    }
    void transportOfASink()
    {
        QFETCH(SinkRecord, record);
        QFETCH(Transport, expected);
        QCOMPARE(audiooutput::transport(record), expected);
    }

    // Name rules come before the transport. "homepod" in any case gives homepod.fill. "Apple TV",
    // or "tv" as the last word or whole name, gives appletv.fill for both symbols. The "TVs
    // Corner" row shows that tv at the start of a longer word does not count. Headphone and
    // AirPods names change only the device symbol. Otherwise the device symbol follows the
    // transport, and the receiver symbol falls back to airplayaudio.
    void iconOfAnEndpoint_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("receiver");
        QTest::newRow("HomePod any case") << "Kitchen HOMEPOD" << Transport::usb << "homepod.fill"
                                          << "homepod.fill";
        QTest::newRow("Apple TV") << "Den Apple TV 4K" << Transport::other << "appletv.fill"
                                  << "appletv.fill";
        QTest::newRow("ends in tv") << "Living Room TV" << Transport::airPlay << "appletv.fill"
                                    << "appletv.fill";
        QTest::newRow("just tv") << "TV" << Transport::usb << "appletv.fill"
                                 << "appletv.fill";
        QTest::newRow("tv inside a word") << "TVs Corner" << Transport::usb << "hifispeaker.fill"
                                          << "airplayaudio";
        QTest::newRow("headphones: device only") << "Studio Headphones" << Transport::usb << "headphones"
                                                 << "airplayaudio";
        QTest::newRow("airpods: device only") << "AirPods Pro" << Transport::bluetooth << "headphones"
                                              << "airplayaudio";
        QTest::newRow("built-in") << "Speakers" << Transport::builtIn << "laptopcomputer"
                                  << "airplayaudio";
        QTest::newRow("airplay") << "Den" << Transport::airPlay << "airplayaudio"
                                 << "airplayaudio";
        QTest::newRow("bluetooth") << "Speaker" << Transport::bluetooth << "headphones"
                                   << "airplayaudio";
        QTest::newRow("display") << "Monitor" << Transport::display << "appletv.fill"
                                 << "airplayaudio";
        QTest::newRow("usb") << "DAC" << Transport::usb << "hifispeaker.fill"
                             << "airplayaudio";
        QTest::newRow("other") << "Jack" << Transport::other << "hifispeaker.fill"
                               << "airplayaudio";
    }
    // Both symbols are checked for one name. receiverSymbol takes no transport, so only the name
    // can move it off airplayaudio.
    void iconOfAnEndpoint()
    {
        QFETCH(QString, name);
        QFETCH(Transport, transport);
        QFETCH(QString, device);
        QFETCH(QString, receiver);
        QCOMPARE(audiooutput::symbol(name, transport), device);
        QCOMPARE(audiooutput::receiverSymbol(name), receiver);
    }

    // Virtual sinks, sinks without channels or a description, and a second sink of the same
    // description are no devices; a description that differs only in case is another device.
    void listsOnlyUsableSinks()
    {
        // Each of these three records fails exactly one rule: abstract class, filter class and
        // zero channels.
        SinkRecord plainNull = sink(4, "null", "Null Output");
        plainNull.deviceClass = QStringLiteral("abstract");
        SinkRecord filter = sink(5, "eq", "Equalizer");
        filter.deviceClass = QStringLiteral("filter");
        SinkRecord silent = sink(6, "mono", "No Channels", "usb");
        silent.channels = 0;
        // Expected outcomes: 7 is kept. 8 is dropped for its empty description. 9 repeats "Zebra
        // DAC", so it is dropped even though its port differs, and the first one listed stays. 10
        // differs only in case and is kept.
        const std::vector<SinkRecord> sinks{
            sink(7, "dac", "Zebra DAC", "usb"),
            plainNull,
            filter,
            silent,
            sink(8, "unnamed", {}, "usb"),
            sink(9, "dac2", "Zebra DAC", "usb", {}, PortType::hdmi),
            sink(10, "dac3", "zebra dac", "usb"),
        };
        const auto list = audiooutput::devices(sinks);
        // Only the survivors remain, in this order; their ids are "ca-" plus the sink index, so
        // ca-7 and ca-10.
        QCOMPARE(ids(list), (QStringList{"ca-7", "ca-10"}));
        QCOMPARE(list[0].kind, AudioOutputEndpoint::Kind::coreAudio(7));
        QCOMPARE(list[0].transport, Transport::usb);
    }

    // The order under test puts the built-in sink first whatever its name, then sorts the others
    // by name ignoring case.
    void builtInLeadsThenNamesIgnoringCase()
    {
        const std::vector<SinkRecord> sinks{
            sink(1, "dac", "Zebra DAC", "usb"),
            sink(2, "bt", "AirPods Pro", "bluetooth"),
            sink(3, "speakers", "Zz Built-in", "pci", "internal"),
            sink(4, "jack", "apple jack"),
        };
        const auto list = audiooutput::devices(sinks);
        // Ignoring case: "airpods" < "apple" because 'i' < 'p', and both come before "zebra". A
        // case-sensitive sort would instead put "Zebra DAC" ahead of "apple jack".
        QCOMPARE(names(list), (QStringList{"Zz Built-in", "AirPods Pro", "apple jack", "Zebra DAC"}));
        QCOMPARE(list[0].symbol, QStringLiteral("laptopcomputer"));
        QCOMPARE(list[1].symbol, QStringLiteral("headphones"));
        QCOMPARE(list[3].symbol, QStringLiteral("hifispeaker.fill"));
    }

    void mergesReceiversThatAreNoDevice()
    {
        const std::vector<SinkRecord> sinks{sink(3, "speakers", "Built-in Speakers", "pci", "internal"),
                                            sink(5, "raop.den", "Den", {})};
        // "DEN" is dropped because it equals the device "Den" ignoring case. "Den Speakers" stays,
        // since only a whole-name match counts. Surviving receivers follow the devices in the
        // order given.
        const auto list = audiooutput::endpoints(
            sinks, {"bedroom", "DEN", "Den Speakers", "Kitchen HomePod", "Living Room TV", "Studio Headphones"});
        QCOMPARE(ids(list), (QStringList{"ca-3", "ca-5", "ap-bedroom", "ap-Den Speakers", "ap-Kitchen HomePod",
                                         "ap-Living Room TV", "ap-Studio Headphones"}));
        // A full equality check covers id, name, kind, transport and symbol; the receiver's symbol
        // comes from its name, hence appletv.fill for a name ending in TV.
        const AudioOutputEndpoint tv{"ap-Living Room TV", "Living Room TV", AudioOutputEndpoint::Kind::airPlay(),
                                     Transport::airPlay, "appletv.fill"};
        QCOMPARE(list[5], tv);
        QCOMPARE(list[4].symbol, QStringLiteral("homepod.fill"));
        QCOMPARE(list[6].symbol, QStringLiteral("airplayaudio"));
        // The RAOP sink stays a device row with a ca- id, but its transport is airPlay.
        QCOMPARE(list[1].transport, Transport::airPlay);
    }

    // A device maps to its ca- id. A RAOP sink maps to "ap-" plus its description. A virtual sink,
    // though absent from the device list, still gets its ca- id. A sink without a description, an
    // empty default name, or a name matching no sink gives no id.
    void defaultEndpoint_data()
    {
        QTest::addColumn<QString>("defaultName");
        QTest::addColumn<QString>("expected"); // "-" for nothing
        QTest::newRow("a device") << "dac"
                                  << "ca-7";
        QTest::newRow("an AirPlay sink by its name") << "raop.den"
                                                     << "ap-Den";
        QTest::newRow("a virtual sink still has an id") << "null"
                                                        << "ca-4";
        QTest::newRow("no description") << "blank"
                                        << "-";
        QTest::newRow("no default sink") << ""
                                         << "-";
        QTest::newRow("a default that is not listed") << "gone"
                                                      << "-";
    }
    void defaultEndpoint()
    {
        QFETCH(QString, defaultName);
        QFETCH(QString, expected);
        SinkRecord plainNull = sink(4, "null", "Null Output");
        plainNull.deviceClass = QStringLiteral("abstract");
        const std::vector<SinkRecord> sinks{sink(7, "dac", "Zebra DAC", "usb"), sink(2, "raop.den", "Den"), plainNull,
                                            sink(9, "blank", {})};
        const auto id = audiooutput::defaultEndpointID(sinks, defaultName);
        // value_or turns an empty optional into the "-" marker used by the rows.
        QCOMPARE(id.value_or(QStringLiteral("-")), expected);
    }

    // Choosing a row asks the server for the sink by its own name; a row whose sink went or was
    // renumbered (another sink now has the index) asks nothing. A receiver row chooses the first
    // AirPlay sink whose description contains its name, any case; without one nothing happens.
    void choosing_data()
    {
        // chosen is what select returns; call is the one request the fake server should have
        // recorded, or empty for none.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("call");
        QTest::newRow("a device") << "ca-7"
                                  << "Zebra DAC" << true << "choose:dac";
        QTest::newRow("a sink that went") << "ca-12"
                                          << "Gone" << false << "";
        // Sink 7 still exists, but its description is "Zebra DAC", not "Old DAC". A ca- row must
        // match by both index and name before anything is asked.
        QTest::newRow("an index now worn by another sink") << "ca-7"
                                                           << "Old DAC" << false << "";
        // Sink 3 "Kitchen Bar" has no RAOP name. Sink 4 "KITCHEN HomePod" comes before sink 5
        // "Kitchen", so raop.k2 is chosen even though raop.k1's description is the exact name.
        QTest::newRow("a receiver with a RAOP sink") << "ap-kitchen"
                                                     << "kitchen" << true << "choose:raop.k2";
        QTest::newRow("a receiver without one") << "ap-Attic"
                                                << "Attic" << false << "";
        QTest::newRow("an empty receiver name") << "ap-"
                                                << "" << false << "";
    }
    void choosing()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(bool, chosen);
        QFETCH(QString, call);
        test::FakeAudioSystem audio;
        // "Kitchen Bar" is not AirPlay; of two RAOP sinks naming Kitchen the first wins.
        audio.setSinks({sink(7, "dac", "Zebra DAC", "usb"), sink(3, "bar", "Kitchen Bar", "usb"),
                        sink(4, "raop.k2", "KITCHEN HomePod"), sink(5, "raop.k1", "Kitchen")},
                       QStringLiteral("dac"));
        // The id prefix decides the kind. For a ca- id the index is the text after the
        // three-character prefix, so "ca-12" gives 12.
        const bool airPlay = id.startsWith(QLatin1String("ap-"));
        const AudioOutputEndpoint endpoint{id,
                                           name,
                                           airPlay ? AudioOutputEndpoint::Kind::airPlay()
                                                   : AudioOutputEndpoint::Kind::coreAudio(id.mid(3).toUInt()),
                                           airPlay ? Transport::airPlay : Transport::usb,
                                           {}};
        bool done = false;
        // The completion callback only flips a flag, so the test can tell when the fake answers
        // relative to the select call.
        QCOMPARE(AudioOutput(audio).select(endpoint, [&done] { done = true; }), chosen);
        // The fake records each request as a string such as "choose:dac". An empty expectation
        // means no request reached the server at all.
        QCOMPARE(audio.calls, call.isEmpty() ? QStringList() : QStringList{call});
        if (chosen) {
            QVERIFY(!done); // answered later, never inside the call
            // QTRY_VERIFY spins the event loop until the deferred answer arrives.
            QTRY_VERIFY(done);
        }
    }
};

// GUI-less main still creates a core application, whose event loop QTRY_VERIFY needs to deliver
// the fake's later answer.
QTEST_GUILESS_MAIN(TestOutputs)
#include "tst_outputs.moc"
