// labels: unit
// Connecting and disconnecting vendors over fakes: each sign-in path, each failing step, and a
// cancellation at each await.
#include "StoreRig.h"

#include "usage/UsagePane.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavrenhold;
using namespace tavrenhold::test;
using platform::SecretError;
using namespace std::chrono_literals;

namespace {
// Converts each vendor to its raw string in list order, so comparing the result with a QStringList
// checks the order of the vendors as well as their names.
QStringList vendorNames(const QList<UsageVendor> &vendors)
{
    QStringList names;
    for (const UsageVendor v : vendors)
        names << rawValue(v);
    return names;
}

// The state a connect that did not finish must leave behind.
void verifyNotConnected(StoreRig &rig, UsageVendor vendor)
{
    // Checks four traces a connect can leave: the store's connection entry, the rig's stored
    // secret item, the Copilot device code, and the persisted "connecting" entry. A leftover of
    // any one fails the calling test.
    QVERIFY(!rig.store->connections().contains(vendor));
    QVERIFY(!rig.hasItem(vendor));
    QCOMPARE(rig.store->copilotUserCode(), std::nullopt);
    QVERIFY(!rig.storedEntries().contains(qMakePair(rawValue(vendor), QStringLiteral("connecting"))));
}
} // namespace

// Each slot builds its own StoreRig and takes its store from makeSettled before acting, so no test
// sees another test's connections, secrets, defaults or recorded calls.
class TestConnect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows the web sign-in path. beginConnect opens the window and persists a "connecting"
    // entry at once. Finishing the window with cookies runs one fetch with those cookies, saves
    // them, marks the vendor connected and selected, and starts polling.
    void webSignInConnects()
    {
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        store.beginConnect(UsageVendor::anthropic);
        // opened records each vendor whose sign-in window was opened, in order.
        QCOMPARE(rig.web.opened, QList<UsageVendor>{UsageVendor::anthropic});
        QCOMPARE(store.connections().value(UsageVendor::anthropic).state, UsageAuthState::connecting);
        QCOMPARE(rig.storedEntries(), (QList<QPair<QString, QString>>{{"anthropic", "connecting"}}));

        // Two cookies are given so the test can show that the whole session is saved, not only the
        // sessionKey cookie.
        const UsageSession cookies = session({{"sessionKey", "sk/1"}, {"other", "x"}});
        QVERIFY(rig.web.finish(cookies));
        // The first fetch uses the new session; only then is it saved.
        QCOMPARE(rig.clients.fetches.size(), 1);
        QCOMPARE(rig.clients.fetches.at(0).session, cookies);
        // The saved JSON lists keys in sorted order and writes "/" as "\/". The expected text must
        // match that encoding byte for byte.
        QCOMPARE(rig.secrets.item(QStringLiteral("app.tavrenhold.usage.anthropic")),
                 std::optional<QString>("{\"other\":\"x\",\"sessionKey\":\"sk\\/1\"}"));
        QCOMPARE(store.connectedVendors(), QList<UsageVendor>{UsageVendor::anthropic});
        QCOMPARE(store.report(UsageVendor::anthropic),
                 std::optional<UsageReport>(FakeUsageClients::report(UsageVendor::anthropic)));
        QCOMPARE(store.selectedVendor(), std::optional<UsageVendor>(UsageVendor::anthropic));
        // The persisted entry changes from connecting to connected in place; the list still holds
        // a single entry.
        QCOMPARE(rig.storedEntries(), (QList<QPair<QString, QString>>{{"anthropic", "connected"}}));
        QVERIFY(store.isPolling());
        QCOMPARE(store.loginError(), std::nullopt);

        // The loop's immediate refresh fetches the vendor a second time.
        QTRY_COMPARE_WITH_TIMEOUT(rig.clients.fetches.size(), 2, 5000);
    }

    // This vendor signs in through the Grok login call instead of a window. The saved item holds
    // only a source marker, and the first fetch uses UsageStore::grokMarker as its session.
    void xaiConnectsWithTheGrokLogin()
    {
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        store.beginConnect(UsageVendor::xai);
        // grokCalls is 1 and opened is empty, which shows the login went through the client rather
        // than the web window.
        QCOMPARE(rig.clients.grokCalls, 1);
        QVERIFY(rig.web.opened.isEmpty());
        QCOMPARE(rig.clients.fetches.at(0).session, UsageStore::grokMarker());
        QCOMPARE(rig.secrets.item(QStringLiteral("app.tavrenhold.usage.xai")),
                 std::optional<QString>("{\"source\":\"grok-cli\"}"));
        QCOMPARE(store.connectedVendors(), QList<UsageVendor>{UsageVendor::xai});
    }

    // The device code is shown and put on the clipboard while the sign-in waits; afterwards it
    // is gone, whether the sign-in worked or not.
    void copilotDeviceCode_data()
    {
        // Two rows: in one the held token poll succeeds; in the other tokenFailure makes it fail
        // with an expiry message.
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("approved") << true;
        QTest::newRow("token refused") << false;
    }
    void copilotDeviceCode()
    {
        QFETCH(bool, succeeds);
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        // holdPoll parks the token poll so the code can be checked mid-flight. The release further
        // down lets the poll resume.
        rig.clients.holdPoll = true;
        if (!succeeds)
            rig.clients.tokenFailure = UsageFetchError::unavailable(UsageVendor::copilot, QStringLiteral("The code expired."));
        store.beginConnect(UsageVendor::copilot);
        // While the poll waits, the code is exposed by the store and written to the clipboard
        // once, as text with an empty data payload.
        QCOMPARE(store.copilotUserCode(), std::optional<QString>("ABCD-1234"));
        QCOMPARE(rig.pasteboard.writes().size(), std::size_t(1));
        QCOMPARE(rig.pasteboard.writes().at(0).text, std::optional<QString>("ABCD-1234"));
        QVERIFY(rig.pasteboard.writes().at(0).data.empty());
        // The verification page is opened through the rig's URL opener, not the web sign-in
        // window.
        QCOMPARE(rig.urls.opened, QList<QUrl>{QUrl(QStringLiteral("https://github.test/login/device"))});

        // release must find the parked poll, or the assertion fails. The code is cleared in both
        // rows before the outcome is checked.
        QVERIFY(rig.clients.held.release());
        QCOMPARE(store.copilotUserCode(), std::nullopt);
        if (succeeds) {
            // The token returned by the poll becomes a one-key session under "github_token". The
            // same session is both fetched with and saved.
            QCOMPARE(rig.clients.fetches.at(0).session, session({{"github_token", "gho_token"}}));
            QCOMPARE(rig.secrets.item(QStringLiteral("app.tavrenhold.usage.copilot")),
                     std::optional<QString>("{\"github_token\":\"gho_token\"}"));
            QCOMPARE(store.connectedVendors(), QList<UsageVendor>{UsageVendor::copilot});
        } else {
            // A failed poll leaves no trace, and its error text becomes loginError word for word.
            verifyNotConnected(rig, UsageVendor::copilot);
            QCOMPARE(store.loginError(), std::optional<QString>("The code expired."));
        }
    }

    // Whatever step fails, the vendor is not connected, nothing is in the keyring, and the
    // failure's text is the sign-in error.
    void failedStep_data()
    {
        // Each row gives the vendor, a step key that selects which failure to arm or how to finish
        // the window, and the loginError text expected.
        QTest::addColumn<UsageVendor>("vendor");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("loginError");
        // The three window outcomes (closed, timedOut, notSignedIn) map to fixed sign-in messages
        // that do not name the vendor.
        QTest::newRow("window closed") << UsageVendor::google << "closed"
                                       << "Sign-in cancelled.";
        QTest::newRow("sign-in timed out") << UsageVendor::openai << "timedOut"
                                           << "Sign-in timed out. Try again.";
        QTest::newRow("Done too early") << UsageVendor::cursor << "notSignedIn"
                                        << "No session found yet. Finish signing in, then press Done.";
        // A refused first fetch and cookies that cannot serve as a session both end in the
        // vendor's "session expired" message.
        QTest::newRow("first fetch refused") << UsageVendor::anthropic << "refused"
                                             << "Anthropic session expired. Sign in again in Settings \u203a AI Usage.";
        QTest::newRow("cookies without a session") << UsageVendor::cursor << "unusable"
                                                   << "Cursor session expired. Sign in again in Settings \u203a AI Usage.";
        // A refused save shows the SecretError code in parentheses, so code 4 gives "(4)".
        QTest::newRow("save refused") << UsageVendor::anthropic << "save"
                                      << "Could not save session (4).";
        QTest::newRow("no Grok login") << UsageVendor::xai << "grok"
                                       << "No Grok CLI login.";
        QTest::newRow("device code refused") << UsageVendor::copilot << "deviceCode"
                                             << "Copilot usage returned HTTP 404.";
    }
    void failedStep()
    {
        QFETCH(UsageVendor, vendor);
        QFETCH(QString, step);
        QFETCH(QString, loginError);
        StoreRig rig;
        // Connects one other vendor beforehand: cursor when the row's vendor is google, google
        // otherwise, so the two never coincide. Checks below can then show that a failed connect
        // leaves existing connections and polling alone.
        rig.storeConnected(UsageVendor::google == vendor ? UsageVendor::cursor : UsageVendor::google);
        UsageStore &store = rig.makeSettled();
        const QList<UsageVendor> before = store.connectedVendors();
        // Clears the secret log so that the write check below sees only what this connect did.
        rig.secrets.log.clear();

        // Failures for the fetch, save, Grok login and device code are armed before beginConnect.
        // In the tests above, the Grok login and device code run within beginConnect itself.
        if (step == "refused")
            rig.clients.results.insert_or_assign(vendor, UsageFetchResult::failure(UsageFetchError::signedOut(vendor)));
        if (step == "save")
            rig.secrets.failWrites = SecretError{SecretError::Kind::failed, 4};
        if (step == "grok")
            rig.clients.grokFailure = UsageFetchError::unavailable(UsageVendor::xai, QStringLiteral("No Grok CLI login."));
        if (step == "deviceCode")
            rig.clients.deviceCodeFailure = UsageFetchError::http(UsageVendor::copilot, 404);
        store.beginConnect(vendor);
        // Window steps end the window with a LoginError kind or with cookies that are not usable.
        // For any other row, a window is finished with usable cookies only if one opened; the grok
        // and deviceCode rows open none.
        if (step == "closed")
            QVERIFY(rig.web.finish(Result<UsageSession, LoginError>::failure(LoginError{LoginError::Kind::cancelled})));
        else if (step == "timedOut")
            QVERIFY(rig.web.finish(Result<UsageSession, LoginError>::failure(LoginError{LoginError::Kind::timedOut})));
        else if (step == "notSignedIn")
            QVERIFY(rig.web.finish(Result<UsageSession, LoginError>::failure(LoginError{LoginError::Kind::notSignedIn})));
        else if (step == "unusable")
            QVERIFY(rig.web.finish(session({{"WorkosCursorSessionToken", ""}})));
        else if (rig.web.isOpen())
            QVERIFY(rig.web.finish(usableSession(vendor)));

        verifyNotConnected(rig, vendor);
        QCOMPARE(store.loginError(), std::optional<QString>(loginError));
        // lastError carries the same text as loginError after a failed connect.
        QCOMPARE(store.lastError(), std::optional<QString>(loginError));
        QCOMPARE(store.connectedVendors(), before);
        // Polling continues for the vendor connected beforehand.
        QVERIFY(store.isPolling());
        // Only the save row reaches the write, which the secret store then refuses. Every other
        // failure must stop before any write.
        if (step != "save")
            QVERIFY(!rig.secrets.log.contains("write " + VendorSessionStore::service(vendor)));

        // The next connect clears the error as it begins.
        store.beginConnect(UsageVendor::openai);
        QCOMPARE(store.loginError(), std::nullopt);
    }

    // A connect cancelled at any await (the row's cancel button, which disconnects the vendor
    // being connected, or a connect of another vendor) winds down silently and leaves nothing
    // behind, not even what its save wrote.
    void cancelledAtEachAwait_data()
    {
        // await names the call to park. superseded chooses whether the cancel comes from a new
        // connect or from disconnect.
        QTest::addColumn<UsageVendor>("vendor");
        QTest::addColumn<QString>("await");
        QTest::addColumn<bool>("superseded");
        QTest::newRow("web sign-in") << UsageVendor::cursor << "signIn" << false;
        QTest::newRow("grok login") << UsageVendor::xai << "grok" << false;
        QTest::newRow("device code") << UsageVendor::copilot << "deviceCode" << false;
        QTest::newRow("token poll") << UsageVendor::copilot << "poll" << false;
        QTest::newRow("token poll, another connect") << UsageVendor::copilot << "poll" << true;
        QTest::newRow("first fetch") << UsageVendor::anthropic << "fetch" << false;
        QTest::newRow("first fetch, another connect") << UsageVendor::anthropic << "fetch" << true;
        // The save is two awaits: it deletes the old item and then writes the new one, so each
        // gets its own row.
        QTest::newRow("save: deleting the old item") << UsageVendor::google << "saveDelete" << false;
        QTest::newRow("save: writing the new item") << UsageVendor::google << "saveWrite" << false;
        QTest::newRow("save: writing, another connect") << UsageVendor::google << "saveWrite" << true;
    }
    void cancelledAtEachAwait()
    {
        QFETCH(UsageVendor, vendor);
        QFETCH(QString, await);
        QFETCH(bool, superseded);
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        // Only the flag that matches the row's await is set. The connect runs freely until it
        // reaches that call and parks there.
        rig.clients.holdGrok = await == "grok";
        rig.clients.holdDeviceCode = await == "deviceCode";
        rig.clients.holdPoll = await == "poll";
        rig.clients.holdFetches = await == "fetch";
        store.beginConnect(vendor);
        // Window vendors, except in the signIn row, get usable cookies. For the save rows,
        // secrets.hold is set first so the save's first secret call parks.
        if (rig.web.isOpen() && await != "signIn") {
            rig.secrets.hold = await.startsWith("save");
            QVERIFY(rig.web.finish(usableSession(vendor)));
        }
        // In the saveWrite row the delete is let through, so the cancel lands while the write is
        // parked.
        if (await == "saveWrite")
            QVERIFY(rig.secrets.release()); // the delete; the write now waits

        // Superseded rows cancel by starting a connect for openai. The others call disconnect on
        // the vendor being connected, and that must also close its window.
        if (superseded) {
            store.beginConnect(UsageVendor::openai); // its window stays open
        } else {
            store.disconnect(vendor);
            QCOMPARE(rig.web.isOpen(), false);
        }
        // Let every held call finish as the vendor would have answered.
        rig.secrets.hold = false;
        // Releasing one held call can lead to another being held. The loop keeps releasing client
        // and secret calls until neither has anything left.
        while (rig.clients.held.release() || rig.secrets.release()) {
        }
        // Delivers queued events so the cancelled connect finishes winding down before the checks.
        QCoreApplication::processEvents();

        verifyNotConnected(rig, vendor);
        QCOMPARE(store.loginError(), std::nullopt);
        // The store started with no connections, and in the superseded rows openai is only
        // connecting, so no vendor is connected.
        QVERIFY(store.connectedVendors().isEmpty());
        QVERIFY(!store.isPolling());
        QVERIFY(store.reports().isEmpty());
        // In this row the write did reach the secret store before the cancel took effect.
        // verifyNotConnected above shows the item is gone all the same, so the wind-down removed
        // what the save wrote.
        if (await == "saveWrite")
            QVERIFY(rig.secrets.log.contains("write " + VendorSessionStore::service(vendor)));
    }

    // Starting another connect cancels the one in progress: its window closes, it winds down
    // without an error, and the new vendor is connecting.
    void newConnectSupersedesTheOld()
    {
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        store.beginConnect(UsageVendor::openai);
        QVERIFY(rig.web.isOpen());
        store.beginConnect(UsageVendor::google);
        // Starting the google connect closed the openai window exactly once.
        QCOMPARE(rig.web.cancelOpenCalls, 1);
        QCOMPARE(rig.web.opened, (QList<UsageVendor>{UsageVendor::openai, UsageVendor::google}));
        // The superseded vendor's entry is removed entirely rather than left in another state.
        QVERIFY(!store.connections().contains(UsageVendor::openai));
        QCOMPARE(store.connections().value(UsageVendor::google).state, UsageAuthState::connecting);
        QCOMPARE(store.loginError(), std::nullopt);
        // The surviving connect completes normally once its window is finished.
        QVERIFY(rig.web.finish(usableSession(UsageVendor::google)));
        QCOMPARE(store.connectedVendors(), QList<UsageVendor>{UsageVendor::google});
    }

    // Connecting a vendor again while its first connect waits for the vendor: the first one's
    // wind-down must not take the second one's entry or code.
    void reconnectWhileTheFirstConnectFetches()
    {
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        // holdFetches parks the first connect's first fetch. xai opens no window, so the fetch
        // follows straight after the Grok login.
        rig.clients.holdFetches = true;
        store.beginConnect(UsageVendor::xai);
        QCOMPARE(rig.clients.fetches.size(), 1);
        // holdGrok makes the second connect park at its Grok login, so both connects are in flight
        // at the same time.
        rig.clients.holdGrok = true;
        store.beginConnect(UsageVendor::xai);
        QVERIFY(rig.clients.held.release()); // the first connect's fetch ends, cancelled
        // The first connect's wind-down left the second one's connecting entry in place, and no
        // item has been saved yet.
        QCOMPARE(store.connections().value(UsageVendor::xai).state, UsageAuthState::connecting);
        QVERIFY(!rig.hasItem(UsageVendor::xai));
        // holdFetches is cleared before the Grok login is released, so the second connect's fetch
        // runs straight through to the save.
        rig.clients.holdFetches = false;
        QVERIFY(rig.clients.held.release()); // the second one's Grok login
        QCOMPARE(store.connectedVendors(), QList<UsageVendor>{UsageVendor::xai});
        QVERIFY(rig.hasItem(UsageVendor::xai));
        QCOMPARE(store.loginError(), std::nullopt);
    }

    // Connects three vendors in the order xai, copilot, anthropic, finishing a window only where
    // one opens. It then checks the selection as they are disconnected one by one, and what is
    // persisted once none remain.
    void highlightFollowsConnections()
    {
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        for (const UsageVendor vendor : {UsageVendor::xai, UsageVendor::copilot, UsageVendor::anthropic}) {
            store.beginConnect(vendor);
            if (rig.web.isOpen())
                QVERIFY(rig.web.finish(usableSession(vendor)));
        }
        // connectedVendors comes back ordered by raw name, not by connect order.
        QCOMPARE(vendorNames(store.connectedVendors()), (QStringList{"anthropic", "copilot", "xai"}));
        // The first connected vendor stays highlighted.
        QCOMPARE(store.selectedVendor(), std::optional<UsageVendor>(UsageVendor::xai));
        store.disconnect(UsageVendor::xai);
        // With xai gone, the selection moves to anthropic, which leads the remaining list.
        QCOMPARE(store.selectedVendor(), std::optional<UsageVendor>(UsageVendor::anthropic));
        QVERIFY(!rig.hasItem(UsageVendor::xai));
        QVERIFY(!store.report(UsageVendor::xai));
        // Disconnecting xai removes its persisted entry and leaves the other two as connected.
        QCOMPARE(rig.storedEntries(), (QList<QPair<QString, QString>>{{"anthropic", "connected"}, {"copilot", "connected"}}));
        store.disconnect(UsageVendor::copilot);
        store.disconnect(UsageVendor::anthropic);
        QCOMPARE(store.selectedVendor(), std::nullopt);
        // Once no vendor is connected, the selected-vendor default is removed rather than set to
        // an empty value.
        QVERIFY(!rig.defaults.contains(QStringLiteral("usage.selectedVendor")));
        QVERIFY(!store.isPolling());
        // The persisted connections become an empty JSON array; the key is kept.
        QCOMPARE(rig.defaults.data(QStringLiteral("usage.connections")), std::optional<QByteArray>("[]"));
    }

    // The pane grows and goes live while a vendor is connected.
    void paneFollowsConnections()
    {
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        UsagePane pane(store);
        // Counts contentHeightChanged signals. Two are expected: one when the pane grows on
        // connect and one when it shrinks on disconnectAll.
        QSignalSpy height(&pane, &NotchPane::contentHeightChanged);
        QCOMPARE(pane.contentHeight(), UsagePane::height);
        QVERIFY(!pane.idle().isLive);
        // A vendor that is only connecting is enough to grow the pane and make it live.
        store.beginConnect(UsageVendor::xai);
        QCOMPARE(pane.contentHeight(), UsagePane::connectedHeight);
        QVERIFY(pane.idle().isLive);
        // A live pane reports idle priority 24.
        QCOMPARE(pane.idle().priority, 24);
        store.disconnectAll();
        QCOMPARE(pane.contentHeight(), UsagePane::height);
        QCOMPARE(height.count(), 2);
    }

    void disconnectWithoutEntryStillDeletesTheItem()
    {
        StoreRig rig;
        rig.storeSession(UsageVendor::cursor, usableSession(UsageVendor::cursor));
        UsageStore &store = rig.makeSettled();
        // Removing the persisted connections after the store settled leaves no entry for cursor.
        // The disconnect must still find and delete the secret item, and it rewrites the
        // connections as an empty array.
        rig.defaults.remove(QStringLiteral("usage.connections"));
        store.disconnect(UsageVendor::cursor);
        QVERIFY(!rig.hasItem(UsageVendor::cursor));
        QCOMPARE(rig.defaults.data(QStringLiteral("usage.connections")), std::optional<QByteArray>("[]"));
    }

    void disconnectAllClearsEverything()
    {
        StoreRig rig;
        // Two connected vendors and a legacy item are stored before the store is made, so
        // disconnectAll has saved state of every kind to clear.
        rig.storeConnected(UsageVendor::google);
        rig.storeConnected(UsageVendor::openai);
        // The legacy item sits under VendorSessionStore::legacyService and legacyAccount.
        // disconnectAll must remove it too, since items must be empty afterwards.
        rig.secrets.setItem(VendorSessionStore::legacyService, QStringLiteral("old"), VendorSessionStore::legacyAccount);
        UsageStore &store = rig.makeSettled();
        // cursor's first fetch is refused as unauthorized, so its connect ends with a loginError
        // for disconnectAll to clear.
        rig.clients.results.insert_or_assign(UsageVendor::cursor,
                                             UsageFetchResult::failure(CursorClientError::unauthorized()));
        store.beginConnect(UsageVendor::cursor);
        QVERIFY(rig.web.finish(usableSession(UsageVendor::cursor)));
        QVERIFY(store.loginError());
        // Clears the log so the count below covers only the calls made by disconnectAll.
        rig.secrets.log.clear();

        store.disconnectAll();
        QVERIFY(!rig.web.isOpen());
        QVERIFY(rig.secrets.items.isEmpty());
        QCOMPARE(rig.secrets.log.size(), 7);
        // Connections, reports, errors and samples all empty, and no last refresh time, show that
        // the whole in-memory state is reset along with what is stored.
        QVERIFY(store.connections().isEmpty() && store.reports().isEmpty() && store.errors().isEmpty());
        QVERIFY(store.samples().isEmpty());
        QCOMPARE(store.lastRefreshedAt(), std::nullopt);
        QCOMPARE(store.loginError(), std::nullopt);
        QCOMPARE(store.selectedVendor(), std::nullopt);
        QVERIFY(!rig.defaults.contains(QStringLiteral("usage.selectedVendor")));
        QCOMPARE(rig.defaults.data(QStringLiteral("usage.connections")), std::optional<QByteArray>("[]"));
        QVERIFY(!store.isPolling());
    }
};

// Generates main with a QCoreApplication, which gives the event loop that processEvents and the
// QTRY macros use, with no display needed.
QTEST_GUILESS_MAIN(TestConnect)
#include "tst_connect.moc"
