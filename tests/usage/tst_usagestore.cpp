// labels: unit
// The usage store over fakes: start-up, persistence, refresh, polling and the derived values.
#include "StoreRig.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavrenhold;
using namespace tavrenhold::test;
using platform::SecretError;
using namespace std::chrono_literals;

namespace {
// A keyring error of the locked kind, assigned to the fake's failReads or failRemoves to make
// reads or removals fail.
const SecretError lockedKeyring{SecretError::Kind::locked, 1};
using StoredEntries = QList<QPair<QString, QString>>;

// Builds a limit with only label, span and percent set; the other fields keep their defaults.
UsageLimit limit(QString label, UsageSpan span, int percent)
{
    UsageLimit l;
    l.label = std::move(label);
    l.span = span;
    l.percentUsed = percent;
    return l;
}
} // namespace

class TestUsageStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What start-up keeps of the stored connections, and which items it deletes with the rest.
    void startUp_data()
    {
        // Each row gives the stored connection list as JSON text, vendors given a usable session
        // item, vendors given a raw item text, and the vendors expected connected and deleted
        // after start-up.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("items");   // vendors with a usable item
        QTest::addColumn<QStringList>("special"); // vendor=raw item text
        QTest::addColumn<QStringList>("connected");
        QTest::addColumn<QStringList>("deleted");

        // With no stored data every list stays empty.
        QTest::newRow("nothing stored") << QByteArray() << QStringList{} << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("connected with items")
            << QByteArray(
                   "[{\"vendor\":\"cursor\",\"state\":\"connected\"},{\"vendor\":\"anthropic\",\"state\":\"connected\"}]")
            << QStringList{"cursor", "anthropic"} << QStringList{} << QStringList{"anthropic", "cursor"} << QStringList{};
        // Only connected entries survive; connecting and disconnected entries lose their items
        // even when those items are usable.
        QTest::newRow("connecting and disconnected entries go with their items")
            << QByteArray("[{\"vendor\":\"openai\",\"state\":\"connecting\"},{\"vendor\":\"google\",\"state\":"
                          "\"disconnected\"},{\"vendor\":\"xai\",\"state\":\"connected\"}]")
            << QStringList{"openai", "google", "xai"} << QStringList{} << QStringList{"xai"}
            << QStringList{"openai", "google"};
        // A connected entry whose vendor has no item is dropped, and the vendor is checked as
        // having no item.
        QTest::newRow("missing item") << QByteArray("[{\"vendor\":\"copilot\",\"state\":\"connected\"}]") << QStringList{}
                                      << QStringList{} << QStringList{} << QStringList{"copilot"};
        // An item whose sessionKey is empty is not a usable session, so that connection goes; an
        // item holding only a numbered part of the split cookie still counts as one.
        QTest::newRow("empty sessionKey dropped, split openai cookie kept")
            << QByteArray(
                   "[{\"vendor\":\"anthropic\",\"state\":\"connected\"},{\"vendor\":\"openai\",\"state\":\"connected\"}]")
            << QStringList{}
            << QStringList{"anthropic={\"sessionKey\":\"\"}", "openai={\"__Secure-next-auth.session-token.0\":\"x\"}"}
            << QStringList{"openai"} << QStringList{"anthropic"};
        // An item that is a JSON array rather than an object is dropped with its entry.
        QTest::newRow("malformed item dropped")
            << QByteArray("[{\"vendor\":\"google\",\"state\":\"connected\"}]") << QStringList{}
            << QStringList{"google=[\"SID\"]"} << QStringList{} << QStringList{"google"};
        // An item with the source key plus any other key is not accepted, so the connection is
        // dropped.
        QTest::newRow("xai marker with more entries dropped")
            << QByteArray("[{\"vendor\":\"xai\",\"state\":\"connected\"}]") << QStringList{}
            << QStringList{"xai={\"source\":\"grok-cli\",\"x\":\"y\"}"} << QStringList{} << QStringList{"xai"};
        // One entry with an unrecognised state makes start-up keep nothing and delete nothing,
        // although the other entry is connected and has an item.
        QTest::newRow("unknown state: nothing")
            << QByteArray("[{\"vendor\":\"cursor\",\"state\":\"connected\"},{\"vendor\":\"cursor\",\"state\":\"on\"}]")
            << QStringList{"cursor"} << QStringList{} << QStringList{} << QStringList{};
        // Vendor names must match exactly; a differently cased name makes the list unusable, so
        // nothing is connected and nothing deleted.
        QTest::newRow("unknown vendor: nothing") << QByteArray("[{\"vendor\":\"OpenAI\",\"state\":\"connected\"}]")
                                                 << QStringList{"openai"} << QStringList{} << QStringList{} << QStringList{};
        // A top-level object instead of an array is likewise ignored entirely.
        QTest::newRow("not an array") << QByteArray("{\"vendor\":\"cursor\",\"state\":\"connected\"}") << QStringList{"cursor"}
                                      << QStringList{} << QStringList{} << QStringList{};
    }
    // Fills defaults and keyring from the row, starts a store, then checks the connected vendors,
    // removed items, the list written back and the selection, polling and reports derived from
    // them.
    void startUp()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, items);
        QFETCH(QStringList, special);
        QFETCH(QStringList, connected);
        QFETCH(QStringList, deleted);
        StoreRig rig;
        // Rows with no stored data leave the connections key unset.
        if (!stored.isEmpty())
            rig.defaults.setData(QStringLiteral("usage.connections"), stored);
        for (const QString &raw : items)
            rig.storeSession(*usageVendorFromRaw(raw), usableSession(*usageVendorFromRaw(raw)));
        // Each special entry is split at its first '=' into a raw vendor name and the item text
        // written for that vendor; section from field 1 onwards keeps any later '=' in the text.
        for (const QString &entry : special) {
            const auto vendor = *usageVendorFromRaw(entry.section(u'=', 0, 0));
            rig.secrets.setItem(VendorSessionStore::service(vendor), entry.section(u'=', 1));
        }
        // A stored selection is set in every row; no row expects that vendor connected, so
        // start-up must always replace or clear it.
        rig.defaults.set(QStringLiteral("usage.selectedVendor"), QStringLiteral("copilot"));

        UsageStore &store = rig.makeSettled();
        QStringList names;
        for (const UsageVendor v : store.connectedVendors())
            names << rawValue(v);
        QCOMPARE(names, connected);
        // Only vendors listed as deleted are checked; other items may remain either way.
        for (const UsageVendor v : allUsageVendors) {
            if (deleted.contains(rawValue(v)))
                QVERIFY2(!rig.hasItem(v), qPrintable(rawValue(v)));
        }
        // The list is written back as kept; the highlight moves to the first connected vendor.
        QList<QPair<QString, QString>> expectedEntries;
        // The expected list is built in allUsageVendors order, so the list written back follows
        // that order rather than the stored one, as the "connected with items" row shows.
        for (const UsageVendor v : allUsageVendors) {
            if (connected.contains(rawValue(v)))
                expectedEntries << qMakePair(rawValue(v), QStringLiteral("connected"));
        }
        QCOMPARE(rig.storedEntries(), expectedEntries);
        // With nothing connected the selection is cleared and its key removed; otherwise it
        // becomes the first connected vendor.
        QCOMPARE(store.selectedVendor(), connected.isEmpty() ? std::nullopt : usageVendorFromRaw(connected.first()));
        QCOMPARE(rig.defaults.contains(QStringLiteral("usage.selectedVendor")), !connected.isEmpty());
        // Polling and having reports both follow whether any vendor survived start-up.
        QCOMPARE(store.isPolling(), !connected.isEmpty());
        QVERIFY(store.reports().isEmpty() == connected.isEmpty());
    }

    // Even an empty start-up writes the connections key, as an empty JSON array, and makes no
    // fetch.
    void startUpWithNothingStoredWritesAnEmptyList()
    {
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        QCOMPARE(rig.defaults.data(QStringLiteral("usage.connections")), std::optional<QByteArray>("[]"));
        QVERIFY(store.reports().isEmpty() && store.errors().isEmpty() && store.samples().isEmpty());
        QCOMPARE(store.selectedVendor(), std::nullopt);
        QVERIFY(!store.isPolling());
        QCOMPARE(rig.clients.fetches.size(), 0);
    }

    // Rows give stored period and selection text and what start-up should end with; google and
    // cursor are connected in every row.
    void startUpReadsPeriodAndSelection_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<UsagePeriod>("expectedPeriod");
        QTest::addColumn<QString>("expectedSelected");
        QTest::newRow("stored values") << "month"
                                       << "google" << UsagePeriod::month << "google";
        // Period names match exactly, so a capitalised name falls back to today.
        QTest::newRow("unknown period") << "Today"
                                        << "google" << UsagePeriod::today << "google";
        // A selection naming a vendor that is not connected moves to cursor, the first connected
        // vendor, although google was stored first.
        QTest::newRow("selection not connected") << "vendor"
                                                 << "openai" << UsagePeriod::vendor << "cursor";
        // Selection names also match exactly, so a capitalised vendor is treated as no vendor.
        QTest::newRow("selection no vendor") << "week"
                                             << "Google" << UsagePeriod::week << "cursor";
    }
    void startUpReadsPeriodAndSelection()
    {
        QFETCH(QString, period);
        QFETCH(QString, selected);
        QFETCH(UsagePeriod, expectedPeriod);
        QFETCH(QString, expectedSelected);
        StoreRig rig;
        rig.storeConnected(UsageVendor::google);
        rig.storeConnected(UsageVendor::cursor);
        rig.defaults.set(QStringLiteral("usage.period"), period);
        rig.defaults.set(QStringLiteral("usage.selectedVendor"), selected);
        UsageStore &store = rig.makeSettled();
        QCOMPARE(store.period(), expectedPeriod);
        QCOMPARE(store.selectedVendor(), usageVendorFromRaw(expectedSelected));
        // The replaced selection is written back to defaults, unlike the period.
        QCOMPARE(rig.defaults.string(QStringLiteral("usage.selectedVendor")), std::optional<QString>(expectedSelected));
        // Reading the period writes nothing back.
        QCOMPARE(rig.defaults.string(QStringLiteral("usage.period")), std::optional<QString>(period));
    }

    // A keyring that cannot answer at start-up (locked at login) keeps every connection and
    // item; each refresh says so and keeps what it shows, and once it answers the next refresh
    // reads the sessions.
    void lockedKeyringKeepsConnections()
    {
        StoreRig rig;
        rig.storeConnected(UsageVendor::anthropic);
        rig.storeConnected(UsageVendor::cursor);
        // Every keyring read fails as locked from the first one start-up makes.
        rig.secrets.failReads = lockedKeyring;
        UsageStore &store = rig.makeSettled();

        // Both vendors stay connected with their items and entries, and no fetch runs because no
        // session could be read.
        QCOMPARE(store.connectedVendors(), (QList<UsageVendor>{UsageVendor::anthropic, UsageVendor::cursor}));
        QVERIFY(rig.hasItem(UsageVendor::anthropic) && rig.hasItem(UsageVendor::cursor));
        QCOMPARE(rig.storedEntries().size(), 2);
        QCOMPARE(rig.clients.fetches.size(), 0);
        QCOMPARE(store.errors().value(UsageVendor::anthropic),
                 QStringLiteral("Anthropic session is in a locked or unavailable keyring. Unlock it, then refresh."));
        QCOMPARE(store.errors().value(UsageVendor::cursor),
                 QStringLiteral("Cursor session is in a locked or unavailable keyring. Unlock it, then refresh."));
        // lastError reports the first vendor's message of the two.
        QCOMPARE(store.lastError(), store.errors().value(UsageVendor::anthropic));
        // One failed read is enough: the keyring is not asked for the other vendor.
        QCOMPARE(rig.secrets.log.count(QStringLiteral("read app.tavrenhold.usage.cursor")), 0);

        // Once reads succeed, a refresh reads both sessions and fetches for each.
        rig.secrets.failReads.reset();
        QVERIFY(finishes(store.refresh()));
        QCOMPARE(rig.clients.fetches.size(), 2);
        // The fetch carries the very session stored for the vendor.
        QCOMPARE(rig.clients.fetches.at(0).session, usableSession(UsageVendor::anthropic));
        QVERIFY(store.errors().isEmpty());
        QCOMPARE(store.reports().size(), 2);

        // Locked again: the reports stay on screen beside the keyring's text.
        rig.secrets.failReads = lockedKeyring;
        // A failed read starts no fetch, so the count stays at two while the earlier reports stay
        // and both vendors carry an error.
        QVERIFY(finishes(store.refresh()));
        QCOMPARE(store.reports().size(), 2);
        QCOMPARE(store.errors().size(), 2);
        QCOMPARE(rig.clients.fetches.size(), 2);
    }

    // Entries start-up drops whose items a locked keyring would not delete stay as they were
    // stored: a half-finished sign-in never turns into a connection. The next start, with the
    // keyring answering, drops them with their items.
    void undeletableItemKeepsItsEntry_data()
    {
        // Each row gives a vendor whose entry start-up would drop, its stored state and item text,
        // and the entries expected after a start-up whose removals fail; that vendor's entry is
        // still there with its stored state.
        QTest::addColumn<UsageVendor>("vendor");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("item");
        QTest::addColumn<StoredEntries>("entries");
        QTest::newRow("connecting") << UsageVendor::copilot << QStringLiteral("connecting")
                                    << QStringLiteral("{\"github_token\":\"old\"}")
                                    << StoredEntries{{"cursor", "connected"}, {"copilot", "connecting"}};
        QTest::newRow("disconnected") << UsageVendor::google << QStringLiteral("disconnected")
                                      << QStringLiteral("{\"SID\":\"g\"}")
                                      << StoredEntries{{"google", "disconnected"}, {"cursor", "connected"}};
        QTest::newRow("connected without a usable session")
            << UsageVendor::anthropic << QStringLiteral("connected") << QStringLiteral("{\"sessionKey\":\"\"}")
            << StoredEntries{{"anthropic", "connected"}, {"cursor", "connected"}};
    }
    void undeletableItemKeepsItsEntry()
    {
        QFETCH(UsageVendor, vendor);
        QFETCH(QString, state);
        QFETCH(QString, item);
        QFETCH(StoredEntries, entries);
        StoreRig rig;
        // The row's vendor is stored with its raw state and item text, beside a connected cursor.
        rig.storeConnections({{rawValue(vendor), state}});
        rig.secrets.setItem(VendorSessionStore::service(vendor), item);
        rig.storeConnected(UsageVendor::cursor);
        // Removals fail, so start-up cannot delete the dropped vendor's item.
        rig.secrets.failRemoves = lockedKeyring;
        UsageStore &store = rig.makeSettled();
        QCOMPARE(rig.storedEntries(), entries);
        // The vendor keeps its stored state and its item text is unchanged.
        QCOMPARE(store.state(vendor), *usageAuthStateFromRaw(state));
        QCOMPARE(rig.secrets.item(VendorSessionStore::service(vendor)), std::optional<QString>(item));

        rig.secrets.failRemoves.reset();
        // Resetting rig.store ends the first store so a second start-up runs over the same
        // defaults and keyring.
        rig.store.reset();
        UsageStore &next = rig.makeSettled();
        // With removals working, the entry and item go and only cursor is left connected.
        QCOMPARE(rig.storedEntries(), (StoredEntries{{"cursor", "connected"}}));
        QCOMPARE(next.state(vendor), UsageAuthState::disconnected);
        QVERIFY(!rig.hasItem(vendor));
        QCOMPARE(next.connectedVendors(), QList<UsageVendor>{UsageVendor::cursor});
    }

    // Connect and disconnect asked for while start-up still reads the keyring wait for it, and
    // start-up's outcome does not overwrite them. Meanwhile the stored vendors are shown connected,
    // however long the keyring takes.
    void earlyCallsWaitForStartUp()
    {
        StoreRig rig;
        rig.storeConnected(UsageVendor::anthropic);
        rig.storeConnected(UsageVendor::google);
        // Holding keyring calls keeps start-up from finishing while the calls below are made.
        rig.secrets.hold = true;
        UsageStore &store = rig.make();
        // Both calls come before start-up ends; nothing happens yet: no sign-in page opens and the
        // connected list is unchanged.
        store.disconnect(UsageVendor::anthropic);
        store.beginConnect(UsageVendor::cursor);
        QVERIFY(!store.isStarted());
        QVERIFY(rig.web.opened.isEmpty());
        QCOMPARE(store.connectedVendors(), (QList<UsageVendor>{UsageVendor::anthropic, UsageVendor::google}));
        QVERIFY(!store.isRefreshing());

        rig.secrets.hold = false;
        // Releases held keyring calls one by one until none is waiting.
        while (rig.secrets.release()) {
        }
        // After start-up the waiting calls apply: the disconnected vendor and its item are gone,
        // cursor is connecting and its sign-in page opened once.
        QTRY_VERIFY_WITH_TIMEOUT(store.isStarted(), 5000);
        QCOMPARE(store.connectedVendors(), QList<UsageVendor>{UsageVendor::google});
        QVERIFY(!rig.hasItem(UsageVendor::anthropic));
        QCOMPARE(store.connections().value(UsageVendor::cursor).state, UsageAuthState::connecting);
        QCOMPARE(rig.web.opened, QList<UsageVendor>{UsageVendor::cursor});
    }

    // A store that goes while start-up clears the keyring leaves the rest to the next start: the
    // removal under way ends, no other follows, and the entries stay as stored.
    void startUpEndsWithTheStore()
    {
        StoreRig rig;
        // Two connecting entries with usable items, so start-up has two items to remove.
        rig.storeConnections({{"openai", "connecting"}, {"google", "connecting"}});
        rig.storeSession(UsageVendor::openai, usableSession(UsageVendor::openai));
        rig.storeSession(UsageVendor::google, usableSession(UsageVendor::google));
        const StoredEntries stored = rig.storedEntries();
        rig.secrets.hold = true;
        rig.make();
        // Exactly one keyring call is held: the first removal.
        QCOMPARE(rig.secrets.held(), 1);
        // The store is destroyed while that removal waits.
        rig.store.reset();

        rig.secrets.hold = false;
        // Letting the held removal finish removes only that item; the log shows no other keyring
        // call, the second item stays and the entries are as stored.
        QVERIFY(rig.secrets.release());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.hasItem(UsageVendor::openai), 5000);
        QVERIFY(rig.hasItem(UsageVendor::google));
        QCOMPARE(rig.secrets.log, QStringList{QStringLiteral("remove ") + VendorSessionStore::service(UsageVendor::openai)});
        QCOMPARE(rig.storedEntries(), stored);
    }

    // Three connected vendors; the second refresh gives each a different kind of failure.
    void refreshAppliesResults()
    {
        StoreRig rig;
        rig.storeConnected(UsageVendor::anthropic);
        rig.storeConnected(UsageVendor::cursor);
        rig.storeConnected(UsageVendor::google);
        UsageStore &store = rig.makeSettled();
        QCOMPARE(store.reports().size(), 3);
        const QDateTime first = *store.lastRefreshedAt();

        // The fake clock moves ten seconds so lastRefreshedAt can be compared exactly.
        rig.clock.advance(10s);
        rig.clients.results.insert_or_assign(UsageVendor::anthropic,
                                             UsageFetchResult::failure(UsageFetchError::signedOut(UsageVendor::anthropic)));
        rig.clients.results.insert_or_assign(UsageVendor::cursor, UsageFetchResult::failure(CursorClientError::http(502)));
        rig.clients.results.insert_or_assign(
            UsageVendor::google, UsageFetchResult::failure(UsageTransportError{QStringLiteral("The request timed out.")}));
        QVERIFY(finishes(store.refresh()));
        // A refused session loses its report, other failures keep theirs; all stay connected.
        QVERIFY(!store.report(UsageVendor::anthropic));
        QVERIFY(store.report(UsageVendor::cursor));
        QVERIFY(store.report(UsageVendor::google));
        QCOMPARE(store.errors().value(UsageVendor::anthropic),
                 QStringLiteral("Anthropic session expired. Sign in again in Settings \u203a AI Usage."));
        QCOMPARE(store.errors().value(UsageVendor::google), QStringLiteral("The request timed out."));
        QCOMPARE(store.connectedVendors().size(), 3);
        // lastError shows the signed-out vendor's message here; once that vendor succeeds it shows
        // cursor's.
        QCOMPARE(store.lastError(), store.errors().value(UsageVendor::anthropic));
        QCOMPARE(*store.lastRefreshedAt(), first.addSecs(10));

        // A success clears the vendor's error.
        rig.clients.results.erase(UsageVendor::anthropic);
        QVERIFY(finishes(store.refresh()));
        QVERIFY(store.report(UsageVendor::anthropic));
        QVERIFY(!store.errors().contains(UsageVendor::anthropic));
        QCOMPARE(store.lastError(), store.errors().value(UsageVendor::cursor));
    }

    void refreshWithoutVendorsChangesNothing()
    {
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        // With no vendors, refresh finishes without setting a timestamp and never flags
        // refreshing.
        QSignalSpy refreshing(&store, &UsageStore::isRefreshingChanged);
        QVERIFY(finishes(store.refresh()));
        QCOMPARE(store.lastRefreshedAt(), std::nullopt);
        QCOMPARE(refreshing.count(), 0);
    }

    // One refresh at a time: a second one while the first waits for its fetches does nothing.
    void refreshIsSingleFlight()
    {
        StoreRig rig;
        rig.storeConnected(UsageVendor::cursor);
        rig.storeConnected(UsageVendor::copilot);
        UsageStore &store = rig.makeSettled();
        // Start-up's fetches are cleared so the counts below come from these refreshes only.
        rig.clients.fetches.clear();
        rig.clients.holdFetches = true;
        store.requestRefresh();
        QVERIFY(store.isRefreshing());
        QCOMPARE(rig.clients.fetches.size(), 2); // both vendors at once
        // With the limit of 100 passed to finishes, a refresh asked for while one runs finishes
        // and starts no fetch.
        QVERIFY(finishes(store.refresh(), 100));
        QCOMPARE(rig.clients.fetches.size(), 2);
        rig.clients.holdFetches = false;
        // Releasing every held fetch ends the first refresh; only then does a new one fetch both
        // vendors again, making four.
        while (rig.clients.held.release()) {
        }
        QVERIFY(!store.isRefreshing());
        QVERIFY(finishes(store.refresh()));
        QCOMPARE(rig.clients.fetches.size(), 4);
    }

    // A vendor disconnected, or being connected again, while its fetch runs gets nothing from it.
    void resultsOnlyForVendorsStillConnected()
    {
        StoreRig rig;
        rig.storeConnected(UsageVendor::cursor);
        rig.storeConnected(UsageVendor::google);
        UsageStore &store = rig.makeSettled();
        rig.clients.holdFetches = true;
        // Both vendors are set to fail, so any result that were applied would leave an error.
        rig.clients.results.insert_or_assign(UsageVendor::cursor, UsageFetchResult::failure(CursorClientError::http(500)));
        rig.clients.results.insert_or_assign(UsageVendor::google,
                                             UsageFetchResult::failure(UsageFetchError::http(UsageVendor::google, 500)));
        store.requestRefresh();
        // The disconnect and the new connect happen while both fetches are held.
        store.disconnect(UsageVendor::cursor);
        store.beginConnect(UsageVendor::google);
        while (rig.clients.held.release()) {
        }
        // No error appears after release, so both results were ignored.
        QVERIFY(!store.isRefreshing());
        QVERIFY(store.errors().isEmpty());
        QVERIFY(!store.report(UsageVendor::cursor));
        QVERIFY(store.report(UsageVendor::google)); // from start-up's refresh, untouched
    }

    // The loop refreshes as soon as the event loop runs, then 300 s after each refresh ended.
    void pollsEveryFiveMinutes()
    {
        StoreRig rig;
        rig.storeConnected(UsageVendor::copilot);
        UsageStore &store = rig.make();
        // make() alone starts no fetch; the first refresh runs once the rig settles the event
        // loop.
        QVERIFY(rig.clients.fetches.isEmpty());
        rig.settle();
        QCOMPARE(rig.clients.fetches.size(), 1);
        // On the fake clock 299 s bring nothing; the next second brings the second fetch.
        rig.clock.advance(299s);
        QCOMPARE(rig.clients.fetches.size(), 1);
        rig.clock.advance(1s);
        QCOMPARE(rig.clients.fetches.size(), 2);

        // A slow refresh: the next one comes 300 s after it ended.
        rig.clients.holdFetches = true;
        // With fetches held, the third refresh starts when due but does not end.
        rig.clock.advance(300s);
        QCOMPARE(rig.clients.fetches.size(), 3);
        // The held fetch ends 100 s later; the next one is due 300 s after that end, not after the
        // start: 299 s more start nothing, the next second starts the fourth.
        rig.clock.advance(100s);
        QVERIFY(rig.clients.held.release());
        rig.clock.advance(299s);
        QCOMPARE(rig.clients.fetches.size(), 3);
        rig.clock.advance(1s);
        QCOMPARE(rig.clients.fetches.size(), 4);
        QVERIFY(rig.clients.held.release());

        // Disconnecting every vendor stops the loop and leaves nothing waiting on the fake clock,
        // so 600 s later no fetch has been made.
        store.disconnectAll();
        QVERIFY(!store.isPolling());
        QCOMPARE(rig.clock.sleepers(), 0);
        rig.clock.advance(600s);
        QCOMPARE(rig.clients.fetches.size(), 4);
    }

    void samplesFromReports()
    {
        StoreRig rig;
        rig.storeConnected(UsageVendor::cursor);
        rig.storeConnected(UsageVendor::anthropic);
        // One vendor gets two limits and no breakdown; the other gets one model slice and a
        // monthly limit.
        UsageReport limits = FakeUsageClients::report(UsageVendor::anthropic);
        limits.limits = {limit(QStringLiteral("5h"), UsageSpan::session, 0),
                         limit(QStringLiteral("Week"), UsageSpan::weekly, 42)};
        UsageReport models = FakeUsageClients::report(UsageVendor::cursor);
        models.breakdown = {UsageModelSlice{QStringLiteral("gpt"), 900, std::nullopt}};
        models.limits = {limit(QStringLiteral("Month"), UsageSpan::monthly, 70)};
        rig.clients.results.insert_or_assign(UsageVendor::anthropic, UsageFetchResult(limits));
        rig.clients.results.insert_or_assign(UsageVendor::cursor, UsageFetchResult(models));
        UsageStore &store = rig.makeSettled();

        // Without a breakdown each limit becomes a slice named by its label: 42% gives 42 tokens
        // and own percent 42, while 0% gives 1 token and own percent 0. The headlines in the
        // starting period are 0 and 70.
        const QList<UsageVendorSample> expected{
            UsageVendorSample{UsageVendor::anthropic,
                              {UsageModelSlice{QStringLiteral("5h"), 1, 0}, UsageModelSlice{QStringLiteral("Week"), 42, 42}},
                              0},
            UsageVendorSample{UsageVendor::cursor, {UsageModelSlice{QStringLiteral("gpt"), 900, std::nullopt}}, 70},
        };
        QCOMPARE(store.samples(), expected);

        // The period's headline: weekly for "7 Days".
        QSignalSpy periodSpy(&store, &UsageStore::periodChanged);
        // In the week period the headline becomes the weekly limit's 42, and the period is stored
        // under its raw name.
        store.setPeriod(UsagePeriod::week);
        QCOMPARE(store.samples().at(0).headlinePercentUsed, std::optional<int>(42));
        QCOMPARE(rig.defaults.string(QStringLiteral("usage.period")), std::optional<QString>("week"));
        // Setting the same value still writes the key, without notifying.
        rig.defaults.remove(QStringLiteral("usage.period"));
        store.setPeriod(UsagePeriod::week);
        QCOMPARE(rig.defaults.string(QStringLiteral("usage.period")), std::optional<QString>("week"));
        // periodChanged fired once for the two calls with the same value.
        QCOMPARE(periodSpy.count(), 1);

        // The cursor share has more tokens: it comes first, unless selected otherwise.
        QCOMPARE(store.selectedVendor(), std::optional<UsageVendor>(UsageVendor::anthropic));
        // The stored selection has a share, so it is used; a vendor with no share, or no
        // selection, falls to the share with more tokens, 900 against 1 + 42 = 43.
        QCOMPARE(store.selectedShare()->vendor, UsageVendor::anthropic);
        store.setSelectedVendor(UsageVendor::google); // no share
        QCOMPARE(store.selectedShare()->vendor, UsageVendor::cursor);
        store.setSelectedVendor(std::nullopt);
        QCOMPARE(store.selectedShare()->vendor, UsageVendor::cursor);
        // Clearing the selection removes its key from defaults.
        QVERIFY(!rig.defaults.contains(QStringLiteral("usage.selectedVendor")));
    }

    // Four cycles from today come back to today, and the last period is written to defaults; with
    // nothing connected there is no share to select.
    void cyclePeriodWraps()
    {
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        QList<UsagePeriod> seen;
        for (int i = 0; i < 5; ++i) {
            store.cyclePeriod();
            seen << store.period();
        }
        QCOMPARE(seen, (QList<UsagePeriod>{UsagePeriod::week, UsagePeriod::month, UsagePeriod::vendor, UsagePeriod::today,
                                           UsagePeriod::week}));
        QCOMPARE(rig.defaults.string(QStringLiteral("usage.period")), std::optional<QString>("week"));
        QVERIFY(!store.selectedShare());
    }
};

QTEST_GUILESS_MAIN(TestUsageStore)
#include "tst_usagestore.moc"
