// labels: qml usage
// The AI Usage pane's content view over a usage store on fakes, as the shell loads it: the empty
// body and its Open Settings… link, the connected body with its gauges in order, the refresh
// capsule, the error line, the model chips and a click on a gauge.
#include "StoreRig.h"

#include "fakes/QuickItems.h"
#include "usage/UsagePane.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>

// The plugins are linked in statically, so the view's QML imports resolve without any plugin
// search.
Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_UsagePlugin)

using namespace tavrenhold;
using namespace tavrenhold::test;

namespace {

// The view in a window of the pane's size.
struct ViewRig {
    // Members are destroyed in reverse order, so the view goes first, then the window, and the
    // engine it was created from goes last.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    explicit ViewRig(UsagePane &pane)
    {
        // Both the empty and the connected body are laid out at the connected height.
        window.resize(600, int(UsagePane::connectedHeight));
        QQmlComponent component(&engine, pane.content());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        view.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"pane", QVariant::fromValue<QObject *>(&pane)}})));
        QVERIFY2(view, qPrintable(component.errorString()));
        // Parenting to the window's content item makes the view render and receive the clicks the
        // tests send.
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(600, UsagePane::connectedHeight));
        window.show();
        // Clicks sent before the window is exposed would not reach the items.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    [[nodiscard]] QQuickItem *item(const QString &name) const { return findItem(view.get(), name); }
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        // A missing item yields a text that names it, so a comparison fails with a readable
        // message instead of crashing.
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    void click(QQuickItem *target) { clickCentre(&window, target); }
};

// Adds a session limit named 5h at the given percent to the fake vendor report and replaces its
// model breakdown.
UsageReport reportOf(UsageVendor vendor, int percent, QList<UsageModelSlice> breakdown)
{
    UsageReport report = FakeUsageClients::report(vendor);
    report.limits << UsageLimit{QStringLiteral("5h"), UsageSpan::session, percent, {}, {}};
    report.breakdown = std::move(breakdown);
    return report;
}

} // namespace

class PaneViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyBody()
    {
        StoreRig rig;
        // No vendor is connected, so the settled store leaves the view on its empty body.
        UsagePane pane(rig.makeSettled());
        int opened = 0;
        pane.setOpenSettings([&] { ++opened; });
        ViewRig view(pane);
        QVERIFY(view.item(QStringLiteral("emptyBody"))->isVisible());
        QVERIFY(!view.item(QStringLiteral("connectedBody"))->isVisible());
        view.click(view.item(QStringLiteral("openSettings")));
        // The Open Settings link calls the callback exactly once.
        QCOMPARE(opened, 1);
    }

    void connectedBody()
    {
        StoreRig rig;
        rig.storeConnected(UsageVendor::openai);
        rig.storeConnected(UsageVendor::anthropic);
        // OpenAI's models carry 1 and 2, which the strip later shows as shares of their sum, 3.
        rig.clients.results.insert_or_assign(UsageVendor::openai, UsageFetchResult(reportOf(UsageVendor::openai, 12,
                                                                                            {{QStringLiteral("gpt-5"), 1, {}},
                                                                                             {QStringLiteral("o3"), 2, {}}})));
        rig.clients.results.insert_or_assign(
            UsageVendor::anthropic, UsageFetchResult(reportOf(UsageVendor::anthropic, 80, {{QStringLiteral("opus"), 4, 70}})));
        UsageStore &store = rig.makeSettled();
        UsagePane pane(store);
        ViewRig view(pane);
        QVERIFY(view.item(QStringLiteral("connectedBody"))->isVisible());
        QVERIFY(!view.item(QStringLiteral("emptyBody"))->isVisible());
        QCOMPARE(view.text(QStringLiteral("periodControl")), QStringLiteral("TODAY"));
        QCOMPARE(view.text(QStringLiteral("refreshText")), QStringLiteral("REFRESH"));
        QVERIFY(!view.item(QStringLiteral("errorLine"))->isVisible());

        // Gauges in alphabetical order, side by side.
        QQuickItem *anthropic = view.item(QStringLiteral("gauge.anthropic"));
        QQuickItem *openai = view.item(QStringLiteral("gauge.openai"));
        QVERIFY(anthropic && openai);
        // Anthropic sorts before OpenAI, so its gauge sits further left.
        QVERIFY(anthropic->mapToScene({0, 0}).x() < openai->mapToScene({0, 0}).x());

        // Start-up highlights Anthropic; a click on OpenAI's gauge moves the strip to its models.
        QCOMPARE(store.selectedVendor(), UsageVendor::anthropic);
        view.click(openai);
        QCOMPARE(store.selectedVendor(), UsageVendor::openai);
        QStringList chips;
        // A std::function lets the lambda call itself; any descendant whose modelData is a string
        // counts as a chip.
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->property("modelData").userType() == QMetaType::QString)
                chips << item->property("modelData").toString();
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        QTRY_VERIFY(view.item(QStringLiteral("modelStrip")));
        collect(view.item(QStringLiteral("modelStrip")));
        // Sorting makes the comparison independent of the order the delegates are created in.
        chips.sort();
        // 1 / 3 rounds to 33% and 2 / 3 to 67%.
        QCOMPARE(chips, (QStringList{QStringLiteral("gpt-5 33%"), QStringLiteral("o3 67%")}));

        // The period control steps on a click.
        view.click(view.item(QStringLiteral("periodControl")));
        // The store changes at once, but the label follows through a binding, hence the retry.
        QCOMPARE(store.period(), UsagePeriod::week);
        QTRY_COMPARE(view.text(QStringLiteral("periodControl")), QStringLiteral("7 DAYS"));

        // A refresh that fails for one vendor: the capsule reads UPDATING meanwhile, then the error.
        rig.clients.holdFetches = true;
        rig.clients.results.insert_or_assign(
            UsageVendor::openai,
            UsageFetchResult::failure(UsageFetchError{UsageFetchError::Kind::http, UsageVendor::openai, 500, {}}));
        view.click(view.item(QStringLiteral("refreshButton")));
        QTRY_COMPARE(view.text(QStringLiteral("refreshText")), QStringLiteral("UPDATING"));
        rig.clients.holdFetches = false;
        // Two fetches are held, one for each connected vendor.
        QTRY_VERIFY_WITH_TIMEOUT(rig.clients.held.count() == 2, 5000);
        // Release every held fetch, one at a time, until none remain.
        while (rig.clients.held.release()) {
        }
        QTRY_COMPARE_WITH_TIMEOUT(view.text(QStringLiteral("refreshText")), QStringLiteral("REFRESH"), 5000);
        QTRY_VERIFY(view.item(QStringLiteral("errorLine"))->isVisible());
        // The error line shows the store's own last error text.
        QCOMPARE(view.text(QStringLiteral("errorLine")), *store.lastError());
    }
};

QTEST_MAIN(PaneViewsTest)
#include "tst_paneviews.moc"
