// labels: x11 process
// The built program under a session manager of the test's own (XSMP on a local socket of this
// process): at each save of the session, whatever its kind, it asks never to be restarted. The login
// item starts it at login; a session that also restored it would start a second copy.
#include "ProgramRig.h"

#include <QSocketNotifier>
#include <QTest>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <memory>
#include <optional>
#include <vector>

// libICE listens on every transport it knows; this keeps it off the network (xtrans's own switch,
// exported by libICE but declared in no header).
extern "C" int _IceTransNoListen(const char *protocol);

using tavrenhold::test::ProgramRig;
using tavrenhold::test::XvfbServer;

namespace {
// An XSMP session manager for one client: it registers the client, asks it at once for a save of
// the given kind (a manager asks a new client for its state; one may as well come with a logout),
// and keeps the restart hint the client sets. Driven by this thread's event loop.
class StandInSessionManager {
public:
    StandInSessionManager(int saveType, bool shutdown) : m_saveType(saveType), m_shutdown(shutdown) {}
    StandInSessionManager(const StandInSessionManager &) = delete;
    StandInSessionManager &operator=(const StandInSessionManager &) = delete;
    ~StandInSessionManager()
    {
        m_clientNotifier.reset();
        if (m_ice) {
            IceSetShutdownNegotiation(m_ice, False);
            IceCloseConnection(m_ice);
        }
        m_listenNotifiers.clear();
        if (m_listening)
            IceFreeListenObjs(m_count, m_listening);
    }

    // Listens on a local socket; the address for SESSION_MANAGER, empty when that failed.
    QByteArray listen()
    {
        static bool initialized = false;
        char error[256] = "";
        if (!initialized && !SmsInitialize("tavrenhold-test", "1.0", &newClient, this, &anyHost, sizeof error, error))
            return {};
        initialized = true;
        _IceTransNoListen("tcp");
        if (!IceListenForConnections(&m_count, &m_listening, sizeof error, error))
            return {};
        for (int i = 0; i < m_count; ++i) {
            IceSetHostBasedAuthProc(m_listening[i], &anyHost);
            auto notifier =
                std::make_unique<QSocketNotifier>(IceGetListenConnectionNumber(m_listening[i]), QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, i] { accept(m_listening[i]); });
            m_listenNotifiers.push_back(std::move(notifier));
        }
        char *ids = IceComposeNetworkIdList(m_count, m_listening);
        const QByteArray address(ids);
        std::free(ids);
        return address;
    }

    // Whether the client has said its save is done.
    [[nodiscard]] bool saved() const { return m_saved; }
    // The restart hint the client set (SmRestartIfRunning, SmRestartAnyway, SmRestartImmediately or
    // SmRestartNever).
    [[nodiscard]] std::optional<int> restartHint() const { return m_restartHint; }

private:
    static Bool anyHost(char *) { return True; }

    void accept(IceListenObj listening)
    {
        IceAcceptStatus status{};
        IceConn ice = IceAcceptConnection(listening, &status);
        if (!ice || status != IceAcceptSuccess || m_ice)
            return;
        m_ice = ice;
        m_clientNotifier = std::make_unique<QSocketNotifier>(IceConnectionNumber(ice), QSocketNotifier::Read);
        QObject::connect(m_clientNotifier.get(), &QSocketNotifier::activated, [this] {
            if (IceProcessMessages(m_ice, nullptr, nullptr) == IceProcessMessagesIOError)
                m_clientNotifier->setEnabled(false);
        });
    }

    static Status newClient(SmsConn client, SmPointer data, unsigned long *mask, SmsCallbacks *callbacks, char **)
    {
        auto *self = static_cast<StandInSessionManager *>(data);
        self->m_client = client;
        *callbacks = {};
        callbacks->register_client = {&registerClient, data};
        callbacks->interact_request = {[](SmsConn, SmPointer, int) {}, data};
        callbacks->interact_done = {[](SmsConn, SmPointer, Bool) {}, data};
        callbacks->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, data};
        callbacks->save_yourself_phase2_request = {[](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }, data};
        callbacks->save_yourself_done = {
            [](SmsConn, SmPointer d, Bool) { static_cast<StandInSessionManager *>(d)->m_saved = true; }, data};
        callbacks->close_connection = {[](SmsConn, SmPointer, int count, char **reasons) { SmFreeReasons(count, reasons); },
                                       data};
        callbacks->set_properties = {&setProperties, data};
        callbacks->delete_properties = {[](SmsConn, SmPointer, int count, char **names) {
                                            for (int i = 0; i < count; ++i)
                                                std::free(names[i]);
                                            std::free(names);
                                        },
                                        data};
        callbacks->get_properties = {[](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }, data};
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
                | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
                | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
                | SmsGetPropertiesProcMask;
        return 1;
    }

    static Status registerClient(SmsConn client, SmPointer data, char *previousId)
    {
        auto *self = static_cast<StandInSessionManager *>(data);
        std::free(previousId);
        char *id = SmsGenerateClientID(client);
        if (!id)
            return 0;
        SmsRegisterClientReply(client, id);
        std::free(id);
        SmsSaveYourself(client, self->m_saveType, self->m_shutdown ? True : False, SmInteractStyleNone, False);
        return 1;
    }

    static void setProperties(SmsConn, SmPointer data, int count, SmProp **properties)
    {
        auto *self = static_cast<StandInSessionManager *>(data);
        for (int i = 0; i < count; ++i) {
            const SmProp *property = properties[i];
            if (qstrcmp(property->name, SmRestartStyleHint) == 0 && property->num_vals > 0 && property->vals[0].length > 0)
                self->m_restartHint = int(*static_cast<const unsigned char *>(property->vals[0].value));
            SmFreeProperty(properties[i]);
        }
        std::free(properties);
    }

    const int m_saveType;
    const bool m_shutdown;
    int m_count = 0;
    IceListenObj *m_listening = nullptr;
    std::vector<std::unique_ptr<QSocketNotifier>> m_listenNotifiers;
    IceConn m_ice = nullptr;
    SmsConn m_client = nullptr;
    std::unique_ptr<QSocketNotifier> m_clientNotifier;
    bool m_saved = false;
    std::optional<int> m_restartHint;
};
} // namespace

class SessionRestartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each kind of save reaches the program through another request (its state, the user's data,
    // both): each must ask.
    void everySaveAsksNeverToRestart_data()
    {
        QTest::addColumn<int>("saveType");
        QTest::addColumn<bool>("shutdown");
        QTest::newRow("the program's state, on registering") << int(SmSaveLocal) << false;
        QTest::newRow("the user's data") << int(SmSaveGlobal) << false;
        QTest::newRow("both, at logout") << int(SmSaveBoth) << true;
    }
    void everySaveAsksNeverToRestart()
    {
        QFETCH(int, saveType);
        QFETCH(bool, shutdown);
        XvfbServer display;
        QVERIFY(display.start());
        qputenv("DISPLAY", display.display());
        StandInSessionManager manager(saveType, shutdown);
        const QByteArray address = manager.listen();
        QVERIFY2(!address.isEmpty(), "no socket for the session manager");
        ProgramRig rig;
        QVERIFY(rig.startBus());
        qputenv("SESSION_MANAGER", address);
        rig.start();
        qunsetenv("SESSION_MANAGER");
        QVERIFY2(rig.program.waitForStarted(10000), qPrintable(rig.program.errorString()));

        QVERIFY2(QTest::qWaitFor([&] { return manager.saved() || rig.program.state() == QProcess::NotRunning; }, 60000),
                 "the program never registered and saved itself");
        QVERIFY2(rig.program.state() == QProcess::Running, rig.program.readAllStandardError().constData());
        QCOMPARE(manager.restartHint().value_or(-1), int(SmRestartNever));
    }
};

QTEST_GUILESS_MAIN(SessionRestartTest)
#include "tst_sessionrestart.moc"
