// labels: unit
// The Cursor client: the session and its token, both decoders, the snapshot's report, sample and
// window, and the summary-then-RPC requests against a fake vendor.
#include "usage/clients/CursorUsageClient.h"

#include "fakes/FakeHttpServer.h"
#include "fakes/ManualClock.h"
#include "UsageTestSupport.h"

#include <QTest>

using namespace tavrenhold;
using namespace tavrenhold::test;
using Answer = FakeHttpServer::Answer;
using Snapshot = CursorUsageClient::Snapshot;

// Tests Cursor usage at three levels: the pure decoders fed literal JSON, the Snapshot value's
// derived report, sample and window, and whole fetches sent through VendorFake, whose servers
// record each request they receive. Most checks pair a _data table with a slot that fetches its
// columns. Snapshot and std::optional<QString> are registered as metatypes so they can be table
// columns. Recorded requests are cleared before each slot, so request counts start at zero. Routes
// set with on() are not cleared, so each fetch test registers its own answers.
Q_DECLARE_METATYPE(Snapshot)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds a midnight UTC timestamp, the form the decoders give for billing-cycle bounds.
QDateTime utc(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC); }

// Gives empty text on success and the error's description on failure, so a failed QVERIFY2 shows
// why decoding went wrong.
QString describeResult(const CursorUsageClient::SnapshotResult &r) { return r.ok() ? QString() : describe(r.error()); }

} // namespace

// One VendorFake serves every slot. It holds the main vendor server, a second server on another
// origin, the network and the endpoints that point the client at them.
class CursorTest : public QObject {
    Q_OBJECT

    VendorFake m_fake;

    // Turns a raw cookie value into a session and runs a real fetch against the fake's network and
    // endpoints. The fetch task is handed to finish, which gives back its result.
    CursorUsageClient::SnapshotResult fetch(const QString &cookie)
    {
        return finish(CursorUsageClient::fetch(CursorSession{cookie}, {m_fake.network}, m_fake.endpoints));
    }

private Q_SLOTS:
    // Starts the fake servers once for the whole class; if they cannot start, the test case fails.
    void initTestCase() { QVERIFY(m_fake.start()); }
    // Runs before each slot and clears the requests recorded by both servers, because several
    // tests assert exact request counts.
    void init()
    {
        m_fake.server.clearRequests();
        m_fake.other.clearRequests();
    }

    // No cookies, or an empty WorkosCursorSessionToken, gives no session. Otherwise that cookie's
    // value becomes the session and other cookies are ignored.
    void session()
    {
        QCOMPARE(CursorSession::fromCookies({}), std::nullopt);
        QCOMPARE(CursorSession::fromCookies({{"WorkosCursorSessionToken", ""}}), std::nullopt);
        QCOMPARE(CursorSession::fromCookies({{"WorkosCursorSessionToken", "v"}, {"x", "y"}}),
                 std::optional(CursorSession{"v"}));
    }

    // The cookie is percent-decoded, then split at its first "::". The part after it must have
    // three non-empty dot-separated parts: "user_01%3A%3Aaa.bb.cc" decodes to "user_01::aa.bb.cc"
    // and gives "aa.bb.cc". With no "::", the whole value is used, and an empty part is allowed,
    // so "aa..bb" passes. A bad escape (%ZZ) or an escape that is not UTF-8 (%FF) leaves the text
    // undecoded, but the split still works.
    void accessToken_data()
    {
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("user and jwt, encoded") << "user_01%3A%3Aaa.bb.cc" << std::optional<QString>("aa.bb.cc");
        QTest::newRow("user and jwt") << "user::aa.bb.cc" << std::optional<QString>("aa.bb.cc");
        QTest::newRow("after :: empty parts dropped") << "user::aa..bb" << std::optional<QString>();
        QTest::newRow("whole value, empty part counts") << "aa..bb" << std::optional<QString>("aa..bb");
        QTest::newRow("one dot") << "aa.bb" << std::optional<QString>();
        QTest::newRow("bad escape left as is") << "u%ZZ::a.b.c" << std::optional<QString>("a.b.c");
        QTest::newRow("escape of no utf-8 left as is") << "%FF::a.b.c" << std::optional<QString>("a.b.c");
        QTest::newRow("first :: splits") << "a::b::c.d.e" << std::optional<QString>("b::c.d.e");
    }
    void accessToken()
    {
        QFETCH(QString, cookie);
        QFETCH(std::optional<QString>, token);
        QCOMPARE(CursorSession{cookie}.accessToken(), token);
    }

    // Snapshot fields in order are plan, auto percent, api percent, total percent, unlimited flag,
    // cycle start and cycle end. The plan is membershipType with its first letter upper case and
    // the rest lower case: "PRO_PLUS" gives "Pro_plus". Percents are rounded (45.5 gives 46),
    // negatives become 0, and values over 100 are kept. A missing total is the larger of the other
    // two: max(46, 55) = 55. A missing auto percent is read from autoModelSelectedDisplayMessage
    // ("12%" gives 12). A missing api percent is read from namedModelSelectedDisplayMessage
    // ("37.5%" gives 38).
    void summary_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Snapshot>("expected");
        QTest::newRow("unlimited without usage")
            << js("{'isUnlimited':true,'membershipType':'pro'}") << Snapshot{"Pro", 0, 0, 0, true, {}, {}};
        QTest::newRow("display message fallback")
            << js("{'membershipType':'PRO_PLUS','individualUsage':{'plan':{'apiPercentUsed':30}},"
                  "'autoModelSelectedDisplayMessage':'You\\u0027ve used 12% of your included usage'}")
            << Snapshot{"Pro_plus", 12, 30, 30, false, {}, {}};
        QTest::newRow("total from max, rounding")
            << js("{'individualUsage':{'plan':{'autoPercentUsed':45.5,'apiPercentUsed':55,'x':1}},"
                  "'billingCycleStart':'2025-03-01T00:00:00Z','billingCycleEnd':'2025-04-01T00:00:00.000Z'}")
            << Snapshot{"", 46, 55, 55, false, utc(2025, 3, 1), utc(2025, 4, 1)};
        // A date-only start with no end gives neither billing bound, and the decode does not fail.
        QTest::newRow("negative and large")
            << js("{'membershipType':'free_trial','individualUsage':{'plan':{'autoPercentUsed':-3,'apiPercentUsed':140,"
                  "'totalPercentUsed':140}},'billingCycleStart':'2025-03-01'}")
            << Snapshot{"Free_trial", 0, 140, 140, false, {}, {}};
        QTest::newRow("display with decimal")
            << js("{'individualUsage':{'plan':{'autoPercentUsed':1}},'namedModelSelectedDisplayMessage':"
                  "'You\\u0027ve used  37.5% so far'}")
            << Snapshot{"", 1, 38, 38, false, {}, {}};
    }
    // Decoding must succeed, and the whole Snapshot is then compared field by field.
    void summary()
    {
        QFETCH(QByteArray, body);
        QFETCH(Snapshot, expected);
        const auto s = CursorUsageClient::decodeSummary(body);
        QVERIFY2(s.ok(), qPrintable(describeResult(s)));
        QCOMPARE(s.value(), expected);
    }

    // Both decoders report notJsonText for unparseable bodies, including an empty one, and reject
    // a top-level JSON array. The summary needs both auto and api percents, from a number or a
    // display message. It does not take a quoted number, a value such as 1e300 that exceeds 64
    // bits, a 26-digit figure in a message, or a message written with U+2019 instead of an ASCII
    // apostrophe. The RPC decoder needs both planUsage percents.
    void decodeFailures_data()
    {
        QTest::addColumn<bool>("rpc");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("summary not JSON") << false << QByteArray("<html>") << CursorUsageClient::notJsonText;
        QTest::newRow("summary empty") << false << QByteArray() << CursorUsageClient::notJsonText;
        QTest::newRow("summary list") << false << QByteArray("[]") << "Cursor usage response unexpected: root not object";
        QTest::newRow("summary no api") << false << js("{'individualUsage':{'plan':{'autoPercentUsed':1}}}")
                                        << "Cursor usage response unexpected: missing auto/api percent";
        QTest::newRow("percent as text") << false
                                         << js("{'individualUsage':{'plan':{'autoPercentUsed':'1','apiPercentUsed':2}}}")
                                         << "Cursor usage response unexpected: missing auto/api percent";
        QTest::newRow("percent beyond 64 bits")
            << false << js("{'individualUsage':{'plan':{'autoPercentUsed':1e300,'apiPercentUsed':2}}}")
            << "Cursor usage response unexpected: missing auto/api percent";
        QTest::newRow("display beyond 64 bits")
            << false
            << js("{'individualUsage':{'plan':{'apiPercentUsed':2}},'autoModelSelectedDisplayMessage':"
                  "'You\\u0027ve used 99999999999999999999999999% of it'}")
            << "Cursor usage response unexpected: missing auto/api percent";
        QTest::newRow("curly apostrophe")
            << false
            << js("{'individualUsage':{'plan':{'apiPercentUsed':2}},'autoModelSelectedDisplayMessage':'You\\u2019ve used 5%'}")
            << "Cursor usage response unexpected: missing auto/api percent";
        QTest::newRow("rpc not JSON") << true << QByteArray("{") << CursorUsageClient::notJsonText;
        QTest::newRow("rpc list") << true << QByteArray("[1]") << "Cursor usage response unexpected: rpc root not object";
        QTest::newRow("rpc no auto") << true << js("{'planUsage':{'apiPercentUsed':1}}")
                                     << "Cursor usage response unexpected: rpc missing planUsage percents";
        QTest::newRow("rpc no api") << true << js("{'planUsage':{'autoPercentUsed':1}}")
                                    << "Cursor usage response unexpected: rpc missing planUsage percents";
    }
    void decodeFailures()
    {
        QFETCH(bool, rpc);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        // The rpc column picks which decoder reads the body.
        const auto s = rpc ? CursorUsageClient::decodePeriodUsage(body) : CursorUsageClient::decodeSummary(body);
        QVERIFY(!s.ok());
        QCOMPARE(describe(s.error()), text);
    }

    // Billing bounds in the RPC answer are epoch milliseconds, given as a numeric string or a
    // number: 1740787200000 is 2025-03-01 00:00 UTC and 1743465600000 is 2025-04-01. An explicit
    // totalPercentUsed is taken as is, even 15 below an api of 20. Without it, displayMessage
    // gives the total, and otherwise it is max(10, 20) = 20. Unreadable bounds ('x', 1e300) are
    // dropped without failing the decode.
    void periodUsage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Snapshot>("expected");
        QTest::newRow("epoch ms as text and number")
            << js("{'planUsage':{'autoPercentUsed':10,'apiPercentUsed':20,'totalPercentUsed':15},"
                  "'billingCycleStart':'1740787200000','billingCycleEnd':1743465600000}")
            << Snapshot{"", 10, 20, 15, false, utc(2025, 3, 1), utc(2025, 4, 1)};
        QTest::newRow("total from display")
            << js("{'planUsage':{'autoPercentUsed':10,'apiPercentUsed':20},'displayMessage':'You\\u0027ve used 17%'}")
            << Snapshot{"", 10, 20, 17, false, {}, {}};
        QTest::newRow("total from max, bad dates")
            << js("{'planUsage':{'autoPercentUsed':10,'apiPercentUsed':20},'billingCycleStart':'x','billingCycleEnd':1e300}")
            << Snapshot{"", 10, 20, 20, false, {}, {}};
    }
    void periodUsage()
    {
        QFETCH(QByteArray, body);
        QFETCH(Snapshot, expected);
        const auto s = CursorUsageClient::decodePeriodUsage(body);
        QVERIFY2(s.ok(), qPrintable(describeResult(s)));
        QCOMPARE(s.value(), expected);
    }

    // An unlimited snapshot yields no limits, no billing window, and a sample with no headline
    // percent.
    void reportSampleWindow()
    {
        const Snapshot unlimited{"", 0, 0, 0, true, {}, {}};
        QVERIFY(unlimited.report().limits.isEmpty());
        QCOMPARE(unlimited.sample(),
                 (UsageVendorSample{UsageVendor::cursor, {{"Cursor Models", 1, 0}, {"Other Models", 1, 0}}, std::nullopt}));
        QCOMPARE(unlimited.window(), std::nullopt);

        // A limited snapshot gets one monthly limit at the total percent, resetting at cycle end.
        // Its duration is end minus start: 31 days × 86400 = 2678400 s. The breakdown puts the
        // auto percent under "Cursor Models" and the api percent under "Other Models". The window
        // is labelled with the plan followed by " cycle", and the sample's headline is the total.
        const Snapshot pro{"Pro", 30, 55, 55, false, utc(2025, 3, 1), utc(2025, 4, 1)};
        const UsageReport report = pro.report();
        QCOMPARE(report.plan, QStringLiteral("Pro"));
        QCOMPARE(report.limits, (QList<UsageLimit>{{"Month", UsageSpan::monthly, 55, utc(2025, 4, 1), 31 * 86400.0}}));
        QCOMPARE(report.breakdown, (QList<UsageModelSlice>{{"Cursor Models", 30, 30}, {"Other Models", 55, 55}}));
        QCOMPARE(report.billingWindow, std::optional(UsageVendorWindow{"Pro cycle", utc(2025, 3, 1), utc(2025, 4, 1)}));
        QCOMPARE(pro.sample().headlinePercentUsed, std::optional(55));

        // Without a start, the window is labelled "Billing period" with both bounds at the end,
        // and the limit's duration is unknown.
        const Snapshot noStart{"", 1, 2, 2, false, {}, utc(2025, 4, 1)};
        QCOMPARE(noStart.window(), std::optional(UsageVendorWindow{"Billing period", utc(2025, 4, 1), utc(2025, 4, 1)}));
        QCOMPARE(noStart.report().limits.first().duration, std::nullopt);
    }

    // A successful summary means exactly one GET and no RPC. The cookie is sent percent-encoded,
    // as given, along with browser-style Origin, Referer (the dashboard page) and Chrome
    // User-Agent headers.
    void summaryRequestShape()
    {
        m_fake.server.on("/api/usage-summary",
                         Answer::json(js("{'individualUsage':{'plan':{'autoPercentUsed':1,'apiPercentUsed':2}}}")));
        const auto s = fetch("user%3A%3Aa.b.c");
        QVERIFY2(s.ok(), qPrintable(describeResult(s)));
        QCOMPARE(m_fake.server.requests().size(), 1);
        const auto &r = m_fake.server.requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/api/usage-summary"));
        QCOMPARE(r.header("Cookie"), QByteArray("WorkosCursorSessionToken=user%3A%3Aa.b.c"));
        QCOMPARE(r.header("Origin"), m_fake.server.origin().toUtf8());
        QCOMPARE(r.header("Referer"), (m_fake.server.origin() + "/dashboard").toUtf8());
        QCOMPARE(r.header("User-Agent"), CursorUsageClient::chromeUserAgent);
    }

    // A 401 from the summary leads to a POST to the RPC with an empty JSON object, a Bearer token
    // taken from the cookie after "::", Connect protocol headers and no Cookie. That answer has no
    // membershipType, so the plan is empty, and the total is max(3, 4) = 4.
    void unauthorizedFallsBackToRpc()
    {
        m_fake.server.on("/api/usage-summary", Answer{401, {}});
        m_fake.server.on("/aiserver.v1.DashboardService/GetCurrentPeriodUsage",
                         Answer::json(js("{'planUsage':{'autoPercentUsed':3,'apiPercentUsed':4}}")));
        const auto s = fetch("user_1%3A%3Ahead.body.sig");
        QVERIFY2(s.ok(), qPrintable(describeResult(s)));
        QCOMPARE(s.value(), (Snapshot{"", 3, 4, 4, false, {}, {}}));
        QCOMPARE(m_fake.server.requests().size(), 2);
        const auto &rpc = m_fake.server.requests()[1];
        QCOMPARE(rpc.method, QByteArray("POST"));
        QCOMPARE(rpc.body, QByteArray("{}"));
        QCOMPARE(rpc.header("Authorization"), QByteArray("Bearer head.body.sig"));
        QCOMPARE(rpc.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(rpc.header("Connect-Protocol-Version"), QByteArray("1"));
        QVERIFY(!rpc.has("Cookie"));
    }

    // The requests column counts requests that reached the main server. "plain" gives no token, so
    // a 403 is final after one request. A 500 from the summary is reported without trying the RPC.
    // A raw CR LF in the cookie stops the fetch before anything is sent. An encoded CR LF lets the
    // summary go out but puts the line break in the decoded token, so the RPC is not sent.
    void failures_data()
    {
        QTest::addColumn<Answer>("summary");
        QTest::addColumn<Answer>("rpc");
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        const QString expired = QStringLiteral("Cursor session expired. Sign in again from Settings \u203A AI Usage.");
        const Answer ok = Answer::json(js("{'planUsage':{'autoPercentUsed':3,'apiPercentUsed':4}}"));
        QTest::newRow("403 without token") << Answer{403, {}} << ok << "plain" << expired << 1;
        QTest::newRow("rpc refuses too") << Answer{401, {}} << Answer{403, {}} << "u::a.b.c" << expired << 2;
        QTest::newRow("rpc 500") << Answer{401, {}} << Answer{500, {}} << "u::a.b.c"
                                 << "Cursor usage API HTTP 500." << 2;
        QTest::newRow("500: no rpc") << Answer{500, {}} << ok << "u::a.b.c"
                                     << "Cursor usage API HTTP 500." << 1;
        QTest::newRow("html page is not JSON")
            << Answer{200, "<html></html>"} << ok << "u::a.b.c" << CursorUsageClient::notJsonText << 1;
        QTest::newRow("line break in cookie") << Answer{401, {}} << ok << "x\r\n::a.b.c" << expired << 0;
        QTest::newRow("line break in token") << Answer{401, {}} << ok << "x::a.b.c%0D%0AX: 1" << expired << 1;
    }
    // refusesSession must hold exactly for the "session expired" text, which ties error
    // classification to what the user sees.
    void failures()
    {
        QFETCH(Answer, summary);
        QFETCH(Answer, rpc);
        QFETCH(QString, cookie);
        QFETCH(QString, text);
        QFETCH(int, requests);
        m_fake.server.on("/api/usage-summary", summary);
        m_fake.server.on("/aiserver.v1.DashboardService/GetCurrentPeriodUsage", rpc);
        const auto s = fetch(cookie);
        QVERIFY(!s.ok());
        QCOMPARE(describe(s.error()), text);
        QCOMPARE(refusesSession(s.error()), text.startsWith("Cursor session expired"));
        QCOMPARE(m_fake.server.requests().size(), requests);
    }

    // The summary answer is held open, and a ManualClock drives the timeout. The test waits up to
    // 10 s of real time for the request to arrive, then shows the task still pending at 59,999 ms
    // and failing as timed out at 60,000 ms.
    void ownSixtySecondTimeOut()
    {
        m_fake.server.on("/api/usage-summary", Answer{200, {}, {}, true});
        ManualClock clock;
        auto task = CursorUsageClient::fetch(CursorSession{"plain"}, {m_fake.network, clock}, m_fake.endpoints);
        QTRY_COMPARE_WITH_TIMEOUT(m_fake.server.requests().size(), 1, 10000);
        clock.advance(std::chrono::milliseconds(59999));
        QVERIFY(!task.isReady());
        clock.advance(std::chrono::milliseconds(1));
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
        QCOMPARE(describe(finish(std::move(task)).error()), QStringLiteral("The request timed out."));
    }

    // A 302 to the other origin is followed, but the request there carries none of the credential
    // headers, and the 401 it gets is reported as unauthorized.
    void redirectToOtherOriginCarriesNoCredential()
    {
        m_fake.server.on("/api/usage-summary", Answer::redirect(302, (m_fake.other.origin() + "/login").toUtf8()));
        m_fake.other.on("/login", Answer{401, {}});
        const auto s = fetch("plain");
        QCOMPARE(s.error(), UsageFailure(CursorClientError::unauthorized()));
        QCOMPARE(m_fake.other.requests().size(), 1);
        for (const QByteArray &name : VendorFake::credentialHeaders())
            QVERIFY2(!m_fake.other.requests()[0].has(name), name.constData());
    }
};

// Runs the tests without a GUI application. The .moc include below is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(CursorTest)
#include "tst_cursor.moc"
