#include "ServiceBrowser.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

namespace tavrenhold::platform {

namespace {

const QString avahiService = QStringLiteral("org.freedesktop.Avahi");
const QString serverInterface = QStringLiteral("org.freedesktop.Avahi.Server");
const QString browserInterface = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");

QDBusConnection avahiBus()
{
    const QString bus = qEnvironmentVariable("TAVRENHOLD_AVAHI_BUS");
    if (bus.isEmpty() || bus == QLatin1String("system"))
        return QDBusConnection::systemBus();
    if (bus == QLatin1String("session"))
        return QDBusConnection::sessionBus();
    static std::atomic<int> serial{0};
    return QDBusConnection::connectToBus(bus, QStringLiteral("tavrenhold-avahi-%1").arg(++serial));
}

class AvahiServiceBrowser final : public ServiceBrowser {
    Q_OBJECT

public:
    AvahiServiceBrowser(QDBusConnection bus, const QStringList &types, int maxServices)
        : m_bus(std::move(bus)), m_types(types), m_maxServices(maxServices)
    {
        m_quiet.setSingleShot(true);
        connect(&m_quiet, &QTimer::timeout, this, &AvahiServiceBrowser::countQuietAsDone);
    }

    ~AvahiServiceBrowser() override
    {
        // A private connection of our own is closed with us.
        if (m_bus.name().startsWith(QLatin1String("tavrenhold-avahi-")))
            QDBusConnection::disconnectFromBus(m_bus.name());
    }

    void start() override
    {
        if (m_started || !m_bus.isConnected())
            return;
        m_started = true;
        // Signals may come before the reply that names the browser: listen on every path first and
        // tell the browsers apart by the type they carry.
        for (const char *member : {"ItemNew", "ItemRemove"}) {
            m_bus.connect(avahiService, QString(), browserInterface, QString::fromLatin1(member), this,
                          qstrcmp(member, "ItemNew") == 0
                              ? SLOT(onItemNew(int, int, QString, QString, QString, uint, QDBusMessage))
                              : SLOT(onItemRemove(int, int, QString, QString, QString, uint, QDBusMessage)));
        }
        // A browser has announced all that the daemon holds, and expects no more soon, once it says
        // AllForNow (Avahi does a second after making it, after CacheExhausted), has failed, or has
        // said nothing for `quietBrowserMs` (a daemon that never says it); so the daemon is asked
        // again at most about once a second. These carry no type: told apart by the browser's path.
        m_bus.connect(avahiService, QString(), browserInterface, QStringLiteral("AllForNow"), this,
                      SLOT(onBrowserDone(QDBusMessage)));
        m_bus.connect(avahiService, QString(), browserInterface, QStringLiteral("Failure"), this,
                      SLOT(onBrowserFailed(QString, QDBusMessage)));
        auto *watcher = new QDBusServiceWatcher(avahiService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                    if (!oldOwner.isEmpty())
                        clear();
                    if (!newOwner.isEmpty())
                        browse();
                });
        browse();
    }

    QString hostName() const override { return m_hostName; }

private Q_SLOTS:
    void onItemNew(int interface, int protocol, const QString &name, const QString &type, const QString &, uint,
                   const QDBusMessage &message)
    {
        heard(message.path());
        if (!m_types.contains(type))
            return;
        auto it = m_services.find({type, name});
        if (it == m_services.end()) {
            if (m_services.size() >= m_maxServices) {
                // No room: browsing again once there is some announces it anew.
                m_leftOut = true;
                return;
            }
            it = m_services.insert({type, name}, {});
        }
        const bool first = it->isEmpty();
        it->insert({interface, protocol});
        if (first)
            Q_EMIT found(type, name);
    }

    void onItemRemove(int interface, int protocol, const QString &name, const QString &type, const QString &, uint,
                      const QDBusMessage &message)
    {
        heard(message.path());
        const auto it = m_services.find({type, name});
        if (it == m_services.end())
            return;
        it->remove({interface, protocol});
        if (!it->isEmpty())
            return;
        m_services.erase(it);
        Q_EMIT removed(type, name);
        browseAgainIfRoom();
    }

    void onBrowserDone(const QDBusMessage &message)
    {
        const QString path = message.path();
        if (m_replaying.remove(path)) {
            browseAgainIfRoom();
            return;
        }
        // The daemon may be done before its reply naming the browser has come: kept until it has.
        // Those of browsers freed already are kept too, until the replies are in.
        if (m_awaitedReplies > 0)
            m_doneEarly.insert(path);
    }

    void onBrowserFailed(const QString &, const QDBusMessage &message) { onBrowserDone(message); }

private:
    using Key = std::pair<QString, QString>; // type, raw name
    using Instant = std::chrono::steady_clock::time_point;

    // A browser still announcing has spoken: its quiet starts again.
    void heard(const QString &path)
    {
        if (const auto it = m_replaying.find(path); it != m_replaying.end())
            *it = std::chrono::steady_clock::now();
    }

    // A browser still announcing that has said nothing for `quietBrowserMs` counts as done; the
    // timer runs while any is left, due when the one heard from longest ago would be.
    void countQuietAsDone()
    {
        const Instant now = std::chrono::steady_clock::now();
        const auto quiet = std::chrono::milliseconds(quietBrowserMs);
        std::optional<Instant> oldest;
        for (auto it = m_replaying.begin(); it != m_replaying.end();) {
            if (now - *it >= quiet) {
                it = m_replaying.erase(it);
                continue;
            }
            oldest = oldest ? std::min(*oldest, *it) : *it;
            ++it;
        }
        if (oldest)
            m_quiet.start(std::chrono::ceil<std::chrono::milliseconds>(*oldest + quiet - now));
        browseAgainIfRoom();
    }

    void clear()
    {
        // The daemon's browsers went with it.
        ++m_generation;
        m_paths.clear();
        m_awaitedReplies = 0;
        m_replaying.clear();
        m_doneEarly.clear();
        m_leftOut = false;
        if (m_services.isEmpty())
            return;
        m_services.clear();
        Q_EMIT cleared();
    }

    void browse()
    {
        call(QStringLiteral("GetHostName"), {}, [this](const QDBusMessage &reply) {
            const QString name = reply.arguments().value(0).toString();
            if (name == m_hostName)
                return;
            m_hostName = name;
            Q_EMIT hostNameChanged();
        });
        makeBrowsers(std::exchange(m_paths, {}));
    }

    // New browsers announce every service present, those left out for want of room among them; the
    // services kept already are announced again and change nothing.
    void makeBrowsers(const QStringList &old)
    {
        m_leftOut = false;
        // Browsers asked for before (the daemon came back meanwhile) no longer count.
        const int round = ++m_round;
        m_awaitedReplies = int(m_types.size());
        m_replaying.clear();
        m_doneEarly.clear();
        const int generation = m_generation;
        for (const QString &type : m_types) {
            // Any interface, any protocol, the "local" domain, no flags. Signals are told apart by
            // type, not by the browser's path.
            call(
                QStringLiteral("ServiceBrowserNew"), {-1, -1, type, QStringLiteral("local"), 0u},
                [this, generation, round](const QDBusMessage &reply) {
                    if (generation != m_generation)
                        return;
                    const QString path = reply.arguments().value(0).value<QDBusObjectPath>().path();
                    m_paths << path;
                    if (round == m_round && !m_doneEarly.remove(path)) {
                        m_replaying.insert(path, std::chrono::steady_clock::now());
                        if (!m_quiet.isActive())
                            m_quiet.start(quietBrowserMs);
                    }
                },
                [this, generation, round] {
                    if (generation != m_generation || round != m_round)
                        return;
                    // A browser refused announces nothing: it counts as done.
                    if (--m_awaitedReplies == 0)
                        m_doneEarly.clear();
                    browseAgainIfRoom();
                });
        }
        // The old browsers go after the new ones are made (the daemon takes calls in order), so no
        // removal falls between them; they would otherwise report everything twice.
        for (const QString &path : old) {
            QDBusMessage message =
                QDBusMessage::createMethodCall(avahiService, path, browserInterface, QStringLiteral("Free"));
            m_bus.send(message);
        }
    }

    // Services were left out and one that was kept has gone: browse again. Every new browser
    // announces everything the daemon holds, so not while the browsers made last are still at it:
    // what they announce may fill the room yet, and one browse once they are done answers every
    // removal heard meanwhile.
    void browseAgainIfRoom()
    {
        if (!m_leftOut || m_awaitedReplies > 0 || !m_replaying.isEmpty() || m_services.size() >= m_maxServices)
            return;
        makeBrowsers(std::exchange(m_paths, {}));
    }

    // `onDone` runs after the reply, whether it is an answer or an error.
    template <typename OnReply, typename OnDone = void (*)()>
    void call(
        const QString &method, const QVariantList &arguments, OnReply onReply, OnDone onDone = [] {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(avahiService, QStringLiteral("/"), serverInterface, method);
        message.setArguments(arguments);
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 10000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, onReply, onDone] {
            watcher->deleteLater();
            // No daemon, or one that refused: nothing is found, nothing is reported.
            if (!watcher->isError())
                onReply(watcher->reply());
            onDone();
        });
    }

    QDBusConnection m_bus;
    QStringList m_types;
    int m_maxServices = 0;
    bool m_started = false;
    QString m_hostName;
    QHash<Key, QSet<std::pair<int, int>>> m_services; // who carries each service: interface, protocol
    // A service was left out for want of room since the browsers were last made.
    bool m_leftOut = false;
    // The daemon's browsers of ours.
    QStringList m_paths;
    // Of the browsers asked for last (round `m_round`): how many replies have not come, the paths of
    // those still announcing what the daemon holds with when each was last heard, and done signals
    // heard before the reply naming their browser.
    int m_round = 0;
    int m_awaitedReplies = 0;
    QHash<QString, Instant> m_replaying;
    QSet<QString> m_doneEarly;
    QTimer m_quiet;
    // Counts the daemon's comings and goings: an answer from one that has gone is ignored.
    int m_generation = 0;
};

} // namespace

std::unique_ptr<ServiceBrowser> ServiceBrowser::makeAvahi(const QStringList &types, int maxServices)
{
    return std::make_unique<AvahiServiceBrowser>(avahiBus(), types, maxServices);
}

} // namespace tavrenhold::platform

#include "ServiceBrowser.moc"
