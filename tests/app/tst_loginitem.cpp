// labels: unit
#include "app/LoginItem.h"
#include "fakes/FakeLoginService.h"
#include "peers/PrivateHome.h"
#include "platform/Defaults.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrenhold;
using platform::Defaults;
using platform::LoginStatus;
using test::FakeLoginService;

// Lets LoginStatus travel in a QTest data column and through QFETCH.
Q_DECLARE_METATYPE(tavrenhold::platform::LoginStatus)

namespace {
// The key applyDefaultOnFirstLaunch leaves in the defaults file; the tests read it back from disk.
const QString kConfigured = QStringLiteral("launchAtLogin.configured");
}

class LoginItemTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Outside a prefix nothing is called and the answer is false; turning on registers unless
    // already enabled, even when approval is awaited or the item was not found; turning off
    // unregisters only when enabled or awaiting approval; a refused call still counts but yields
    // false.
    void setEnabled_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<LoginStatus>("status");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("serviceSucceeds");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("unregisters");

        QTest::newRow("outside a prefix, on") << false << LoginStatus::notRegistered << true << true << false << 0 << 0;
        QTest::newRow("outside a prefix, off") << false << LoginStatus::enabled << false << true << false << 0 << 0;
        QTest::newRow("on when enabled") << true << LoginStatus::enabled << true << true << true << 0 << 0;
        QTest::newRow("on when not registered") << true << LoginStatus::notRegistered << true << true << true << 1 << 0;
        QTest::newRow("on when awaiting approval") << true << LoginStatus::requiresApproval << true << true << true << 1 << 0;
        QTest::newRow("on when not found") << true << LoginStatus::notFound << true << true << true << 1 << 0;
        QTest::newRow("on, refused") << true << LoginStatus::notRegistered << true << false << false << 1 << 0;
        QTest::newRow("off, never registered") << true << LoginStatus::notRegistered << false << true << true << 0 << 0;
        QTest::newRow("off when not found") << true << LoginStatus::notFound << false << true << true << 0 << 0;
        QTest::newRow("off when enabled") << true << LoginStatus::enabled << false << true << true << 0 << 1;
        QTest::newRow("off when awaiting approval")
            << true << LoginStatus::requiresApproval << false << true << true << 0 << 1;
        QTest::newRow("off, refused") << true << LoginStatus::enabled << false << false << false << 0 << 1;
    }
    void setEnabled()
    {
        QFETCH(bool, installed);
        QFETCH(LoginStatus, status);
        QFETCH(bool, enable);
        QFETCH(bool, serviceSucceeds);
        QFETCH(bool, result);
        QFETCH(int, registers);
        QFETCH(int, unregisters);
        FakeLoginService service;
        service.installed = installed;
        service.currentStatus = status;
        // One column drives both outcomes, since each row expects at most one of the two calls.
        service.registerSucceeds = serviceSucceeds;
        service.unregisterSucceeds = serviceSucceeds;
        // LoginItem works against the fake, which counts each call it receives.
        LoginItem item(service);

        QCOMPARE(item.setEnabled(enable), result);
        QCOMPARE(service.registerCalls, registers);
        QCOMPARE(service.unregisterCalls, unregisters);
        // Outside a prefix the status is not even asked for.
        if (!installed)
            QCOMPARE(service.statusCalls, 0);
    }

    // The default registers once when the key is absent or false and the item is not already
    // enabled; a true value or the text "YES" counts as configured, and outside a prefix the key
    // is never written.
    void firstLaunchDefault_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<LoginStatus>("status");
        QTest::addColumn<int>("registers");
        QTest::addColumn<bool>("configuredAfter");

        QTest::newRow("first launch") << true << QByteArray("{}") << LoginStatus::notRegistered << 1 << true;
        QTest::newRow("configured") << true << QByteArray(R"({"launchAtLogin.configured": true})")
                                    << LoginStatus::notRegistered << 0 << true;
        QTest::newRow("configured as text")
            << true << QByteArray(R"({"launchAtLogin.configured": "YES"})") << LoginStatus::notRegistered << 0 << true;
        QTest::newRow("stored false") << true << QByteArray(R"({"launchAtLogin.configured": false})")
                                      << LoginStatus::notRegistered << 1 << true;
        QTest::newRow("already enabled by hand") << true << QByteArray("{}") << LoginStatus::enabled << 0 << true;
        QTest::newRow("outside a prefix") << false << QByteArray("{}") << LoginStatus::notRegistered << 0 << false;
    }
    void firstLaunchDefault()
    {
        QFETCH(bool, installed);
        QFETCH(QByteArray, stored);
        QFETCH(LoginStatus, status);
        QFETCH(int, registers);
        QFETCH(bool, configuredAfter);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(stored);
        }
        Defaults defaults(path);
        FakeLoginService service;
        service.installed = installed;
        service.currentStatus = status;
        bool configuredWhenRegistering = false;
        // A fresh Defaults reads the file as it stands, so this records whether the key reached
        // disk before registration began.
        service.onRegister = [&] { configuredWhenRegistering = Defaults(path).boolean(kConfigured); };
        LoginItem item(service);

        // Applied twice: the second call must add no registration to the row's count.
        item.applyDefaultOnFirstLaunch(defaults);
        item.applyDefaultOnFirstLaunch(defaults);

        QCOMPARE(service.registerCalls, registers);
        QCOMPARE(service.unregisterCalls, 0);
        if (registers > 0)
            QVERIFY2(configuredWhenRegistering, "registered before the key reached the file");
        // Read back through a new Defaults, so only what was written to the file counts.
        QCOMPARE(Defaults(path).boolean(kConfigured), configuredAfter);
    }

    // A registration that fails at the first launch is not tried again at the next one.
    void failedFirstRegistrationIsNotRetried()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        FakeLoginService service;
        // The registration fails at the first launch, yet the key is still written.
        service.registerSucceeds = false;
        {
            // The first launch's Defaults and LoginItem end with this scope; the next launch opens
            // the same file anew.
            Defaults defaults(path);
            LoginItem(service).applyDefaultOnFirstLaunch(defaults);
        }
        Defaults nextLaunch(path);
        LoginItem(service).applyDefaultOnFirstLaunch(nextLaunch);
        // One call in total: the second launch found the key and tried nothing.
        QCOMPARE(service.registerCalls, 1);
        QVERIFY(nextLaunch.boolean(kConfigured));
    }
};

int main(int argc, char **argv)
{
    // Nothing here may reach the user's own settings or autostart folder.
    const tavrenhold::test::PrivateHome home;
    // The folders are exported before the application and the tests are created, and home,
    // declared first, outlives them all.
    home.exportFolders();
    QGuiApplication app(argc, argv);
    LoginItemTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_loginitem.moc"
