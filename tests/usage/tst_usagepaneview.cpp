// labels: usage
// What the AI Usage pane shows, read from a usage store over fakes: the period control, the window
// label, the gauges' order, the model chips, selection by click and the refresh button's state.
#include "StoreRig.h"

#include "usage/UsagePane.h"
#include "usage/UsagePaneViewModel.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace tavrenhold;
using namespace tavrenhold::test;

namespace {

// Builds a sample for one vendor with optional model slices and headline percent; both default to
// empty, so a bare call gives a vendor with no figures at all.
UsageVendorSample sample(UsageVendor vendor, QList<UsageModelSlice> models = {}, std::optional<int> headline = {})
{
    return UsageVendorSample{vendor, std::move(models), headline};
}

// Builds a model slice from a name and token count; a given percent is the slice's own percentage,
// which the chip shows instead of its token share (see the "own percentage wins" row).
UsageModelSlice slice(const QString &model, std::int64_t tokens, std::optional<int> percent = {})
{
    return UsageModelSlice{model, tokens, percent};
}

// Starts from the fake client's report for the vendor and adds a weekly limit at 40% and a billing
// window thirty days long, so the vendor has a window whose shortRange the PERIOD view can show.
UsageReport reportWithWindow(UsageVendor vendor)
{
    UsageReport report = FakeUsageClients::report(vendor);
    report.limits << UsageLimit{QStringLiteral("Weekly"), UsageSpan::weekly, 40, {}, {}};
    const QDateTime start(QDate(2026, 12, 9), QTime(12, 0), Qt::UTC);
    report.billingWindow = UsageVendorWindow{QStringLiteral("Billing period"), start, start.addDays(30)};
    return report;
}

// Pulls the "vendor" entry out of each gauge map in turn, so comparing the result checks both
// which gauges exist and their order.
QStringList vendorsOf(const QVariantList &gauges)
{
    QStringList vendors;
    for (const QVariant &gauge : gauges)
        vendors << gauge.toMap().value(QStringLiteral("vendor")).toString();
    return vendors;
}

} // namespace

class TestUsagePaneView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives samples in some order and the raw vendor names orderedShares must yield;
    // every expected list is sorted by raw name, so the input order must not matter, and no
    // samples give no shares.
    void gaugeOrder_data()
    {
        QTest::addColumn<QList<UsageVendorSample>>("samples");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("none") << QList<UsageVendorSample>{} << QStringList{};
        QTest::newRow("openai, cursor, anthropic")
            << QList<UsageVendorSample>{sample(UsageVendor::openai), sample(UsageVendor::cursor),
                                        sample(UsageVendor::anthropic)}
            << QStringList{QStringLiteral("anthropic"), QStringLiteral("cursor"), QStringLiteral("openai")};
        QTest::newRow("all six, reversed")
            << QList<UsageVendorSample>{sample(UsageVendor::copilot),   sample(UsageVendor::cursor),
                                        sample(UsageVendor::xai),       sample(UsageVendor::google),
                                        sample(UsageVendor::anthropic), sample(UsageVendor::openai)}
            << QStringList{QStringLiteral("anthropic"), QStringLiteral("copilot"), QStringLiteral("cursor"),
                           QStringLiteral("google"),    QStringLiteral("openai"),  QStringLiteral("xai")};
    }
    // Only each share's raw vendor is compared, so this checks order and membership, not the
    // figures.
    void gaugeOrder()
    {
        QFETCH(QList<UsageVendorSample>, samples);
        QFETCH(QStringList, order);
        QStringList vendors;
        for (const UsageShare &share : UsagePaneViewModel::orderedShares(samples))
            vendors << rawValue(share.vendor);
        QCOMPARE(vendors, order);
    }

    // Rows trace the arithmetic on token counts: 1 of 3 shows 33% and 2 of 3 shows 67%; 1 of 8 is
    // 12.5%, shown 13%, and 7 of 8 is 87.5%, shown 88%, so halves round up. A slice with its own
    // percent keeps it (90%) while the other's share is still 3 of 4, 75%. With zero total tokens
    // a slice shows 0% unless it carries its own percent.
    void chips_data()
    {
        QTest::addColumn<QList<UsageModelSlice>>("slices");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("one of three") << QList<UsageModelSlice>{slice("a", 1), slice("b", 2)}
                                      << QStringList{QStringLiteral("b 67%"), QStringLiteral("a 33%")};
        QTest::newRow("halves") << QList<UsageModelSlice>{slice("a", 1), slice("b", 1)}
                                << QStringList{QStringLiteral("a 50%"), QStringLiteral("b 50%")};
        QTest::newRow("one of eight rounds up") << QList<UsageModelSlice>{slice("a", 1), slice("b", 7)}
                                                << QStringList{QStringLiteral("b 88%"), QStringLiteral("a 13%")};
        QTest::newRow("own percentage wins") << QList<UsageModelSlice>{slice("a", 1, 90), slice("b", 3)}
                                             << QStringList{QStringLiteral("b 75%"), QStringLiteral("a 90%")};
        QTest::newRow("no tokens") << QList<UsageModelSlice>{slice("a", 0), slice("b", 0, 12)}
                                   << QStringList{QStringLiteral("a 0%"), QStringLiteral("b 12%")};
        QTest::newRow("no slices") << QList<UsageModelSlice>{} << QStringList{};
    }
    // Builds the share through UsageMix::shares, so the chips are checked against the mix's own
    // percentages rather than a hand-made share.
    void chips()
    {
        QFETCH(QList<UsageModelSlice>, slices);
        QFETCH(QStringList, chips);
        const QList<UsageShare> all = UsageMix::shares({sample(UsageVendor::openai, slices)});
        // One sample must give exactly one share, even with no slices.
        QCOMPARE(all.size(), 1);
        QStringList got = UsagePaneViewModel::chipTexts(all.first());
        // The order is the mix's; compare as sets and check every text.
        got.sort();
        chips.sort();
        QCOMPARE(got, chips);
    }

    // Starting from the settled store's period, four cycles show each label once and wrap back to
    // TODAY, so the cycle has four steps.
    void periodControlCycles()
    {
        StoreRig rig;
        rig.storeConnected(UsageVendor::openai);
        UsageStore &store = rig.makeSettled();
        UsagePaneViewModel view;
        view.setStore(&store);
        // The label before any cycle is recorded first, so five labels are expected.
        QStringList seen{view.periodLabel()};
        for (int i = 0; i < 4; ++i) {
            view.cyclePeriod();
            seen << view.periodLabel();
        }
        QCOMPARE(seen, (QStringList{QStringLiteral("TODAY"), QStringLiteral("7 DAYS"), QStringLiteral("MONTH"),
                                    QStringLiteral("PERIOD"), QStringLiteral("TODAY")}));
    }

    // First a store with nothing connected: the view reports not connected and the pane's height
    // and idle state are pinned to these values.
    void bodiesAndHeights()
    {
        {
            StoreRig rig;
            UsageStore &store = rig.makeSettled();
            UsagePane pane(store);
            UsagePaneViewModel view;
            view.setStore(&store);
            QVERIFY(!view.connected());
            QCOMPARE(pane.contentHeight(), 120.0);
            // With nothing connected the idle state is not live and has this priority.
            QVERIFY(!pane.idle().isLive);
            QCOMPARE(pane.idle().priority, 24);
        }
        // Connected, its first refresh still running: the header, no gauges, no strip.
        StoreRig rig;
        rig.storeConnected(UsageVendor::openai);
        // Holding fetches keeps the first refresh from finishing, so the in-progress state can be
        // checked; make() is used instead of makeSettled().
        rig.clients.holdFetches = true;
        UsageStore &store = rig.make();
        UsagePane pane(store);
        UsagePaneViewModel view;
        view.setStore(&store);
        // The store reaches connected and refreshing asynchronously, so the check retries for up
        // to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(view.connected() && view.refreshing(), 5000);
        // The connected pane is taller than the empty one, 168 against 120, even before any figure
        // arrives.
        QCOMPARE(pane.contentHeight(), 168.0);
        QVERIFY(pane.idle().isLive);
        QCOMPARE(view.refreshText(), QStringLiteral("UPDATING"));
        // Its gauge is there without a figure; the strip names it and holds no chip.
        QCOMPARE(vendorsOf(view.gauges()), QStringList{QStringLiteral("openai")});
        // A gauge with no report yet carries no percent entry, so the value is invalid rather than
        // zero.
        QVERIFY(!view.gauges().constFirst().toMap().value(QStringLiteral("percent")).isValid());
        QCOMPARE(view.stripLabel(), QStringLiteral("OPENAI"));
        QVERIFY(view.chips().isEmpty());
        // release() lets the held fetch finish; the refresh then ends and the button text goes
        // back to REFRESH.
        QVERIFY(rig.clients.held.release());
        QTRY_VERIFY_WITH_TIMEOUT(!view.refreshing(), 5000);
        QCOMPARE(view.refreshText(), QStringLiteral("REFRESH"));
    }

    // Two connected vendors, each with one limit and one model slice, so gauges, strip, chips and
    // window label can be followed through selection and period changes.
    void windowLabelAndSelection()
    {
        StoreRig rig;
        rig.storeConnected(UsageVendor::openai);
        rig.storeConnected(UsageVendor::cursor);
        UsageReport openai = reportWithWindow(UsageVendor::openai);
        openai.breakdown << slice(QStringLiteral("gpt"), 3);
        // insert_or_assign replaces whatever result the fake would give for this vendor, so its
        // fetches return this report.
        rig.clients.results.insert_or_assign(UsageVendor::openai, UsageFetchResult(openai));
        UsageReport cursor = FakeUsageClients::report(UsageVendor::cursor);
        cursor.limits << UsageLimit{QStringLiteral("Monthly"), UsageSpan::monthly, 10, {}, {}};
        cursor.breakdown << slice(QStringLiteral("auto"), 5);
        rig.clients.results.insert_or_assign(UsageVendor::cursor, UsageFetchResult(cursor));
        UsageStore &store = rig.makeSettled();
        UsagePaneViewModel view;
        view.setStore(&store);
        // The spy starts after setup, so it counts only changes from the selection and period
        // steps below.
        QSignalSpy changed(&view, &UsagePaneViewModel::changed);

        // Gauges follow raw vendor name, not the order the vendors were connected in.
        QCOMPARE(vendorsOf(view.gauges()), (QStringList{QStringLiteral("cursor"), QStringLiteral("openai")}));
        // Start-up highlights the first connected vendor; only its gauge is marked.
        QStringList marked;
        for (const QVariant &gauge : view.gauges()) {
            if (gauge.toMap().value(QStringLiteral("selected")).toBool())
                marked << gauge.toMap().value(QStringLiteral("vendor")).toString();
        }
        QCOMPARE(marked, QStringList{QStringLiteral("cursor")});
        QCOMPARE(view.stripLabel(), QStringLiteral("CURSOR"));
        // The vendor's only slice holds all of its tokens, so its chip reads 100%.
        QCOMPARE(view.chips(), QStringList{QStringLiteral("auto 100%")});

        // select takes the raw vendor string and passes the choice on to the store.
        view.select(QStringLiteral("openai"));
        QCOMPARE(store.selectedVendor(), UsageVendor::openai);
        QCOMPARE(view.stripLabel(), QStringLiteral("OPENAI"));
        QCOMPARE(view.chips(), QStringList{QStringLiteral("gpt 100%")});
        QVERIFY(view.windowLabel().isEmpty()); // only in PERIOD

        // In the vendor period the label is the selected vendor's billing range in upper case;
        // only the openai report here carries a window.
        store.setPeriod(UsagePeriod::vendor);
        QCOMPARE(view.windowLabel(), store.window(UsageVendor::openai)->shortRange().toUpper());
        QVERIFY(!view.windowLabel().isEmpty());
        // Leaving the vendor period clears the label again.
        store.setPeriod(UsagePeriod::month);
        QVERIFY(view.windowLabel().isEmpty());

        // A vendor that is connecting cannot be selected by a click.
        store.beginConnect(UsageVendor::google); // its sign-in window stays open
        // The connect runs asynchronously, so the test waits until the state reads connecting
        // before clicking.
        QTRY_COMPARE_WITH_TIMEOUT(store.connections().value(UsageVendor::google).state, UsageAuthState::connecting, 5000);
        view.select(QStringLiteral("google"));
        // The click is ignored and the earlier selection stays.
        QCOMPARE(store.selectedVendor(), UsageVendor::openai);
        QVERIFY(changed.count() > 0);
    }
};

// Runs the tests with a non-GUI application object, which is all these view-model checks need.
QTEST_GUILESS_MAIN(TestUsagePaneView)
#include "tst_usagepaneview.moc"
