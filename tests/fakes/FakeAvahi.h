#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <map>

namespace tavrenhold::test {

// A stand-in for the Avahi daemon on a test's bus: org.freedesktop.Avahi with the server object at
// "/" (GetHostName, ServiceBrowserNew) and browsers that signal ItemNew and ItemRemove until they
// are freed (Free on the browser's path). A new browser announces what is present already right
// after its reply, or, with `signalsFirst`, before the reply leaves (a quick daemon's signals can
// overtake the reply), and then says it is done (CacheExhausted, then AllForNow) unless
// `holdReplayEnds` keeps that back until endReplays().
class FakeAvahi : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Avahi.Server")

public:
    struct Service {
        int interface = 2;
        int protocol = 0; // 0 IPv4, 1 IPv6
        QString name;
        QString type;
        bool operator==(const Service &) const = default;
    };

    explicit FakeAvahi(QDBusConnection bus, QObject *parent = nullptr);
    ~FakeAvahi() override;

    // Takes the name (the daemon comes); false when the bus refused.
    bool start();
    // Gives the name up (the daemon goes) without withdrawing anything; browsers are forgotten.
    void stop();

    // A service appears on an interface and protocol / goes from it.
    void announce(const Service &service);
    void withdraw(const Service &service);

    // How many browsers live (made and not freed).
    [[nodiscard]] int browsers() const { return int(m_browsers.size()); }
    // Browsers made while `holdReplayEnds` say they are done, those not freed yet.
    void endReplays();

    QString hostName = QStringLiteral("studio-host");
    bool signalsFirst = false;
    // The types browsers were asked for, in order.
    QStringList browsed;
    // How many announcements new browsers made of what was present already.
    int replayed = 0;
    // New browsers do not say they are done (a daemon still replaying a large cache to them).
    bool holdReplayEnds = false;

public Q_SLOTS:
    QString GetHostName();
    QDBusObjectPath ServiceBrowserNew(int interface, int protocol, const QString &type, const QString &domain, uint flags);

private:
    struct Browser {
        QString path;
        QString type;
        QObject *object = nullptr;
    };
    void signal(const Browser &browser, const char *member, const Service &service);
    void signalDone(const QString &path);
    void free(const QString &path);
    [[nodiscard]] static QString keyOf(const Service &service);

    QDBusConnection m_bus;
    QList<Browser> m_browsers;
    // The services present, in the order they appeared.
    std::map<quint64, Service> m_services;
    QHash<QString, quint64> m_serialOf;
    // Browsers that announced what was present and have not said so yet.
    QStringList m_heldEnds;
    quint64 m_serviceSerial = 0;
    int m_serial = 0;
    bool m_registered = false;

    friend class FakeAvahiBrowser;
};

// One browser's object on the bus: only Free.
class FakeAvahiBrowser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Avahi.ServiceBrowser")

public:
    FakeAvahiBrowser(FakeAvahi &daemon, QString path) : QObject(&daemon), m_daemon(daemon), m_path(std::move(path)) {}

public Q_SLOTS:
    void Free() { m_daemon.free(m_path); }

private:
    FakeAvahi &m_daemon;
    QString m_path;
};

} // namespace tavrenhold::test
