/*
 * Plays the Avahi daemon on a test's D-Bus connection: the server object at "/" answers
 * GetHostName and ServiceBrowserNew, and each browser gets its own FakeAvahiBrowser at a numbered
 * path. Announced services are kept in m_services under a serial, found again through m_serialOf
 * by keyOf, so a new browser replays them in the order they first appeared. Later announce and
 * withdraw calls signal every live browser of the same type. A replay ends with signalDone unless
 * holdReplayEnds parks the path in m_heldEnds for endReplays.
 */
#include "FakeAvahi.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tavrenhold::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.Avahi");
}

FakeAvahi::FakeAvahi(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

FakeAvahi::~FakeAvahi() { stop(); }

bool FakeAvahi::start()
{
    // The "/" object stays registered through stop, so a restart only takes the service name
    // again.
    if (!m_registered) {
        if (!m_bus.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAllSlots))
            return false;
        m_registered = true;
    }
    return m_bus.registerService(service);
}

void FakeAvahi::stop()
{
    if (!m_bus.isConnected())
        return;
    m_bus.unregisterService(service);
    for (const Browser &browser : std::as_const(m_browsers)) {
        m_bus.unregisterObject(browser.path);
        browser.object->deleteLater();
    }
    m_browsers.clear();
    m_heldEnds.clear();
}

QString FakeAvahi::GetHostName() { return hostName; }

QDBusObjectPath FakeAvahi::ServiceBrowserNew(int, int, const QString &type, const QString &, uint)
{
    browsed << type;
    // Paths count up from 1 and are never reused: the third browser made is
    // /Client1/ServiceBrowser3 even if the first two were freed.
    const QString path = QStringLiteral("/Client1/ServiceBrowser%1").arg(++m_serial);
    auto *object = new FakeAvahiBrowser(*this, path);
    m_bus.registerObject(path, object, QDBusConnection::ExportAllSlots);
    m_browsers << Browser{path, type, object};
    // The browser is looked up by path when the replay runs, because a deferred replay may find it
    // freed already.
    auto announcePresent = [this, path] {
        const auto it = std::find_if(m_browsers.cbegin(), m_browsers.cend(), [&](const Browser &b) { return b.path == path; });
        if (it == m_browsers.cend())
            return; // freed already
        // m_services is ordered by serial, so the replay follows the order services first
        // appeared.
        for (const auto &[serial, s] : m_services) {
            if (s.type != it->type)
                continue;
            signal(*it, "ItemNew", s);
            ++replayed;
        }
        if (holdReplayEnds)
            m_heldEnds << path;
        else
            signalDone(path);
    };
    // Run now, the ItemNew signals leave before the reply that carries the path; deferred by a
    // zero timer, they follow it.
    if (signalsFirst)
        announcePresent();
    else
        QTimer::singleShot(0, this, announcePresent);
    return QDBusObjectPath(path);
}

void FakeAvahi::endReplays()
{
    // The held list is emptied first, so each path is done once; signalDone skips freed browsers.
    for (const QString &path : std::exchange(m_heldEnds, {}))
        signalDone(path);
}

void FakeAvahi::free(const QString &path)
{
    for (qsizetype i = 0; i < m_browsers.size(); ++i) {
        if (m_browsers[i].path != path)
            continue;
        m_bus.unregisterObject(path);
        // Free reaches here from inside the browser's own slot, so the object is deleted later,
        // not while that slot runs.
        m_browsers[i].object->deleteLater();
        m_browsers.removeAt(i);
        return;
    }
}

QString FakeAvahi::keyOf(const Service &s)
{
    // Interface 2, protocol 0, type "_x._tcp", name "A" give "2|0|_x._tcp|A", so the same service
    // on IPv6 is a separate entry.
    return QStringLiteral("%1|%2|%3|%4").arg(s.interface).arg(s.protocol).arg(s.type, s.name);
}

void FakeAvahi::announce(const Service &s)
{
    const QString key = keyOf(s);
    // A repeat announce keeps its first serial and replay place, yet still sends ItemNew to live
    // browsers.
    if (!m_serialOf.contains(key)) {
        m_serialOf.insert(key, ++m_serviceSerial);
        m_services.emplace(m_serviceSerial, s);
    }
    for (const Browser &browser : std::as_const(m_browsers)) {
        if (browser.type == s.type)
            signal(browser, "ItemNew", s);
    }
}

void FakeAvahi::withdraw(const Service &s)
{
    // Serials start at 1 and take gives 0 for an unknown key, so withdrawing an unannounced
    // service erases nothing but still sends ItemRemove.
    if (const auto serial = m_serialOf.take(keyOf(s)))
        m_services.erase(serial);
    for (const Browser &browser : std::as_const(m_browsers)) {
        if (browser.type == s.type)
            signal(browser, "ItemRemove", s);
    }
}

void FakeAvahi::signalDone(const QString &path)
{
    const bool live = std::any_of(m_browsers.cbegin(), m_browsers.cend(), [&](const Browser &b) { return b.path == path; });
    if (!live)
        return; // freed already
    for (const char *member : {"CacheExhausted", "AllForNow"}) {
        m_bus.send(QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.Avahi.ServiceBrowser"),
                                              QString::fromLatin1(member)));
    }
}

void FakeAvahi::signal(const Browser &browser, const char *member, const Service &s)
{
    QDBusMessage message = QDBusMessage::createSignal(browser.path, QStringLiteral("org.freedesktop.Avahi.ServiceBrowser"),
                                                      QString::fromLatin1(member));
    message << s.interface << s.protocol << s.name << s.type << QStringLiteral("local") << 0u;
    m_bus.send(message);
}

} // namespace tavrenhold::test
