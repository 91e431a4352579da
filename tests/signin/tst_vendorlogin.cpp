// labels: usage
// The vendor sign-in: the profiles, the address rule, which cookies are the vendor's (lookalike
// domains are not), and the controller over a fake window on a manual clock: the 0.7 s poll, the
// 300 s deadline, Done, closing, failure, a superseding sign-in and an outcome delivered once.
#include "fakes/FakeWebSignInWindow.h"
#include "fakes/ManualClock.h"
#include "usage/VendorLoginController.h"

#include <QTest>

using namespace tavrenhold;
using namespace std::chrono_literals;
using platform::WebCookie;
using Outcome = VendorLoginController::Outcome;
using LoginError = VendorLoginController::LoginError;

// Registers UsageVendor with Qt's metatype system so it can be a QTest column type through
// addColumn<UsageVendor> and QFETCH.
Q_DECLARE_METATYPE(tavrenhold::UsageVendor)

namespace {

// Origins on test names, as the sign-in site of the program test serves them.
UsageEndpoints testOrigins()
{
    // Only the web-facing origins are filled; rows with testNames false pass a default
    // UsageEndpoints instead, and the "google, public hosts" row expects that to give the public
    // Google hosts.
    UsageEndpoints o;
    o.openaiWeb = QStringLiteral("https://chatgpt.test");
    o.anthropicWeb = QStringLiteral("https://claude.test");
    o.googleWeb = QStringLiteral("https://gemini.vendor.test");
    o.googleAccounts = QStringLiteral("https://accounts.vendor.test");
    o.googleDomain = QStringLiteral("vendor.test");
    o.cursorWeb = QStringLiteral("https://cursor.test");
    // The authenticator origin has an explicit port. The cursor row keeps it in the login URL
    // ("…:8443/"), but the domain hint is the bare host, so the port plays no part in cookie
    // matching.
    o.cursorAuthenticator = QStringLiteral("https://authenticator.cursor.test:8443");
    return o;
}

// The result of profile() is dereferenced without a check, so this is only used with vendors that
// have a profile; noProfileWithoutWindow shows that xai and copilot have none.
VendorLoginProfile profileOf(UsageVendor vendor) { return *VendorLoginProfile::profile(vendor, testOrigins()); }

// "name=value;…" in the session's (sorted) order, or "none".
QString sessionText(const std::optional<UsageSession> &session)
{
    // An absent session prints as "none", so the data tables can state "nothing captured" as plain
    // text next to captured sessions.
    if (!session)
        return QStringLiteral("none");
    QStringList parts;
    // Entries are read in the session container's own order, and the expected strings follow that
    // order: "lastActive=1;sessionKey=s" puts lastActive first, although the jar lists sessionKey
    // first.
    for (auto it = session->cbegin(); it != session->cend(); ++it)
        parts.append(it.key() + u'=' + it.value());
    return parts.join(u';');
}

QString outcomeText(const Outcome &outcome)
{
    // Both branches print as one string, so tests compare successes and failures the same way: a
    // session prints as its cookie text, an error as the controller's user message, e.g. timedOut
    // becomes "Sign-in timed out. Try again.".
    return outcome.ok() ? sessionText(outcome.value()) : VendorLoginController::message(outcome.error());
}

// "name@domain=value,…" to cookies with path "/".
QList<WebCookie> jarOf(const QString &text)
{
    QList<WebCookie> jar;
    // Each comma-separated entry becomes one cookie, e.g. "sessionKey@.claude.test=s" gives name
    // sessionKey, domain ".claude.test" and value s. Because of SkipEmptyParts, an empty text
    // gives an empty jar.
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype at = part.indexOf(u'@');
        const qsizetype eq = part.indexOf(u'=', at);
        // Every cookie gets the same path, so path never tells two cookies apart. In the "later
        // cookie of a name wins" row the two cookies differ only by the domain's leading dot.
        jar.append(WebCookie{part.left(at), part.mid(at + 1, eq - at - 1), QStringLiteral("/"), part.mid(eq + 1)});
    }
    return jar;
}

// The sign-in task is wrapped so its single outcome lands in a vector the test reads
// synchronously. The push can happen before start() returns, as firstPassAtOnce and the
// pre-cancelled token case show.
QCoro::Task<> collect(QCoro::Task<Outcome> task, std::vector<Outcome> *results)
{
    results->push_back(co_await std::move(task));
}

// The harness owns the manual clock the controller sleeps on and builds the window factory handed
// to it. It records every window made and every outcome delivered, so each test drives time and
// the fake window and then reads the results.
struct Rig {
    test::ManualClock clock;
    // QPointer makes a window destroyed by the controller read back as null instead of dangling;
    // pollFindsSessionCookie waits for exactly that.
    QList<QPointer<test::FakeWebSignInWindow>> windows;
    // -1 means there was no earlier window, or it was already destroyed. superseded expects {-1,
    // 1}: the first window had been closed once before the second was made.
    QList<int> closesOfPreviousAtOpen; // how often the window before was closed when the next one was made
    // Copied into each new window when it is made, so a sign-in can find its session on the very
    // first pass.
    QList<WebCookie> initialJar;
    // When set, the factory returns null instead of a window; the windowFails test expects that to
    // end as windowFailed with no current controller.
    bool windowFails = false;

    VendorLoginController::Services services()
    {
        // The services are the clock, the window factory and a user agent; pollFindsSessionCookie
        // checks that the agent reaches the window unchanged.
        return {&clock,
                [this]() -> std::unique_ptr<platform::WebSignInWindow> {
                    if (windowFails)
                        return nullptr;
                    // This is read before the new window is appended, so windows.last() here is
                    // still the previous sign-in's window.
                    closesOfPreviousAtOpen.append(windows.isEmpty() || !windows.last() ? -1 : windows.last()->closes);
                    auto window = std::make_unique<test::FakeWebSignInWindow>();
                    window->jar = initialJar;
                    // The raw pointer is stored before ownership moves to the controller; the
                    // QPointer tracks its lifetime from then on.
                    windows.append(window.get());
                    return window;
                },
                QStringLiteral("Test Agent/1.0")};
    }

    void start(UsageVendor vendor, CancelToken token = {})
    {
        // A default CancelToken is used unless a test passes one. The wrapper's handle is not
        // kept; the outcome is read only through results.
        auto task = collect(VendorLoginController::signIn(vendor, profileOf(vendor), services(), token), &results);
        Q_UNUSED(task);
    }
    // The text of the i-th outcome delivered.
    [[nodiscard]] QString outcome(std::size_t i = 0) const
    {
        // Outcomes are indexed by delivery order. A missing index prints "(none yet)", so a
        // QCOMPARE fails with readable text instead of reading past the end.
        return i < results.size() ? outcomeText(results[i]) : QStringLiteral("(none yet)");
    }

    // Requires at least one window to have been made. It reads null once the controller has
    // destroyed that window, which the final check of pollFindsSessionCookie relies on.
    [[nodiscard]] test::FakeWebSignInWindow *window() const { return windows.last(); }

    // Filled in completion order, whichever sign-in finishes; index 0 is the first outcome
    // delivered.
    std::vector<Outcome> results;
};

} // namespace

class VendorLoginTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // These exact strings are what the other tests compare outcomes against through outcomeText.
    void messages()
    {
        QCOMPARE(VendorLoginController::message(LoginError::cancelled), QStringLiteral("Sign-in cancelled."));
        QCOMPARE(VendorLoginController::message(LoginError::timedOut), QStringLiteral("Sign-in timed out. Try again."));
        QCOMPARE(VendorLoginController::message(LoginError::notSignedIn),
                 QStringLiteral("No session found yet. Finish signing in, then press Done."));
        QCOMPARE(VendorLoginController::message(LoginError::windowFailed),
                 QStringLiteral("Sign-in window could not be opened."));
    }

    void profiles_data()
    {
        // Each row gives the encoded login URL, the session cookie names sorted, the domain hints,
        // the host whose address counts as signed in (empty for none), and the path markers of
        // sign-in pages.
        QTest::addColumn<UsageVendor>("vendor");
        QTest::addColumn<bool>("testNames");
        QTest::addColumn<QString>("loginURL");
        QTest::addColumn<QStringList>("cookieNames");
        QTest::addColumn<QStringList>("hints");
        QTest::addColumn<QString>("signedInHost");
        QTest::addColumn<QStringList>("markers");

        const QStringList none;
        QTest::newRow("openai") << UsageVendor::openai << true << "https://chatgpt.test/auth/login"
                                << QStringList{"__Secure-next-auth.session-token", "__Secure-next-auth.session-token.0"}
                                << QStringList{"chatgpt.test"} << "chatgpt.test"
                                << QStringList{"/auth", "/login", "/signin", "/sign-in"};
        QTest::newRow("anthropic") << UsageVendor::anthropic << true << "https://claude.test/login"
                                   << QStringList{"sessionKey"} << QStringList{"claude.test"} << "claude.test"
                                   << QStringList{"/login", "/magic-link", "/signin"};
        // Google has no session cookie names, so its address on the signed-in host is what ends a
        // sign-in. The continue parameter appears percent-encoded because the URL is compared
        // through toEncoded.
        QTest::newRow("google")
            << UsageVendor::google << true
            << "https://accounts.vendor.test/ServiceLogin?continue=https%3A%2F%2Fgemini.vendor.test%2Fusage" << none
            << QStringList{"vendor.test"} << "gemini.vendor.test"
            << QStringList{"/ServiceLogin", "/signin", "/AccountChooser", "/challenge"};
        QTest::newRow("google, public hosts")
            << UsageVendor::google << false
            << "https://accounts.google.com/ServiceLogin?continue=https%3A%2F%2Fgemini.google.com%2Fusage" << none
            << QStringList{"google.com"} << "gemini.google.com"
            << QStringList{"/ServiceLogin", "/signin", "/AccountChooser", "/challenge"};
        // Cursor has no signed-in host and no markers, so only its cookie can end a sign-in, and
        // its address rule never passes.
        QTest::newRow("cursor") << UsageVendor::cursor << true << "https://authenticator.cursor.test:8443/"
                                << QStringList{"WorkosCursorSessionToken"}
                                << QStringList{"cursor.test", "authenticator.cursor.test"} << QString() << none;
    }

    void profiles()
    {
        QFETCH(UsageVendor, vendor);
        QFETCH(bool, testNames);
        QFETCH(QString, loginURL);
        QFETCH(QStringList, cookieNames);
        QFETCH(QStringList, hints);
        QFETCH(QString, signedInHost);
        QFETCH(QStringList, markers);

        const auto profile = VendorLoginProfile::profile(vendor, testNames ? testOrigins() : UsageEndpoints{});
        QVERIFY(profile);
        QCOMPARE(QString::fromLatin1(profile->loginURL.toEncoded()), loginURL);
        // Sorted first, so the comparison does not depend on the order values() returns.
        QStringList names = profile->cookieNames.values();
        names.sort();
        QCOMPARE(names, cookieNames);
        QCOMPARE(profile->domainHints, hints);
        QCOMPARE(profile->signedInHost.value_or(QString()), signedInHost);
        // Presence is checked separately because value_or alone cannot tell an absent host from an
        // empty one.
        QCOMPARE(profile->signedInHost.has_value(), !signedInHost.isEmpty());
        QCOMPARE(profile->authPathMarkers, markers);
    }

    void noProfileWithoutWindow()
    {
        // Without a profile, these vendors have nothing to build a sign-in window from.
        QVERIFY(!VendorLoginProfile::profile(UsageVendor::xai));
        QVERIFY(!VendorLoginProfile::profile(UsageVendor::copilot));
    }

    void addressRule_data()
    {
        QTest::addColumn<UsageVendor>("vendor");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("signedIn");

        // Hosts match exactly or on a dot boundary: claude.test and app.claude.test pass, while
        // notclaude.test and claude.test.evil.test fail. A marker anywhere in the path, not only
        // at its start, makes it a sign-in page.
        QTest::newRow("app page") << UsageVendor::anthropic << QUrl("https://claude.test/new") << true;
        QTest::newRow("root") << UsageVendor::anthropic << QUrl("https://claude.test/") << true;
        QTest::newRow("subdomain") << UsageVendor::anthropic << QUrl("https://app.claude.test/chats") << true;
        QTest::newRow("sign-in page") << UsageVendor::anthropic << QUrl("https://claude.test/login?x=1") << false;
        QTest::newRow("marker inside path") << UsageVendor::anthropic << QUrl("https://claude.test/a/magic-link/b") << false;
        QTest::newRow("lookalike host") << UsageVendor::anthropic << QUrl("https://notclaude.test/new") << false;
        QTest::newRow("host under another") << UsageVendor::anthropic << QUrl("https://claude.test.evil.test/new") << false;
        QTest::newRow("no address") << UsageVendor::anthropic << QUrl() << false;
        QTest::newRow("no host") << UsageVendor::anthropic << QUrl("file:///new") << false;
        QTest::newRow("gemini app") << UsageVendor::google << QUrl("https://gemini.vendor.test/app") << true;
        // Markers match regardless of case, so "/servicelogin" is caught by "/ServiceLogin".
        QTest::newRow("marker in other case")
            << UsageVendor::google << QUrl("https://gemini.vendor.test/servicelogin") << false;
        // accounts.vendor.test lies under the google domain but is not gemini.vendor.test, so it
        // never counts as signed in.
        QTest::newRow("account pages") << UsageVendor::google << QUrl("https://accounts.vendor.test/") << false;
        // "/auth/callback" contains the "/auth" marker, so it is a sign-in page even on the app
        // host.
        QTest::newRow("chatgpt sign-in") << UsageVendor::openai << QUrl("https://chatgpt.test/auth/callback") << false;
        QTest::newRow("chatgpt app") << UsageVendor::openai << QUrl("https://chatgpt.test/c/1") << true;
        QTest::newRow("cursor has no host") << UsageVendor::cursor << QUrl("https://cursor.test/settings") << false;
    }

    void addressRule()
    {
        QFETCH(UsageVendor, vendor);
        QFETCH(QUrl, url);
        QFETCH(bool, signedIn);
        QCOMPARE(profileOf(vendor).urlLooksSignedIn(url), signedIn);
    }

    // Which cookies end a sign-in and which go into the session; a lookalike domain's never do.
    void cookies_data()
    {
        QTest::addColumn<UsageVendor>("vendor");
        QTest::addColumn<QString>("jar");
        QTest::addColumn<bool>("session");
        QTest::addColumn<QString>("captured");

        // Capture takes every cookie on the vendor's domains, not only session names, so
        // lastActive comes along with sessionKey.
        QTest::newRow("domain cookie") << UsageVendor::anthropic << "sessionKey@.claude.test=s,lastActive@.claude.test=1"
                                       << true << "lastActive=1;sessionKey=s";
        QTest::newRow("host-only cookie") << UsageVendor::anthropic << "sessionKey@claude.test=s" << true << "sessionKey=s";
        // Domain comparison ignores case and a leading dot.
        QTest::newRow("domain in capitals") << UsageVendor::anthropic << "sessionKey@.CLAUDE.Test=s" << true << "sessionKey=s";
        QTest::newRow("subdomain") << UsageVendor::anthropic << "sessionKey@api.claude.test=s" << true << "sessionKey=s";
        QTest::newRow("lookalike prefix") << UsageVendor::anthropic << "sessionKey@.notclaude.test=evil" << false << "none";
        QTest::newRow("hint inside a longer name")
            << UsageVendor::anthropic << "sessionKey@claude.test.evil.test=evil" << false << "none";
        QTest::newRow("lookalike beside the vendor")
            << UsageVendor::anthropic << "sessionKey@.notclaude.test=evil,other@.claude.test=o,x@evil.test=x" << false
            << "other=o";
        // An empty value is no session, and that cookie is left out of the capture, leaving only
        // "a=1".
        QTest::newRow("empty session value")
            << UsageVendor::anthropic << "sessionKey@.claude.test=,a@.claude.test=1" << false << "a=1";
        // Of two cookies with one name, the later one in the jar wins, so "new" replaces "old".
        QTest::newRow("later cookie of a name wins")
            << UsageVendor::anthropic << "sessionKey@.claude.test=old,sessionKey@claude.test=new" << true << "sessionKey=new";
        // Either openai name alone counts as a session; the ".0" name is enough here.
        QTest::newRow("openai second part alone")
            << UsageVendor::openai << "__Secure-next-auth.session-token.0@chatgpt.test=p0" << true
            << "__Secure-next-auth.session-token.0=p0";
        // SID and HSID on vendor.test and its hosts are captured, while vendor.test.evil.test is
        // not. With no session names, hasSessionCookie is false for any jar.
        QTest::newRow("google has no session names")
            << UsageVendor::google << "SID@.vendor.test=1,HSID@accounts.vendor.test=2,SID@vendor.test.evil.test=3" << false
            << "HSID=2;SID=1";
        QTest::newRow("cursor on its web domain")
            << UsageVendor::cursor << "WorkosCursorSessionToken@.cursor.test=t" << true << "WorkosCursorSessionToken=t";
        // Both cursor hints count, so a cookie on the authenticator host is taken as well.
        QTest::newRow("cursor on its authenticator")
            << UsageVendor::cursor << "WorkosCursorSessionToken@authenticator.cursor.test=t" << true
            << "WorkosCursorSessionToken=t";
        QTest::newRow("empty jar") << UsageVendor::cursor << "" << false << "none";
    }

    void cookies()
    {
        QFETCH(UsageVendor, vendor);
        QFETCH(QString, jar);
        QFETCH(bool, session);
        QFETCH(QString, captured);
        const VendorLoginProfile profile = profileOf(vendor);
        QCOMPARE(profile.hasSessionCookie(jarOf(jar)), session);
        QCOMPARE(sessionText(profile.captureDomainCookies(jarOf(jar))), captured);
    }

    // The window opens once with the vendor's page; the poll looks every 0.7 s and takes the
    // session on the first pass that sees its cookie.
    void pollFindsSessionCookie()
    {
        Rig rig;
        rig.start(UsageVendor::anthropic);
        QCOMPARE(rig.windows.size(), 1);
        QCOMPARE(rig.window()->opens, 1);
        QCOMPARE(rig.window()->shown.title, QStringLiteral("Sign in to Anthropic"));
        QCOMPARE(rig.window()->shown.url, QUrl("https://claude.test/login"));
        QCOMPARE(rig.window()->shown.userAgent, QStringLiteral("Test Agent/1.0"));
        QVERIFY(VendorLoginController::current());
        QCOMPARE(VendorLoginController::current()->vendor(), UsageVendor::anthropic);

        // Time moves only when the test advances the clock. The 5 s advance covers eight passes,
        // all of which see an empty jar.
        rig.clock.advance(5000ms); // polls at 0, 0.7, …, 4.9 s found nothing
        rig.window()->jar = jarOf("sessionKey@.claude.test=s,theme@claude.test=dark,x@.notclaude.test=x");
        // The jar is set at 5.0 s; moving to 5.5 s reaches no pass, since the next one is at 5.6 s
        // (8 × 0.7).
        rig.clock.advance(500ms);
        QVERIFY(rig.results.empty());
        rig.clock.advance(100ms); // the pass at 5.6 s
        QCOMPARE(rig.results.size(), 1);
        // The theme cookie on the vendor's host joins the capture; the notclaude.test cookie does
        // not.
        QCOMPARE(rig.outcome(), QStringLiteral("sessionKey=s;theme=dark"));
        QCOMPARE(rig.window()->closes, 1);
        QVERIFY(!VendorLoginController::current());
        // sleepers() of 0 shows the poll is not left waiting on the clock once the outcome is out.
        QCOMPARE(rig.clock.sleepers(), 0);
        // QTRY_VERIFY spins the event loop, which lets a deferred deletion of the window run
        // before the QPointer is checked.
        QTRY_VERIFY(!rig.window()); // the window is let go
    }

    // The first pass runs at once, before any sleep.
    void firstPassAtOnce()
    {
        Rig rig;
        rig.initialJar = jarOf("WorkosCursorSessionToken@.cursor.test=t");
        // The session is already in the jar, so the outcome is delivered inside start, with no
        // clock advance.
        rig.start(UsageVendor::cursor);
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.outcome(), QStringLiteral("WorkosCursorSessionToken=t"));
    }

    // Google has no session cookie: the address on the Gemini host ends it, with the cookies of its
    // domain; the address alone, without any cookie, does not.
    void googleByAddress()
    {
        Rig rig;
        rig.start(UsageVendor::google);
        rig.window()->url = QUrl("https://gemini.vendor.test/app");
        // The 2.1 s advance covers passes at 0, 0.7, 1.4 and 2.1 s, all on the Gemini address with
        // an empty jar.
        rig.clock.advance(2100ms);
        QVERIFY(rig.results.empty());
        // This path holds the "/signin" and "/challenge" markers, so SID alone does not end the
        // sign-in while the window is here.
        rig.window()->url = QUrl("https://accounts.vendor.test/signin/challenge");
        rig.window()->jar = jarOf("SID@.vendor.test=1,NID@.elsewhere.test=2");
        rig.clock.advance(2100ms);
        QVERIFY(rig.results.empty());
        rig.window()->url = QUrl("https://gemini.vendor.test/usage");
        // The pass at 4.9 s sees the Gemini address and captures SID; NID, on another domain, is
        // left out.
        rig.clock.advance(700ms);
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.outcome(), QStringLiteral("SID=1"));
    }

    // A session cookie on a lookalike domain never ends the sign-in.
    void lookalikeDoesNotEnd()
    {
        Rig rig;
        rig.start(UsageVendor::anthropic);
        rig.window()->jar = jarOf("sessionKey@.notclaude.test=evil,sessionKey@claude.test.evil.test=evil");
        rig.window()->url = QUrl("https://claude.test.evil.test/new");
        // 30 s spans 43 passes, none of which accepts the lookalike cookies or the lookalike host.
        rig.clock.advance(30s);
        QVERIFY(rig.results.empty());
        // Done finds nothing capturable on the vendor's domains, so it yields notSignedIn.
        rig.window()->pressDone();
        QCOMPARE(rig.outcome(), QStringLiteral("No session found yet. Finish signing in, then press Done."));
    }

    void done_data()
    {
        QTest::addColumn<QString>("jar");
        QTest::addColumn<QString>("outcome");
        // Done accepts a capture made only of non-session cookies. It fails only when nothing is
        // captured, and an empty-valued cookie counts as nothing.
        QTest::newRow("non-session cookies") << "theme@claude.test=dark,lang@.claude.test=en"
                                             << "lang=en;theme=dark";
        QTest::newRow("no cookie") << ""
                                   << "No session found yet. Finish signing in, then press Done.";
        QTest::newRow("only empty values") << "sessionKey@claude.test="
                                           << "No session found yet. Finish signing in, then press Done.";
    }

    void done()
    {
        QFETCH(QString, jar);
        QFETCH(QString, outcome);
        Rig rig;
        rig.start(UsageVendor::anthropic);
        rig.window()->jar = jarOf(jar);
        rig.window()->pressDone();
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.outcome(), outcome);
        // Done closes the window exactly once and leaves no poll asleep.
        QCOMPARE(rig.window()->closes, 1);
        QCOMPARE(rig.clock.sleepers(), 0);
    }

    void closedByUser()
    {
        Rig rig;
        rig.start(UsageVendor::openai);
        // Passes at 0, 0.7 and 1.4 s have run before the close button ends the sign-in as
        // cancelled.
        rig.clock.advance(1400ms);
        rig.window()->pressClose();
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.outcome(), QStringLiteral("Sign-in cancelled."));
        QVERIFY(!VendorLoginController::current());
        QCOMPARE(rig.clock.sleepers(), 0);
    }

    // A window that fails (program missing, crashed, unreadable) ends the sign-in at once.
    void windowFails()
    {
        Rig rig;
        rig.start(UsageVendor::anthropic);
        // A crash after the window opened gives the same windowFailed message as a window that
        // never opened.
        rig.window()->crash();
        QCOMPARE(rig.outcome(), QStringLiteral("Sign-in window could not be opened."));
        QCOMPARE(rig.clock.sleepers(), 0);

        Rig none;
        none.windowFails = true;
        none.start(UsageVendor::anthropic);
        QCOMPARE(none.outcome(), QStringLiteral("Sign-in window could not be opened."));
        QVERIFY(!VendorLoginController::current());
    }

    // The deadline is checked before the cookies: a cookie after 300 s is not taken.
    void timesOut()
    {
        Rig rig;
        rig.start(UsageVendor::anthropic);
        // Passes run at 0 through 299.6 s (428 × 0.7); reaching 300 s adds none, so there is no
        // outcome yet.
        rig.clock.advance(300s); // the pass at 299.6 s still looked
        QVERIFY(rig.results.empty());
        rig.window()->jar = jarOf("sessionKey@claude.test=late");
        // The pass at 300.3 s finds the deadline passed and reports timedOut without taking the
        // late cookie.
        rig.clock.advance(700ms);
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.outcome(), QStringLiteral("Sign-in timed out. Try again."));
        QCOMPARE(rig.window()->closes, 1);
    }

    // The deadline is wall-clock time: a suspend that passes it ends the sign-in at the next pass.
    void timesOutAfterSuspend()
    {
        Rig rig;
        rig.start(UsageVendor::anthropic);
        rig.clock.advance(10s);
        // Only wall time jumps by 600 s. The pass at 10.5 s, reached by the 700 ms advance, sees
        // the deadline gone.
        rig.clock.setWall(rig.clock.wallNow().addSecs(600));
        rig.clock.advance(700ms);
        QCOMPARE(rig.outcome(), QStringLiteral("Sign-in timed out. Try again."));
    }

    // A second sign-in cancels the first, whose window is closed before the second one opens.
    void superseded()
    {
        Rig rig;
        rig.start(UsageVendor::anthropic);
        auto *first = rig.window();
        // Starting google delivers anthropic's cancelled outcome synchronously, inside this call.
        rig.start(UsageVendor::google);
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.outcome(), QStringLiteral("Sign-in cancelled."));
        // -1 stands for the first window; 1 shows anthropic's window was already closed when
        // google's was made.
        QCOMPARE(rig.closesOfPreviousAtOpen, QList<int>({-1, 1}));
        QCOMPARE(first->closes, 1);
        QCOMPARE(VendorLoginController::current()->vendor(), UsageVendor::google);

        // The first one's poll is over; the second runs on.
        first->jar = jarOf("sessionKey@claude.test=s");
        rig.window()->jar = jarOf("SID@.vendor.test=1");
        rig.window()->url = QUrl("https://gemini.vendor.test/app");
        rig.clock.advance(700ms);
        QCOMPARE(rig.results.size(), 2);
        QCOMPARE(rig.outcome(1), QStringLiteral("SID=1"));
        QVERIFY(!VendorLoginController::current());
    }

    // A caller that answers its cancellation by opening another sign-in at once: the new sign-in
    // cancels that one too, and only one window stays open.
    void supersededCallerOpensAgain()
    {
        Rig rig;
        // This caller reacts to its own outcome by starting cursor, which happens inside google's
        // start, while anthropic is being superseded.
        auto retry = [](Rig *rig, QCoro::Task<Outcome> task) -> QCoro::Task<> {
            rig->results.push_back(co_await std::move(task));
            rig->start(UsageVendor::cursor);
        };
        auto task = retry(
            &rig, VendorLoginController::signIn(UsageVendor::anthropic, profileOf(UsageVendor::anthropic), rig.services()));
        Q_UNUSED(task);
        rig.start(UsageVendor::google);
        // The order is: anthropic cancelled, cursor opened, cursor cancelled by google, google
        // opened. This gives three windows, with only google's left unclosed.
        QCOMPARE(rig.windows.size(), 3);
        QCOMPARE(rig.outcome(0), QStringLiteral("Sign-in cancelled."));
        QCOMPARE(rig.outcome(1), QStringLiteral("Sign-in cancelled.")); // cursor's
        QCOMPARE(rig.windows.at(1)->closes, 1);
        QCOMPARE(rig.windows.at(2)->closes, 0);
        QCOMPARE(VendorLoginController::current()->vendor(), UsageVendor::google);
        // The remaining google sign-in is ended directly, so no controller stays current after the
        // test.
        VendorLoginController::current()->finish(Outcome::failure(LoginError::cancelled));
    }

    // Done, the close button, the poll and an outside cancel in one turn: the first is delivered,
    // the others find nothing owed.
    void deliveredOnce()
    {
        Rig rig;
        rig.start(UsageVendor::anthropic);
        auto *window = rig.window();
        window->jar = jarOf("sessionKey@claude.test=s");
        auto *controller = VendorLoginController::current();
        QVERIFY(controller);
        // Done is handled first and delivers the session. The close, the crash, the outside finish
        // and 5 s of passes add no outcome and no second close.
        window->pressDone();
        window->pressClose();
        window->crash();
        controller->finish(Outcome::failure(LoginError::cancelled));
        rig.clock.advance(5s);
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.outcome(), QStringLiteral("sessionKey=s"));
        QCOMPARE(window->closes, 1);
    }

    // The caller's token cancels the sign-in; a token cancelled before opens nothing.
    void cancelledByToken()
    {
        Rig rig;
        CancelToken token;
        rig.start(UsageVendor::cursor, token);
        rig.clock.advance(1s);
        // The cancel comes after passes at 0 and 0.7 s; it closes the window and stops the poll.
        token.cancel();
        QCOMPARE(rig.outcome(), QStringLiteral("Sign-in cancelled."));
        QCOMPARE(rig.window()->closes, 1);
        QCOMPARE(rig.clock.sleepers(), 0);

        Rig early;
        CancelToken gone;
        // The token is cancelled before start, so the outcome is cancelled at once and the factory
        // is never called.
        gone.cancel();
        early.start(UsageVendor::cursor, gone);
        QCOMPARE(early.outcome(), QStringLiteral("Sign-in cancelled."));
        QVERIFY(early.windows.isEmpty());
    }
};

// QTEST_GUILESS_MAIN provides a QCoreApplication, so QTRY_VERIFY and deferred deletions get an
// event loop without a GUI.
QTEST_GUILESS_MAIN(VendorLoginTest)
#include "tst_vendorlogin.moc"
