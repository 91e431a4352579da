// labels: unit
// The Copilot client: the device code and its verification page, the token poll's waits and
// deadline on a manual clock, the form bodies, and the quota answer.
#include "usage/clients/CopilotUsageClient.h"

#include "fakes/FakeHttpServer.h"
#include "fakes/ManualClock.h"
#include "UsageTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <ctime>

using namespace tavrenhold;
using namespace tavrenhold::test;
using namespace std::chrono_literals;
using Answer = FakeHttpServer::Answer;

// Registers both types with the meta-type system, so they can be QTest data columns and be wrapped
// in the QVariant that deviceCode_data uses.
Q_DECLARE_METATYPE(UsageReport)
Q_DECLARE_METATYPE(CopilotDeviceCode)

namespace {

// The token poll's path, used both to set answers on the server and to check request targets.
const QByteArray tokenPath = "/login/oauth/access_token";

// A 200 answer that keeps the poll waiting, as slowDownWaits shows by following it with further
// requests.
Answer pending() { return Answer::json(js("{'error':'authorization_pending'}")); }

// Builds the expected Copilot report from a plan name and limits, leaving the last two report
// fields default-constructed.
UsageReport copilot(QString plan, QList<UsageLimit> limits) { return UsageReport{UsageVendor::copilot, plan, limits, {}, {}}; }

} // namespace

// m_fake is shared by every slot. initTestCase starts it once, and init clears both servers'
// recorded requests, so each test counts requests from zero.
class CopilotTest : public QObject {
    Q_OBJECT

    VendorFake m_fake;

    // Builds a device code with the given poll interval and lifetime in seconds. The device code
    // "dev-1" reappears in the token poll's form body.
    CopilotDeviceCode code(qint64 interval, qint64 expiresIn)
    {
        return CopilotDeviceCode{"dev-1", "ABCD-1234", QUrl("https://github.com/login/device"), interval, expiresIn};
    }

    // Waits until the poll sleeps between requests (not on a request's own 20 s time-out) and says
    // for how long.
    std::optional<Millis> nextWait(ManualClock &clock, int requestsSoFar)
    {
        // Holds the longest wait found, because the loop below overwrites it on each match.
        std::optional<Millis> wait;
        const bool sleeping = QTest::qWaitFor(
            [&] {
                // The poll is not between requests yet if the server has not seen exactly
                // requestsSoFar requests, or if a sleeper sits 20 s ahead, which marks a request's
                // own time-out.
                if (m_fake.server.requests().size() != requestsSoFar || clock.hasSleeperUntil(clock.now() + 20s))
                    return false;
                // Only whole seconds from 1 to 12 are tried, so a wait longer than 12 s is never
                // found and ends as nullopt.
                for (Millis d : {1s, 2s, 3s, 4s, 5s, 6s, 7s, 8s, 9s, 10s, 11s, 12s})
                    if (clock.hasSleeperUntil(clock.now() + d))
                        wait = d;
                return wait.has_value();
            },
            10000);
        // qWaitFor gives up after 10 s of real time; then no wait is reported.
        return sleeping ? wait : std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fixes the process time zone to UTC, so any date the decoder converts does not depend on
        // the machine's zone.
        qputenv("TZ", "UTC");
        tzset();
        QVERIFY(m_fake.start());
        // Sets the client ID to "cid", which the form bodies checked below must carry.
        m_fake.endpoints.copilotClientID = QStringLiteral("cid");
    }
    void init()
    {
        m_fake.server.clearRequests();
        m_fake.other.clearRequests();
    }

    void deviceCode_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QVariant>("expected"); // CopilotDeviceCode, or the error text
        const QString schema = QStringLiteral("Copilot usage response changed: device code");
        // Builds the expected code for a success row with device code "d" and user code "U".
        auto ok = [](QString page, qint64 interval, qint64 expires) {
            return QVariant::fromValue(CopilotDeviceCode{"d", "U", QUrl(page), interval, expires});
        };
        // With no interval or expires_in, the decoder uses 5 s and 900 s.
        QTest::newRow("only verification_uri")
            << js("{'device_code':'d','user_code':'U','verification_uri':'https://github.com/login/device'}")
            << ok("https://github.com/login/device", 5, 900);
        // verification_uri_complete wins over verification_uri, and an interval of 0 is raised to
        // 1.
        QTest::newRow("complete wins") << js(
            "{'device_code':'d','user_code':'U','verification_uri':'https://a.example/x',"
            "'verification_uri_complete':'https://b.example/y?code=U','interval':0,'expires_in':60}")
                                       << ok("https://b.example/y?code=U", 1, 60);
        // Fractions are truncated and numeric strings are read, so 7.9 gives 7 and "899.9" gives
        // 899.
        QTest::newRow("truncated figures") << js("{'device_code':'d','user_code':'U','verification_uri':'https://g.example',"
                                                 "'interval':7.9,'expires_in':'899.9'}")
                                           << ok("https://g.example", 7, 899);
        // A complete URI that is not a string fails the decode instead of falling back to
        // verification_uri.
        QTest::newRow("complete not text") << js("{'device_code':'d','user_code':'U','verification_uri':'https://a.example',"
                                                 "'verification_uri_complete':5}")
                                           << QVariant(schema);
        QTest::newRow("no device code") << js("{'user_code':'U','verification_uri':'https://a.example'}") << QVariant(schema);
        QTest::newRow("user code number") << js("{'device_code':'d','user_code':1,'verification_uri':'https://a.example'}")
                                          << QVariant(schema);
        // Only an https URI with a host is accepted. http, file, javascript, custom schemes,
        // relative paths and an empty host all give the schema error.
        QTest::newRow("http") << js("{'device_code':'d','user_code':'U','verification_uri':'http://github.com/login/device'}")
                              << QVariant(schema);
        QTest::newRow("file") << js("{'device_code':'d','user_code':'U','verification_uri':'file:///etc/passwd'}")
                              << QVariant(schema);
        QTest::newRow("javascript") << js("{'device_code':'d','user_code':'U','verification_uri':'javascript:alert(1)'}")
                                    << QVariant(schema);
        QTest::newRow("custom scheme") << js("{'device_code':'d','user_code':'U','verification_uri':'x-handler://open?a=1'}")
                                       << QVariant(schema);
        QTest::newRow("relative") << js("{'device_code':'d','user_code':'U','verification_uri':'/login/device'}")
                                  << QVariant(schema);
        QTest::newRow("no host") << js("{'device_code':'d','user_code':'U','verification_uri':'https:///path'}")
                                 << QVariant(schema);
        // NaN, infinity and a value beyond 2^31 are rejected outright.
        QTest::newRow("interval nan") << js(
            "{'device_code':'d','user_code':'U','verification_uri':'https://a.example','interval':'nan'}")
                                      << QVariant(schema);
        QTest::newRow("interval beyond 2^31")
            << js("{'device_code':'d','user_code':'U','verification_uri':'https://a.example','interval':1e19}")
            << QVariant(schema);
        QTest::newRow("expires inf") << js(
            "{'device_code':'d','user_code':'U','verification_uri':'https://a.example','expires_in':'inf'}")
                                     << QVariant(schema);
        // A word that is not a number counts as absent and gets the 5 s default, unlike nan or
        // inf.
        QTest::newRow("interval unreadable: 5")
            << js("{'device_code':'d','user_code':'U','verification_uri':'https://a.example','interval':'soon'}")
            << ok("https://a.example", 5, 900);
    }
    void deviceCode()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QVariant, expected);
        const auto decoded = CopilotUsageClient::decodeDeviceCode(QJsonDocument::fromJson(answer).object());
        // The typeId check keeps error-text rows out of the success branch, even if the variant
        // reports it can convert.
        if (expected.canConvert<CopilotDeviceCode>() && expected.typeId() != QMetaType::QString) {
            QVERIFY2(decoded.ok(), qPrintable(decoded.ok() ? QString() : describe(decoded.error())));
            QCOMPARE(decoded.value(), expected.value<CopilotDeviceCode>());
        } else {
            QVERIFY(!decoded.ok());
            QCOMPARE(describe(decoded.error()), expected.toString());
        }
    }

    void deviceCodeRequest()
    {
        m_fake.server.on(
            "/login/device/code",
            Answer::json(js("{'device_code':'d','user_code':'U','verification_uri':'https://github.com/login/device'}")));
        // finish drives the asynchronous request to its result.
        const auto result = finish(CopilotUsageClient::requestDeviceCode({m_fake.network}, m_fake.endpoints));
        QVERIFY(result.ok());
        const auto &r = m_fake.server.requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/login/device/code"));
        // The form carries the client ID and the scope, with the colon percent-encoded.
        QCOMPARE(r.body, QByteArray("client_id=cid&scope=read%3Auser"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    }

    // With an empty client ID, the request fails as unavailable before anything is sent.
    void noClientIdSendsNothing()
    {
        UsageEndpoints endpoints = m_fake.endpoints;
        endpoints.copilotClientID.clear();
        const auto result = finish(CopilotUsageClient::requestDeviceCode({m_fake.network}, endpoints));
        QCOMPARE(result.error(),
                 UsageFailure(UsageFetchError::unavailable(UsageVendor::copilot, "No GitHub OAuth client ID is configured.")));
        QCOMPARE(m_fake.server.requests().size(), 0);
    }

    void deviceCodeAnswers()
    {
        // A 200 that is not JSON gives the schema error, while a 400 gives the HTTP status error
        // whatever its body.
        m_fake.server.on("/login/device/code", Answer{200, "not json"});
        QCOMPARE(describe(finish(CopilotUsageClient::requestDeviceCode({m_fake.network}, m_fake.endpoints)).error()),
                 QStringLiteral("Copilot usage response changed: not a JSON object"));
        m_fake.server.on("/login/device/code", Answer{400, "{}"});
        QCOMPARE(describe(finish(CopilotUsageClient::requestDeviceCode({m_fake.network}, m_fake.endpoints)).error()),
                 QStringLiteral("Copilot usage returned HTTP 400."));
    }

    void slowDownWaits()
    {
        // The server answers the four requests in turn: pending, slow_down, pending, then a token.
        m_fake.server.on(tokenPath, QList<Answer>{pending(), Answer::json(js("{'error':'slow_down'}")), pending(),
                                                  Answer::json(js("{'access_token':'gho_1','token_type':'bearer'}"))});
        ManualClock clock;
        CancelToken token;
        auto task = CopilotUsageClient::pollForToken(code(2, 900), {m_fake.network, clock, token}, m_fake.endpoints);
        QList<Millis> waits;
        // Each of the four waits comes before a request. Advancing the clock by exactly that wait
        // wakes the poll, which sends the next request.
        for (int i = 0; i < 4; ++i) {
            const auto wait = nextWait(clock, i);
            QVERIFY(wait);
            waits << *wait;
            clock.advance(*wait);
        }
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
        const auto result = finish(std::move(task));
        QVERIFY(result.ok());
        QCOMPARE(result.value(), QStringLiteral("gho_1"));
        // The first two waits equal the 2 s interval. After slow_down the interval grows by 5 s to
        // 7 s and stays there.
        QCOMPARE(waits, (QList<Millis>{2s, 2s, 7s, 7s}));
        const auto &r = m_fake.server.requests().first();
        // The token form carries the client ID, the device code and the device-code grant type,
        // with colons percent-encoded.
        QCOMPARE(
            r.body,
            QByteArray("client_id=cid&device_code=dev-1&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"));
        QCOMPARE(r.target, tokenPath);
    }

    void deadlineByWallClock()
    {
        m_fake.server.on(tokenPath, pending());
        ManualClock clock;
        // The code lives 4 s and is polled every 3 s, so only the wall-clock jump below can push
        // the poll past its deadline.
        auto task = CopilotUsageClient::pollForToken(code(3, 4), {m_fake.network, clock}, m_fake.endpoints);
        clock.advance(3s); // first request at 3 s, before the deadline
        QVERIFY(nextWait(clock, 1));
        clock.setWall(clock.wallNow().addSecs(3600)); // the machine slept: the code is gone
        clock.advance(3s);
        // The poll ends with the expired message, and the server has seen two requests in all.
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
        QCOMPARE(describe(finish(std::move(task)).error()), QStringLiteral("GitHub code expired. Try again."));
        QCOMPARE(m_fake.server.requests().size(), 2);
    }

    void expiresInZeroSendsNothing()
    {
        ManualClock clock;
        // A lifetime of 0 fails at once with the expired message, and nothing is sent.
        const auto result = finish(CopilotUsageClient::pollForToken(code(5, 0), {m_fake.network, clock}, m_fake.endpoints));
        QCOMPARE(describe(result.error()), QStringLiteral("GitHub code expired. Try again."));
        QCOMPARE(m_fake.server.requests().size(), 0);
    }

    void cancellationEndsWaitAtOnce()
    {
        ManualClock clock;
        CancelToken token;
        auto task = CopilotUsageClient::pollForToken(code(5, 900), {m_fake.network, clock, token}, m_fake.endpoints);
        // The poll is sleeping on its 5 s interval. The cancel must wake it without the clock
        // moving.
        QCOMPARE(clock.sleepers(), 1);
        token.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
        // The result is a cancellation, and no request went out.
        QVERIFY(isCancellation(finish(std::move(task)).error()));
        QCOMPARE(m_fake.server.requests().size(), 0);
    }

    void pollAnswers_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("text");
        // Only access_denied and expired_token get their own texts. Any other error code, an empty
        // token or a non-string error gives the token-poll schema error.
        QTest::newRow("denied") << Answer::json(js("{'error':'access_denied'}")) << "GitHub sign-in was denied.";
        QTest::newRow("expired") << Answer::json(js("{'error':'expired_token'}")) << "GitHub code expired. Try again.";
        QTest::newRow("other error") << Answer::json(js("{'error':'unsupported_grant_type'}"))
                                     << "Copilot usage response changed: token poll";
        QTest::newRow("empty token, no error")
            << Answer::json(js("{'access_token':''}")) << "Copilot usage response changed: token poll";
        QTest::newRow("error not text") << Answer::json(js("{'error':1}")) << "Copilot usage response changed: token poll";
        // A 400 is reported as an HTTP error even though its body says pending.
        QTest::newRow("400") << Answer::json(js("{'error':'authorization_pending'}"), 400)
                             << "Copilot usage returned HTTP 400.";
        QTest::newRow("not object") << Answer::json("[]") << "Copilot usage response changed: not a JSON object";
    }
    void pollAnswers()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, text);
        m_fake.server.on(tokenPath, answer);
        ManualClock clock;
        // An interval of 1 s and a single 1 s advance let exactly one request go out.
        auto task = CopilotUsageClient::pollForToken(code(1, 900), {m_fake.network, clock}, m_fake.endpoints);
        clock.advance(1s);
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
        QCOMPARE(describe(finish(std::move(task)).error()), text);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<UsageReport>("expected");
        const QDateTime may(QDate(2025, 5, 1), QTime(0, 0), Qt::UTC);
        // Unlimited premium is dropped, and chat at 100% remaining shows as 0 used. The plan name
        // is capitalized.
        QTest::newRow("chat only") << js(
            "{'copilot_plan':'individual','quota_snapshots':{'premium_interactions':{'unlimited':true,'percent_remaining':0},"
            "'chat':{'percent_remaining':100}}}")
                                   << copilot("Individual", {{"Chat", UsageSpan::monthly, 0, {}, {}}});
        // Entitlement 300 with 150 remaining gives 50 used. The reset date becomes a UTC midnight,
        // and the span length is 30 days in seconds.
        QTest::newRow("entitlement and remaining, reset date") << js(
            "{'quota_reset_date':'2025-05-01','quota_snapshots':{'premium_interactions':{'entitlement':300,'remaining':150}}}")
                                                               << copilot("", {{"Premium", UsageSpan::monthly, 50, may,
                                                                                30 * 86400.0}});
        // Remaining 120 clamps to 0 used, -20 clamps to 100 used, and 33.5 remaining gives 66.5,
        // which rounds to 67. Limits come in the order Premium, Chat, Completions, and each word
        // of the plan is capitalized.
        QTest::newRow("clamping and rounding")
            << js("{'copilot_plan':'business plus','quota_snapshots':{'premium_interactions':{'percent_remaining':120},"
                  "'chat':{'percent_remaining':-20},'completions':{'percent_remaining':33.5}}}")
            << copilot("Business Plus", {{"Premium", UsageSpan::monthly, 0, {}, {}},
                                         {"Chat", UsageSpan::monthly, 100, {}, {}},
                                         {"Completions", UsageSpan::monthly, 67, {}, {}}});
        // The NaN percentage is ignored, and usage comes from the amounts: (10 - 2.5) / 10 gives
        // 75 used.
        QTest::newRow("nan remaining falls back to amounts")
            << js("{'quota_snapshots':{'chat':{'percent_remaining':'nan','entitlement':'10','remaining':'2.5'}}}")
            << copilot("", {{"Chat", UsageSpan::monthly, 75, {}, {}}});
    }
    void decode()
    {
        QFETCH(QByteArray, body);
        QFETCH(UsageReport, expected);
        const auto report = CopilotUsageClient::decode(body);
        QVERIFY2(report.ok(), qPrintable(report.ok() ? QString() : describe(report.error())));
        QCOMPARE(report.value(), expected);
    }

    void decodeFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // A zero entitlement is not a metered quota. When a plan is present, its capitalized name
        // appears in the message.
        QTest::newRow("no quota, no plan") << js("{'quota_snapshots':{'chat':{'entitlement':0,'remaining':1}}}")
                                           << "Copilot has no metered quota.";
        QTest::newRow("no quota, plan") << js("{'copilot_plan':'free','quota_snapshots':[]}")
                                        << "Copilot Free has no metered quota.";
        QTest::newRow("ended") << js(
            "{'access_type_sku':'subscription_ended','quota_snapshots':{'chat':{'percent_remaining':1}}}")
                               << "Copilot subscription ended.";
        // An infinite percentage with no amounts leaves nothing metered.
        QTest::newRow("inf remaining, no amounts")
            << js("{'quota_snapshots':{'chat':{'percent_remaining':'inf'}}}") << "Copilot has no metered quota.";
        QTest::newRow("not object") << QByteArray("[]") << "Copilot usage response changed: not a JSON object";
        // An empty body fails the same way as a non-object.
        QTest::newRow("empty") << QByteArray() << "Copilot usage response changed: not a JSON object";
    }
    void decodeFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        const auto report = CopilotUsageClient::decode(body);
        QVERIFY(!report.ok());
        QCOMPARE(describe(report.error()), text);
    }

    void quotaRequestShape()
    {
        m_fake.server.on("/copilot_internal/user", Answer::json(js("{'quota_snapshots':{'chat':{'percent_remaining':50}}}")));
        // The fetch sends a GET carrying the token under the "token" scheme, plus the editor and
        // API-version headers checked below.
        const auto result = finish(CopilotUsageClient::fetch("gho_1", {m_fake.network}, m_fake.endpoints));
        QVERIFY(result.ok());
        const auto &r = m_fake.server.requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/copilot_internal/user"));
        QCOMPARE(r.header("Authorization"), QByteArray("token gho_1"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QCOMPARE(r.header("Editor-Version"), QByteArray("vscode/1.96.2"));
        QCOMPARE(r.header("Editor-Plugin-Version"), QByteArray("copilot-chat/0.26.7"));
        QCOMPARE(r.header("User-Agent"), QByteArray("GitHubCopilotChat/0.26.7"));
        QCOMPARE(r.header("X-Github-Api-Version"), QByteArray("2025-04-01"));

        // A 401 with an empty body maps to signed out for Copilot.
        m_fake.server.on("/copilot_internal/user", Answer{401, {}});
        QCOMPARE(finish(CopilotUsageClient::fetch("gho_1", {m_fake.network}, m_fake.endpoints)).error(),
                 UsageFailure(UsageFetchError::signedOut(UsageVendor::copilot)));
    }

    void redirectToOtherOriginCarriesNoCredential()
    {
        // The main server redirects to the other server's origin. The fetch follows it and
        // succeeds, but none of the credential headers may reach the other origin.
        m_fake.server.on("/copilot_internal/user", Answer::redirect(302, (m_fake.other.origin() + "/user").toUtf8()));
        m_fake.other.on("/user", Answer::json(js("{'quota_snapshots':{'chat':{'percent_remaining':50}}}")));
        QVERIFY(finish(CopilotUsageClient::fetch("gho_1", {m_fake.network}, m_fake.endpoints)).ok());
        QCOMPARE(m_fake.other.requests().size(), 1);
        for (const QByteArray &name : VendorFake::credentialHeaders())
            QVERIFY2(!m_fake.other.requests()[0].has(name), name.constData());
    }
};

// Generates main with a QCoreApplication, which gives the event loop that qWaitFor and the QTRY
// macros use.
QTEST_GUILESS_MAIN(CopilotTest)
#include "tst_copilot.moc"
