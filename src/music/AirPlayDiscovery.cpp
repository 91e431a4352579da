/*
 * Keeps the list of AirPlay receivers a service browser reports, counting the live announcements
 * behind each display name and leaving out this machine's names and other Macs. Browser signals
 * reach considerAdding, considerRemoving and the cleared handler. Host name and sink changes reach
 * refreshLocalNames. Each of these ends in changed(), which marks the cached list stale. names()
 * rebuilds that list lazily from m_announced, and notify() compares it with the last emitted list,
 * so namesChanged is sent only when the listed names really differ.
 */
#include "AirPlayDiscovery.h"

#include "AudioOutput.h"

#include <QCollator>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace tavrenhold {

AirPlayDiscovery::AirPlayDiscovery(std::unique_ptr<platform::ServiceBrowser> browser, platform::AudioSystem *audio,
                                   QObject *parent)
    : QObject(parent), m_browser(std::move(browser)), m_audio(audio)
{
    // Without a browser nothing is ever announced, and only the local names are kept up to date.
    if (m_browser) {
        connect(m_browser.get(), &platform::ServiceBrowser::found, this,
                [this](const QString &type, const QString &name) { considerAdding(displayName(type, name)); });
        connect(m_browser.get(), &platform::ServiceBrowser::removed, this,
                [this](const QString &type, const QString &name) { considerRemoving(displayName(type, name)); });
        // The browser has dropped all its services, so every count goes at once instead of through
        // considerRemoving one by one.
        connect(m_browser.get(), &platform::ServiceBrowser::cleared, this, [this] {
            m_announced.clear();
            changed();
        });
        connect(m_browser.get(), &platform::ServiceBrowser::hostNameChanged, this, &AirPlayDiscovery::refreshLocalNames);
    }
    // The built-in outputs may be described after receivers were announced.
    if (m_audio)
        connect(m_audio, &platform::AudioSystem::sinksChanged, this, &AirPlayDiscovery::refreshLocalNames);
    // Local names are read here already, so isLocal filters correctly even before start() is
    // called.
    refreshLocalNames();
}

std::unique_ptr<AirPlayDiscovery> AirPlayDiscovery::makeAvahi(platform::AudioSystem *audio, QObject *parent)
{
    return std::make_unique<AirPlayDiscovery>(platform::ServiceBrowser::makeAvahi({airPlayType, raopType}, maxAnnounced),
                                              audio, parent);
}

void AirPlayDiscovery::start()
{
    // The refresh runs on every call; only the first call starts the browser, and m_running guards
    // against starting it twice.
    refreshLocalNames();
    if (m_running)
        return;
    m_running = true;
    if (m_browser)
        m_browser->start();
}

QString AirPlayDiscovery::displayName(const QString &type, const QString &name)
{
    // The first '@' is the split point: "0011@Kitchen" under "_raop._tcp" gives "Kitchen", while
    // the same name under "_airplay._tcp", or a RAOP name without '@', comes back unchanged.
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    if (type.contains(QLatin1String("raop")) && at >= 0)
        return name.mid(at + 1);
    return name;
}

void AirPlayDiscovery::refreshLocalNames()
{
    QSet<QString> names;
    // An empty name is contained in every receiver's name and would hide them all: never kept.
    auto add = [&names](const QString &name) {
        // Whitespace-only names are rejected too, but a kept name is stored untrimmed.
        if (!name.trimmed().isEmpty())
            names.insert(name);
    };
    if (m_browser)
        add(m_browser->hostName());
    add(QSysInfo::machineHostName());
    if (m_audio) {
        for (const AudioOutputEndpoint &device : audiooutput::devices(m_audio->sinks())) {
            if (device.transport == AudioOutputEndpoint::Transport::builtIn)
                add(device.name);
        }
    }
    // QSet equality ignores order, so reading the same names again causes no change.
    if (names == m_localNames)
        return;
    m_localNames = names;
    changed();
}

bool AirPlayDiscovery::isLocal(const QString &name) const
{
    for (const QString &local : std::as_const(m_localNames)) {
        // Containment runs both ways and ignores case: local "Studio" hides receiver "Studio
        // Speaker", and local "Den-Laptop" hides receiver "den".
        if (name.contains(local, Qt::CaseInsensitive) || local.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void AirPlayDiscovery::considerAdding(const QString &raw)
{
    const QString name = raw.trimmed();
    if (name.isEmpty())
        return;
    // Macs are dropped before counting, so they never take room in m_announced or touch
    // maxAnnounced.
    for (const char *model : {"macbook", "imac", "mac mini", "mac studio", "mac pro"}) {
        if (name.contains(QLatin1String(model), Qt::CaseInsensitive))
            return;
    }
    // A second announcement of the same name, such as its other service type, only raises the
    // count and keeps the first arrival stamp.
    const auto it = m_announced.find(name);
    if (it != m_announced.end()) {
        ++it->count;
        return;
    }
    // At the cap a new name is dropped outright rather than kept waiting; it is not recorded even
    // if room opens later.
    if (m_announced.size() >= maxAnnounced)
        return;
    // The stamp is pre-incremented, so the first name gets 1, and stamps strictly increase, which
    // makes them unique.
    m_announced.insert(name, {1, ++m_order});
    // The newest name is listed only when the list has room.
    if (!m_stale && m_names.size() >= maxReceivers)
        return;
    changed();
}

void AirPlayDiscovery::considerRemoving(const QString &raw)
{
    const QString name = raw.trimmed();
    const auto it = m_announced.find(name);
    if (it == m_announced.end())
        return;
    // Another announcement still carries this name, so it stays listed.
    if (it->count > 1) {
        --it->count;
        return;
    }
    m_announced.erase(it);
    // One waiting, or this machine's, leaves the list as it is.
    if (!m_stale && !m_names.contains(name))
        return;
    changed();
}

QMap<QString, int> AirPlayDiscovery::found() const
{
    QMap<QString, int> found;
    for (const QString &name : names())
        found.insert(name, m_announced.value(name).count);
    return found;
}

QStringList AirPlayDiscovery::names() const
{
    // m_names and m_stale are mutable, so this const reader can rebuild the cache.
    if (!m_stale)
        return m_names;
    m_stale = false;
    std::vector<std::pair<quint64, QString>> listable;
    for (auto it = m_announced.cbegin(); it != m_announced.cend(); ++it) {
        // The stamp comes first in each pair, so the comparisons below order by arrival; stamps
        // are unique, so the string never decides.
        if (!isLocal(it.key()))
            listable.emplace_back(it->order, it.key());
    }
    // The first to come are listed; the rest wait.
    if (listable.size() > size_t(maxReceivers)) {
        // Partial selection moves the maxReceivers earliest stamps to the front in unspecified
        // order, since they are sorted by name below; for example, 250 listable names keep the
        // first 200 arrivals and 50 wait.
        std::nth_element(listable.begin(), listable.begin() + maxReceivers, listable.end());
        listable.resize(maxReceivers);
    }
    QStringList names;
    names.reserve(qsizetype(listable.size()));
    for (auto &entry : listable)
        names << std::move(entry.second);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Equal ignoring case: a fixed order all the same, whatever order the names came in.
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        // "Kitchen" and "kitchen" collate equal; a < b then compares code units, putting "Kitchen"
        // first.
        return order != 0 ? order < 0 : a < b;
    });
    m_names = names;
    return m_names;
}

void AirPlayDiscovery::changed()
{
    m_stale = true;
    // The first change of a turn that alters the list is told at once, the rest together when the
    // turn is over.
    if (m_turnOpen || !notify())
        return;
    // A turn opens only when notify() actually emitted, so changes that leave the list as it is
    // schedule nothing.
    m_turnOpen = true;
    QTimer::singleShot(0, this, [this] {
        m_turnOpen = false;
        notify();
    });
}

bool AirPlayDiscovery::notify()
{
    const QStringList now = names();
    // The comparison is against the last emitted list, not the last built one, so a change that is
    // undone within a turn emits nothing.
    if (now == m_notified)
        return false;
    m_notified = now;
    Q_EMIT namesChanged();
    return true;
}

} // namespace tavrenhold
