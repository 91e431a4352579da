// labels: unit
// The usage store over the real vendor clients, each vendor faked on 127.0.0.1: connecting xAI and
// Copilot, one refresh of all six, Cursor's fallback, a Grok login that expired, and redirects to
// another origin that must carry no credential.
#include "StoreRig.h"
#include "UsageTestSupport.h"

#include "usage/clients/GrokUsageClient.h"
#include "usage/clients/LiveUsageClients.h"

#include <QCoroTask>
#include <QFile>

using namespace tavrenhold;
using namespace tavrenhold::test;
using namespace std::chrono_literals;
using Answer = FakeHttpServer::Answer;

namespace {
// Runs the usage store over its live vendor clients, with every vendor origin pointed at local
// fake servers, and checks connecting, a refresh of all vendors, Cursor's fallback, an expired
// Grok login, time-outs and cross-origin redirects. init makes two fresh servers and writes the
// main server's origin into every endpoint field. It registers one canned answer per vendor path,
// writes a Grok login into the directory that initTestCase exported as GROK_HOME, and only then
// builds the rig and its live clients from those endpoints. A test that changes endpoints must
// therefore rebuild liveClients itself. vendorPercent reads the headline of the vendor period,
// giving nullopt when either the report or that headline is missing.
const QByteArray geminiPath = "/_/BardChatUi/graphql/schemas/GEMINI_WEB_GRAPHQL/executeQuery";
const QByteArray cursorRpcPath = "/aiserver.v1.DashboardService/GetCurrentPeriodUsage";

std::optional<int> vendorPercent(const UsageStore &store, UsageVendor vendor)
{
    const auto report = store.report(vendor);
    if (!report)
        return std::nullopt;
    const auto headline = report->headline(UsagePeriod::vendor);
    if (!headline)
        return std::nullopt;
    return headline->percentUsed;
}
} // namespace

class StoreClientsTest : public QObject {
    Q_OBJECT

    // Made anew for each test, so that a request still on its way from the previous test's store
    // reaches a server nobody counts.
    std::unique_ptr<FakeHttpServer> m_server;
    // A second origin, used only as a redirect target; its request log shows what a redirect
    // carried across.
    std::unique_ptr<FakeHttpServer> m_other;
    // Kept across tests: init rewrites the nine origin fields each time, and copilotClientID is
    // set once in initTestCase.
    UsageEndpoints m_endpoints;
    // The directory the Grok client reads through GROK_HOME; auth.json in it is the login file.
    QTemporaryDir m_grokHome;
    // Built after the servers in init and reset before them in cleanup, so the store and its
    // clients never outlive the servers they talk to.
    std::unique_ptr<StoreRig> m_rig;

    StoreRig &rig() { return *m_rig; }

    // Truncates any earlier file, so each call replaces the login instead of appending to it.
    void writeGrokLogin(const QByteArray &json)
    {
        QFile auth(m_grokHome.filePath(QStringLiteral("auth.json")));
        QVERIFY(auth.open(QIODevice::WriteOnly | QIODevice::Truncate));
        auth.write(json);
    }

    // Every vendor answers with a figure of its own.
    void answerEveryVendor()
    {
        // OpenAI and Anthropic each take two requests, a session or organization lookup and then
        // the usage call; refreshAllSix counts on that for its total of eight.
        m_server->on("/api/auth/session", Answer::json(js("{'accessToken':'t'}")));
        m_server->on("/backend-api/wham/usage", Answer::json(js("{'rate_limit':{'primary_window':{'used_percent':11}}}")));
        m_server->on("/api/organizations", Answer::json(js("[{'uuid':'o'}]")));
        m_server->on("/api/organizations/o/usage", Answer::json(js("{'seven_day':{'utilization':22}}")));
        // Google's figure is a fraction: 0.33 is expected to show as 33 percent in refreshAllSix.
        m_server->on(geminiPath, Answer::json(js("[{'data':{'viewer':{'rpcs':{'getUsageInfo':{'pools':[{'poolType':'GXU_"
                                                 "WEEKLY','percentageUsed':0.33}]}}}}}]")));
        // xAI's billing is served through the xaiProxy origin; 44 is the figure the Grok tests
        // expect.
        m_server->on("/v1/billing", Answer::json(js("{'creditUsagePercent':44}")));
        // The summary is Cursor's first try and gives the 55 that refreshAllSix expects; the RPC
        // below is asked only when the summary is refused, and cursorFallsBackToRpc expects 4 from
        // it.
        m_server->on("/api/usage-summary",
                     Answer::json(js("{'individualUsage':{'plan':{'autoPercentUsed':55,'apiPercentUsed':1}}}")));
        m_server->on(cursorRpcPath, Answer::json(js("{'planUsage':{'autoPercentUsed':3,'apiPercentUsed':4}}")));
        // Copilot reports what remains: 34 percent remaining is expected to read as 66 percent
        // used.
        m_server->on("/copilot_internal/user", Answer::json(js("{'quota_snapshots':{'chat':{'percent_remaining':34}}}")));
    }

    // Keeps the server's order, so index 0 is the first request sent to that path.
    [[nodiscard]] QList<FakeHttpServer::Request> requestsTo(const QByteArray &path) const
    {
        QList<FakeHttpServer::Request> found;
        for (const auto &r : m_server->requests())
            if (r.path() == path)
                found << r;
        return found;
    }

private Q_SLOTS:
    // GROK_HOME is set before any store or client exists, so every test's Grok client reads its
    // login file from this directory.
    void initTestCase()
    {
        QVERIFY(m_grokHome.isValid());
        qputenv("GROK_HOME", m_grokHome.path().toUtf8());
        m_endpoints.copilotClientID = QStringLiteral("cid");
    }

    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        m_other = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        QVERIFY(m_other->listen());
        // Web and API origins of every vendor point at the one server, so a single set of paths
        // answers all six vendors.
        const QString o = m_server->origin();
        for (QString *field : {&m_endpoints.openaiWeb, &m_endpoints.openaiApi, &m_endpoints.anthropicWeb,
                               &m_endpoints.googleWeb, &m_endpoints.xaiProxy, &m_endpoints.cursorWeb, &m_endpoints.cursorApi,
                               &m_endpoints.copilotWeb, &m_endpoints.copilotApi})
            *field = o;
        answerEveryVendor();
        // Every test starts with a Grok login; connectGrok's no-login row deletes the file again.
        writeGrokLogin(js("{'https://auth.x.ai':{'key':'grok-token'}}"));
        m_rig = std::make_unique<StoreRig>();
        // The clients share the rig's clock, so tests drive time-outs and polling by advancing it
        // instead of waiting in real time.
        m_rig->liveClients = liveUsageClients(m_endpoints, m_rig->clock);
    }
    // The rig goes first so its store and clients are destroyed while the servers still exist.
    void cleanup()
    {
        m_rig.reset();
        m_other.reset();
        m_server.reset();
    }

    // Connecting xAI checks the Grok tool's login file and keeps only the marker in the keyring.
    void connectGrok_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("login file") << true;
        QTest::newRow("no login file") << false;
    }
    void connectGrok()
    {
        QFETCH(bool, loggedIn);
        // Removed before the store is made, so the connect finds no login to read.
        if (!loggedIn)
            QVERIFY(QFile::remove(m_grokHome.filePath(QStringLiteral("auth.json"))));
        UsageStore &store = rig().makeSettled();
        store.beginConnect(UsageVendor::xai);
        if (!loggedIn) {
            // The failure comes without any network request: the login is checked locally, as the
            // empty request log below confirms.
            QTRY_VERIFY_WITH_TIMEOUT(store.loginError().has_value(), 10000);
            QCOMPARE(*store.loginError(), QStringLiteral("No Grok CLI login. Install Grok (x.ai/cli), run `grok login` "
                                                         "in Terminal, then connect xAI."));
            QVERIFY(!store.connections().contains(UsageVendor::xai));
            QVERIFY(!rig().hasItem(UsageVendor::xai));
            QVERIFY(m_server->requests().isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(store.connectedVendors() == QList<UsageVendor>{UsageVendor::xai}, 10000);
        // The keyring keeps the encoded marker, not the token; the two billing requests below show
        // the token is read from the login file for each fetch.
        QCOMPARE(rig().secrets.item(VendorSessionStore::service(UsageVendor::xai)),
                 std::optional<QString>(QString::fromUtf8(VendorSessionStore::encode(UsageStore::grokMarker()))));
        // The connect's own fetch, then the first refresh of the polling loop it started: both with
        // the login file's token.
        QCOMPARE(vendorPercent(store, UsageVendor::xai), std::optional<int>(44));
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/v1/billing").size(), 2, 10000);
        for (const auto &billing : requestsTo("/v1/billing"))
            QCOMPARE(billing.header("Authorization"), QByteArray("Bearer grok-token"));
        QVERIFY(!store.loginError());
    }

    // The device code goes to the clipboard and the verification page to the URL opener; the token
    // the poll gets is the keyring item, and the refresh after connecting uses it.
    void connectCopilot()
    {
        // The answer sets a 5 s interval, which the polling loop below waits out on the store's
        // clock.
        m_server->on("/login/device/code", Answer::json(js("{'device_code':'dc','user_code':'UC-1',"
                                                           "'verification_uri':'https://github.com/login/device',"
                                                           "'interval':5,'expires_in':900}")));
        // A list of answers is served in order: the first poll sees authorization_pending, the
        // second receives the token.
        m_server->on("/login/oauth/access_token", QList<Answer>{Answer::json(js("{'error':'authorization_pending'}")),
                                                                Answer::json(js("{'access_token':'gho_x'}"))});
        UsageStore &store = rig().makeSettled();
        store.beginConnect(UsageVendor::copilot);
        QTRY_COMPARE_WITH_TIMEOUT(store.copilotUserCode(), std::optional<QString>(QStringLiteral("UC-1")), 10000);
        QVERIFY(!rig().pasteboard.writes().empty());
        QCOMPARE(rig().pasteboard.writes().back().text, std::optional<QString>(QStringLiteral("UC-1")));
        QCOMPARE(rig().urls.opened, QList<QUrl>{QUrl(QStringLiteral("https://github.com/login/device"))});

        // Two polls, each after the interval on the store's clock. The poll's own sleep is waited for:
        // while a request is out, its time-out sleeps on the same clock.
        for (int poll = 1; poll <= 2; ++poll) {
            // Waits until a sleeper due exactly 5 s from now exists before advancing, so the
            // advance wakes the poll's interval sleep and not only a request's time-out sleep.
            QTRY_VERIFY_WITH_TIMEOUT(rig().clock.hasSleeperUntil(rig().clock.now() + 5s), 10000);
            // No token request may go out before the interval passes: before poll n, the count is
            // still n - 1.
            QCOMPARE(requestsTo("/login/oauth/access_token").size(), poll - 1);
            rig().clock.advance(5s);
            QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/login/oauth/access_token").size(), poll, 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(store.connectedVendors() == QList<UsageVendor>{UsageVendor::copilot}, 10000);
        QCOMPARE(rig().secrets.item(VendorSessionStore::service(UsageVendor::copilot)),
                 std::optional<QString>(QStringLiteral("{\"github_token\":\"gho_x\"}")));
        QVERIFY(!store.copilotUserCode());
        // The form body is URL-encoded: the colon in the scope goes out as %3A.
        QCOMPARE(requestsTo("/login/device/code")[0].body, QByteArray("client_id=cid&scope=read%3Auser"));

        // 66 comes from the 34 percent remaining served in answerEveryVendor.
        QTRY_COMPARE_WITH_TIMEOUT(vendorPercent(store, UsageVendor::copilot), std::optional<int>(66), 10000);
        QCOMPARE(requestsTo("/copilot_internal/user")[0].header("Authorization"), QByteArray("token gho_x"));
        QVERIFY(!store.loginError());
    }

    // Start-up's refresh asks every vendor at once and applies the six reports together.
    void refreshAllSix()
    {
        // Every vendor is marked connected before the store exists, so start-up's first refresh
        // covers all six.
        for (UsageVendor vendor : allUsageVendors)
            rig().storeConnected(vendor);
        int refreshEnds = 0;
        rig().make();
        // Connected after make and before settle, so the start-up refresh is watched to its end;
        // counting only the changes to not refreshing, a count of one means the six reports
        // arrived in one refresh.
        connect(rig().store.get(), &UsageStore::isRefreshingChanged, this,
                [&] { refreshEnds += rig().store->isRefreshing() ? 0 : 1; });
        rig().settle();
        UsageStore &store = *rig().store;
        QCOMPARE(refreshEnds, 1);
        // lastError is only the message shown when the check fails.
        QVERIFY2(store.errors().isEmpty(), qPrintable(store.lastError().value_or(QString())));
        const QMap<UsageVendor, int> expected{{UsageVendor::openai, 11}, {UsageVendor::anthropic, 22},
                                              {UsageVendor::google, 33}, {UsageVendor::xai, 44},
                                              {UsageVendor::cursor, 55}, {UsageVendor::copilot, 66}};
        for (UsageVendor vendor : allUsageVendors)
            QCOMPARE(vendorPercent(store, vendor), std::optional<int>(expected.value(vendor)));
        QCOMPARE(m_server->requests().size(), 8); // two each for OpenAI and Anthropic
        QVERIFY(store.lastRefreshedAt().has_value());
    }

    // A refused summary falls back to the RPC with the token cut from the session cookie.
    void cursorFallsBackToRpc()
    {
        // A 401 from the summary sends Cursor to the RPC; the refused request still counts, making
        // two in all.
        m_server->on("/api/usage-summary", Answer{401, {}});
        rig().storeConnections({{QStringLiteral("cursor"), QStringLiteral("connected")}});
        // The cookie value is URL-encoded; once decoded, the part after the double colon is the
        // token the RPC must send.
        rig().storeSession(UsageVendor::cursor, session({{QStringLiteral("WorkosCursorSessionToken"),
                                                          QStringLiteral("user_1%3A%3Ahead.body.sig")}}));
        UsageStore &store = rig().makeSettled();
        QVERIFY(store.errors().isEmpty());
        QCOMPARE(vendorPercent(store, UsageVendor::cursor), std::optional<int>(4));
        QCOMPARE(m_server->requests().size(), 2);
        const auto &rpc = m_server->requests()[1];
        QCOMPARE(rpc.path(), cursorRpcPath);
        QCOMPARE(rpc.header("Authorization"), QByteArray("Bearer head.body.sig"));
        // The token goes out as a bearer header, and the cookie it was cut from is not sent along.
        QVERIFY(!rpc.has("Cookie"));
        // A refused summary that the RPC made up for neither records an error nor disconnects
        // Cursor.
        QCOMPARE(store.connectedVendors(), QList<UsageVendor>{UsageVendor::cursor});
    }

    // A Grok login that stopped working shows what to do and keeps the last report.
    void grokLoginExpiredKeepsReport()
    {
        rig().storeConnected(UsageVendor::xai);
        UsageStore &store = rig().makeSettled();
        QCOMPARE(vendorPercent(store, UsageVendor::xai), std::optional<int>(44));

        // Billing refuses from now on; advancing one pollInterval on the rig clock starts the poll
        // that makes the second billing request.
        m_server->on("/v1/billing", Answer{401, {}});
        rig().clock.advance(UsageStore::pollInterval);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/v1/billing").size(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isRefreshing(), 10000);
        QCOMPARE(store.errors().value(UsageVendor::xai), GrokUsageClient::loginExpiredText);
        QCOMPARE(store.lastError(), std::optional<QString>(GrokUsageClient::loginExpiredText));
        // The figure from before the failure stays on show, and the vendor stays connected with
        // its keyring item kept.
        QCOMPARE(vendorPercent(store, UsageVendor::xai), std::optional<int>(44));
        QCOMPARE(store.connectedVendors(), QList<UsageVendor>{UsageVendor::xai});
        QVERIFY(rig().hasItem(UsageVendor::xai));
    }

    // Vendors that never answer time out together: the refresh ends when the longest time-out of
    // its vendors has passed (on the injected clock), with each vendor's time-out text, however many
    // vendors hang. In the program every vendor has a host (and port) of its own; Cursor waits 60 s
    // for its own requests, the others 20 s.
    void hangingVendorsTimeOutTogether_data()
    {
        QTest::addColumn<QList<UsageVendor>>("vendors");
        QTest::addColumn<bool>("ownHosts");
        QTest::addColumn<int>("seconds");
        // Rows without own hosts share m_server; every row waits 20 s except the last, which
        // includes Cursor and waits 60 s.
        QTest::newRow("one") << QList<UsageVendor>{UsageVendor::anthropic} << false << 20;
        QTest::newRow("two") << QList<UsageVendor>{UsageVendor::anthropic, UsageVendor::openai} << false << 20;
        QTest::newRow("four") << QList<UsageVendor>{UsageVendor::anthropic, UsageVendor::copilot, UsageVendor::google,
                                                    UsageVendor::openai}
                              << false << 20;
        QTest::newRow("two, own hosts") << QList<UsageVendor>{UsageVendor::anthropic, UsageVendor::openai} << true << 20;
        QTest::newRow("five, own hosts") << QList<UsageVendor>{UsageVendor::anthropic, UsageVendor::copilot,
                                                               UsageVendor::cursor, UsageVendor::google, UsageVendor::openai}
                                         << true << 60;
    }
    void hangingVendorsTimeOutTogether()
    {
        QFETCH(QList<UsageVendor>, vendors);
        QFETCH(bool, ownHosts);
        QFETCH(int, seconds);
        // Registers a never-answering reply, as the time-out test elsewhere uses, at each vendor's
        // first request path, so each vendor's first request hangs and no second request follows.
        const auto hangEverywhere = [](FakeHttpServer &server) {
            for (const QByteArray &path : {QByteArray("/api/auth/session"), QByteArray("/api/organizations"), geminiPath,
                                           QByteArray("/copilot_internal/user"), QByteArray("/api/usage-summary")})
                server.on(path, Answer{200, {}, {}, true});
        };
        std::vector<std::unique_ptr<FakeHttpServer>> hosts;
        if (ownHosts) {
            for (UsageVendor vendor : vendors) {
                // Each vendor gets a server of its own, and the clients are rebuilt below, because
                // the rig's clients were made in init from the shared origin.
                auto &host = *hosts.emplace_back(std::make_unique<FakeHttpServer>());
                QVERIFY(host.listen());
                hangEverywhere(host);
                const QString o = host.origin();
                switch (vendor) {
                case UsageVendor::openai: m_endpoints.openaiWeb = m_endpoints.openaiApi = o; break;
                case UsageVendor::anthropic: m_endpoints.anthropicWeb = o; break;
                case UsageVendor::google: m_endpoints.googleWeb = o; break;
                case UsageVendor::xai: m_endpoints.xaiProxy = o; break;
                case UsageVendor::cursor: m_endpoints.cursorWeb = m_endpoints.cursorApi = o; break;
                case UsageVendor::copilot: m_endpoints.copilotWeb = m_endpoints.copilotApi = o; break;
                }
            }
            rig().liveClients = liveUsageClients(m_endpoints, rig().clock);
        } else {
            hangEverywhere(*m_server);
        }
        // Sums the shared server and any own hosts, so both kinds of row compare against one
        // request per vendor.
        const auto requestsSeen = [&] {
            qsizetype n = m_server->requests().size();
            for (const auto &host : hosts)
                n += host->requests().size();
            return n;
        };
        for (UsageVendor vendor : vendors)
            rig().storeConnected(vendor);
        UsageStore &store = rig().make();
        // Waiting until every vendor's request has arrived makes sure each has started its
        // time-out before the clock moves.
        QTRY_COMPARE_WITH_TIMEOUT(requestsSeen(), vendors.size(), 30000);
        QVERIFY(store.isRefreshing());
        // One millisecond short of the longest time-out: after a short real wait for queued
        // events, the refresh must still be running.
        rig().clock.advance(std::chrono::milliseconds(seconds * 1000 - 1));
        QTest::qWait(20);
        QVERIFY(store.isRefreshing());
        // The last millisecond reaches the longest time-out, ending the refresh with every
        // vendor's time-out text and no retried request.
        rig().clock.advance(std::chrono::milliseconds(1));
        QTRY_VERIFY_WITH_TIMEOUT(!store.isRefreshing(), 10000);
        for (UsageVendor vendor : vendors)
            QCOMPARE(store.errors().value(vendor), UsageHTTP::timedOutText);
        QCOMPARE(requestsSeen(), vendors.size());
    }

    // A web vendor's redirect to another origin reaches it without the session.
    void redirectToOtherOriginCarriesNoCredential_data()
    {
        QTest::addColumn<UsageVendor>("vendor");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        // Each web vendor's first request path gets a different redirect status, so the four
        // statuses are spread across the vendors.
        QTest::newRow("openai") << UsageVendor::openai << QByteArray("/api/auth/session") << 302;
        QTest::newRow("anthropic") << UsageVendor::anthropic << QByteArray("/api/organizations") << 307;
        QTest::newRow("google") << UsageVendor::google << geminiPath << 301;
        QTest::newRow("cursor") << UsageVendor::cursor << QByteArray("/api/usage-summary") << 308;
    }
    void redirectToOtherOriginCarriesNoCredential()
    {
        QFETCH(UsageVendor, vendor);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        // The other server refuses the redirected request with 401, so the vendor ends in error
        // and the test can check exactly what reached it.
        m_server->on(path, Answer::redirect(status, (m_other->origin() + QStringLiteral("/elsewhere")).toUtf8()));
        m_other->on("/elsewhere", Answer{401, {}});
        rig().storeConnected(vendor);
        UsageStore &store = rig().makeSettled();
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_other->requests().size(), 1);
        const auto &r = m_other->requests()[0];
        QCOMPARE(r.path(), QByteArray("/elsewhere"));
        // VendorFake supplies the list of credential headers that must not arrive at the other
        // origin.
        for (const QByteArray &name : VendorFake::credentialHeaders())
            QVERIFY2(!r.has(name), name.constData());
        QVERIFY(store.errors().contains(vendor));
    }
};

QTEST_GUILESS_MAIN(StoreClientsTest)
#include "tst_storeclients.moc"
