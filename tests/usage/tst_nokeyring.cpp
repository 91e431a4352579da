// labels: dbus
// A session bus with no Secret Service and nothing to start one (as the program's bus in the
// end-to-end tests): every keyring job is a store error at once, long before the jobs' own
// time-out, and nothing answers under the keyring's name afterwards.
#include "fakes/TaskResult.h"
#include "peers/BusDaemon.h"

#include "platform/SecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QTest>

using namespace tavrenhold;
using namespace tavrenhold::platform;
using tavrenhold::test::resultOf;

class TestNoKeyring : public QObject {
    Q_OBJECT

    tavrenhold::test::BusDaemon m_bus;

private Q_SLOTS:
    void initTestCase()
    {
        // A session bus without service directories: it activates nothing.
        QVERIFY(m_bus.start());
        const QByteArray address = m_bus.address().toUtf8();
        // QtKeychain's libsecret takes the session bus from the environment on first use.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase() { m_bus.stop(); }

    void everyJobFailsAtOnce()
    {
        KeychainSecretStore store; // the program's store: two-minute job time-out
        QElapsedTimer elapsed;
        elapsed.start();
        const auto read = resultOf(store.read(QStringLiteral("app.tavrenhold.test"), QStringLiteral("session")), 60000);
        QVERIFY(read.has_value());
        QVERIFY(!read->ok());
        QVERIFY(read->error().kind != SecretError::Kind::timedOut);
        const auto write = resultOf(
            store.write(QStringLiteral("app.tavrenhold.test"), QStringLiteral("session"), QStringLiteral("x")), 60000);
        QVERIFY(write && !write->ok());
        QVERIFY(write->error().kind != SecretError::Kind::timedOut);
        const auto removed = resultOf(store.remove(QStringLiteral("app.tavrenhold.test"), QStringLiteral("session")), 60000);
        QVERIFY(removed && !removed->ok());
        QVERIFY(elapsed.elapsed() < 60000);
        QVERIFY(!QDBusConnection::sessionBus()
                     .interface()
                     ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                     .value());
    }
};

QTEST_GUILESS_MAIN(TestNoKeyring)
#include "tst_nokeyring.moc"
