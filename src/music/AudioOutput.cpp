/*
 * Turns the sound server's sink records into the outputs the music pane offers, and maps a chosen
 * output back to a sink. Sinks get the id "ca-" plus their index, and receivers known only by name
 * get "ap-" plus that name. sinkFor and defaultEndpointID parse and produce these ids. The free
 * functions in audiooutput work on records passed in. AudioOutput applies them to the
 * AudioSystem's current sinks and asks it to choose a sink.
 */
#include "AudioOutput.h"

#include "music/Logging.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

namespace tavrenhold {

namespace audiooutput {

using platform::PortType;
using platform::SinkRecord;

namespace {

const QString coreAudioPrefix = QStringLiteral("ca-");
const QString airPlayPrefix = QStringLiteral("ap-");

bool namesTV(const QString &lower)
{
    // Expects lowercased input: "bedroom tv" and "tv" match, "tvbox" and "nottv" do not, because
    // the suffix needs a leading space.
    return lower.contains(QLatin1String("apple tv")) || lower == QLatin1String("tv") || lower.endsWith(QLatin1String(" tv"));
}

QCollator caseless()
{
    // A fresh collator is built on each call and returned by value.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

// The order of the checks decides mixed cases: a Bluetooth sink with form factor "tv" is
// bluetooth, and a USB sink whose active port is HDMI is display.
Transport transport(const SinkRecord &sink)
{
    // RAOP sinks: PulseAudio names them "raop.…", PipeWire "raop_sink.…".
    if (sink.name.startsWith(QLatin1String("raop")))
        return Transport::airPlay;
    if (sink.bus == QLatin1String("bluetooth"))
        return Transport::bluetooth;
    if (sink.activePort == PortType::hdmi || sink.activePort == PortType::tv || sink.formFactor == QLatin1String("tv"))
        return Transport::display;
    if (sink.bus == QLatin1String("usb"))
        return Transport::usb;
    if (sink.formFactor == QLatin1String("internal") || sink.activePort == PortType::speaker)
        return Transport::builtIn;
    return Transport::other;
}

QString symbol(const QString &name, Transport transport)
{
    // Name hints beat the transport: a Bluetooth "Living Room TV" gets "appletv.fill", and a plain
    // USB device falls through the switch to "hifispeaker.fill".
    const QString lower = name.toLower();
    if (lower.contains(QLatin1String("homepod")))
        return QStringLiteral("homepod.fill");
    if (namesTV(lower))
        return QStringLiteral("appletv.fill");
    if (lower.contains(QLatin1String("headphone")) || lower.contains(QLatin1String("airpods")))
        return QStringLiteral("headphones");
    switch (transport) {
    case Transport::builtIn: return QStringLiteral("laptopcomputer");
    case Transport::airPlay: return QStringLiteral("airplayaudio");
    case Transport::bluetooth: return QStringLiteral("headphones");
    case Transport::display: return QStringLiteral("appletv.fill");
    case Transport::usb:
    case Transport::headphone:
    case Transport::other: break;
    }
    return QStringLiteral("hifispeaker.fill");
}

QString receiverSymbol(const QString &name)
{
    const QString lower = name.toLower();
    if (lower.contains(QLatin1String("homepod")))
        return QStringLiteral("homepod.fill");
    if (namesTV(lower))
        return QStringLiteral("appletv.fill");
    return QStringLiteral("airplayaudio");
}

bool usable(const SinkRecord &sink)
{
    // A sink with zero channels, or an empty description, is never offered, since the description
    // becomes the endpoint's shown name.
    return sink.deviceClass != QLatin1String("abstract") && sink.deviceClass != QLatin1String("filter") && sink.channels >= 1
           && !sink.description.isEmpty();
}

std::vector<AudioOutputEndpoint> devices(const std::vector<SinkRecord> &sinks)
{
    std::vector<AudioOutputEndpoint> result;
    // Deduplication is by exact, case-sensitive description, and happens in server order before
    // sorting, so the first sink of each description wins.
    QSet<QString> taken;
    for (const SinkRecord &sink : sinks) {
        if (!usable(sink) || taken.contains(sink.description))
            continue;
        taken.insert(sink.description);
        const Transport t = transport(sink);
        // The index goes both into the id text and into Kind, so either one can find the sink
        // again.
        result.push_back({coreAudioPrefix + QString::number(sink.index), sink.description,
                          AudioOutputEndpoint::Kind::coreAudio(sink.index), t, symbol(sink.description, t)});
    }
    const QCollator collator = caseless();
    // stable_sort keeps server order between names the caseless collator finds equal.
    std::stable_sort(result.begin(), result.end(), [&](const AudioOutputEndpoint &a, const AudioOutputEndpoint &b) {
        const bool aBuiltIn = a.transport == Transport::builtIn;
        const bool bBuiltIn = b.transport == Transport::builtIn;
        if (aBuiltIn != bBuiltIn)
            return aBuiltIn;
        return collator.compare(a.name, b.name) < 0;
    });
    return result;
}

std::vector<AudioOutputEndpoint> endpoints(const std::vector<SinkRecord> &sinks, const QStringList &airPlayNames)
{
    std::vector<AudioOutputEndpoint> result = devices(sinks);
    // Names are lowercased on both sides: receiver "kitchen" is dropped when a device "Kitchen"
    // exists. Receivers are not deduplicated against each other.
    QSet<QString> deviceNames;
    for (const AudioOutputEndpoint &device : result)
        deviceNames.insert(device.name.toLower());
    for (const QString &name : airPlayNames) {
        if (deviceNames.contains(name.toLower()))
            continue;
        result.push_back(
            {airPlayPrefix + name, name, AudioOutputEndpoint::Kind::airPlay(), Transport::airPlay, receiverSymbol(name)});
    }
    return result;
}

std::optional<QString> defaultEndpointID(const std::vector<SinkRecord> &sinks, const QString &defaultSinkName)
{
    if (defaultSinkName.isEmpty())
        return std::nullopt;
    for (const SinkRecord &sink : sinks) {
        if (sink.name != defaultSinkName)
            continue;
        if (sink.description.isEmpty())
            return std::nullopt;
        // An AirPlay default maps to "ap-" plus its description, which matches a receiver endpoint
        // only when the discovered name equals that description.
        if (transport(sink) == Transport::airPlay)
            return airPlayPrefix + sink.description;
        return coreAudioPrefix + QString::number(sink.index);
    }
    return std::nullopt;
}

std::optional<SinkRecord> airPlaySink(const std::vector<SinkRecord> &sinks, const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    for (const SinkRecord &sink : sinks) {
        // Containment ignoring case: receiver "Kitchen" matches a sink described "Kitchen
        // Speaker"; the first such sink in server order wins.
        if (transport(sink) == Transport::airPlay && sink.description.contains(name, Qt::CaseInsensitive))
            return sink;
    }
    return std::nullopt;
}

std::optional<SinkRecord> sinkFor(const std::vector<SinkRecord> &sinks, const QString &id)
{
    if (!id.startsWith(coreAudioPrefix))
        return std::nullopt;
    bool ok = false;
    // "ca-12" yields 12, while "ca-" alone or "ca-x" fails the conversion and names no sink.
    const quint32 index = id.mid(coreAudioPrefix.size()).toUInt(&ok);
    if (!ok)
        return std::nullopt;
    for (const SinkRecord &sink : sinks) {
        if (sink.index == index)
            return sink;
    }
    return std::nullopt;
}

} // namespace audiooutput

std::vector<AudioOutputEndpoint> AudioOutput::devices() const { return audiooutput::devices(m_audio.sinks()); }

std::vector<AudioOutputEndpoint> AudioOutput::endpoints(const QStringList &airPlayNames) const
{
    return audiooutput::endpoints(m_audio.sinks(), airPlayNames);
}

std::optional<QString> AudioOutput::defaultEndpointID() const
{
    return audiooutput::defaultEndpointID(m_audio.sinks(), m_audio.defaultSinkName());
}

bool AudioOutput::select(const AudioOutputEndpoint &endpoint, std::function<void()> done)
{
    // Receivers are resolved by name through selectAirPlay, because their Kind holds no sink
    // index.
    if (endpoint.kind.tag == AudioOutputEndpoint::Kind::Tag::airPlay)
        return selectAirPlay(endpoint.name, std::move(done));
    // Indices start over when the server restarts: the sink must still carry the endpoint's name.
    const auto sink = audiooutput::sinkFor(m_audio.sinks(), endpoint.id);
    // For example, an index reused after a restart that now carries another description is refused
    // rather than switching to the wrong device.
    if (!sink || sink->description != endpoint.name) {
        qCDebug(lcMusic) << "output not chosen: its device is gone or renamed";
        return false;
    }
    // The sink's server name, not its description, is what gets chosen.
    m_audio.chooseSink(sink->name, std::move(done));
    return true;
}

bool AudioOutput::selectAirPlay(const QString &name, std::function<void()> done)
{
    const auto sink = audiooutput::airPlaySink(m_audio.sinks(), name);
    if (!sink) {
        qCDebug(lcMusic) << "AirPlay output not chosen: no sound server device for it";
        return false;
    }
    m_audio.chooseSink(sink->name, std::move(done));
    return true;
}

void AudioOutput::openSoundSettings() { platform::openSoundSettings(); }

} // namespace tavrenhold
