// labels: qml settings usage
// The AI Usage tab: its status lines and live line, and the tab itself in the settings window over
// a usage store on fakes, driven by clicks on its controls.
#include "StoreRig.h"

#include "app/AIUsageSettings.h"
#include "app/PanePreferences.h"
#include "app/SettingsWindowController.h"
#include "fakes/ManualClock.h"
#include "fakes/QuickItems.h"
#include "focus/FocusPane.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimeZone>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Imports the statically linked QML plugins so the settings window's QML types resolve inside this
// test binary.
Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_FocusPlugin)

using namespace tavrenhold;
using namespace tavrenhold::test;
using Input = AIUsageSettings::StatusInput;

// Registers StatusInput with the meta-type system so statusLabel_data can use it as a data column.
Q_DECLARE_METATYPE(tavrenhold::AIUsageSettings::StatusInput)

namespace {

// A fixed 30-day window starting at noon UTC. The expected lines in liveLine_data and
// tabInTheWindow append its shortRange().
UsageVendorWindow window()
{
    const QDateTime start(QDate(2026, 12, 9), QTime(12, 0), Qt::UTC);
    return UsageVendorWindow{QStringLiteral("Billing period"), start, start.addDays(30)};
}

UsageReport report(const QString &plan, QList<UsageLimit> limits = {})
{
    UsageReport r;
    r.plan = plan;
    r.limits = std::move(limits);
    return r;
}

// A session-span limit with a label and a percent; the two trailing members keep their defaults.
UsageLimit limit(const QString &label, int percent) { return UsageLimit{label, UsageSpan::session, percent, {}, {}}; }

// The settings window as the controller makes it, with a usage store on fakes.
struct WindowRig {
    // Supplies the usage store on fakes. open() settles it only if the test has not already made
    // one.
    StoreRig usage;
    // Defaults are kept in a defaults.json inside a temporary directory of this rig's own.
    QTemporaryDir dir;
    std::unique_ptr<platform::Defaults> defaults;
    ManualClock clock;
    std::unique_ptr<PanePreferences> panes;
    std::unique_ptr<FocusPane> focus;
    std::unique_ptr<SettingsWindowController> controller;

    // Defaults are built first because PanePreferences and FocusPane are constructed from them.
    WindowRig()
    {
        defaults = std::make_unique<platform::Defaults>(dir.filePath(QStringLiteral("defaults.json")));
        panes = std::make_unique<PanePreferences>(*defaults);
        focus = std::make_unique<FocusPane>(*defaults, clock);
    }
    // Hands the models in before configure and show, with no-op callbacks for configure's two
    // functions. It then clicks the tab item by its object name so the AI Usage tab is showing.
    void open()
    {
        // Tests that set fake results before open, as tabInTheWindow does, get their store made
        // here, after that setup.
        if (!usage.store)
            usage.makeSettled();
        controller = std::make_unique<SettingsWindowController>();
        SettingsWindowController::Models models;
        models.general.defaults = defaults.get();
        models.panes = panes.get();
        models.usage = usage.store.get();
        controller->setModels(models);
        controller->configure(
            focus.get(), [] {}, [] {});
        controller->show();
        QVERIFY(controller->window());
        click(item(QStringLiteral("tab.gauge.with.dots.needle.67percent")));
    }
    ~WindowRig() { controller.reset(); }

    // Finds a descendant of the window's content item by object name and casts it to T. The result
    // is null when no item is found or the type does not match.
    template <typename T = QQuickItem>
    [[nodiscard]] T *item(const QString &name) const
    {
        return qobject_cast<T *>(findItem(controller->window()->contentItem(), name));
    }
    // Scrolls the tab so that `target` is in view.
    void reveal(QQuickItem *target) const { test::reveal(item(QStringLiteral("aiUsageScroll")), target); }
    // Scrolls the target into view first, because clickCentre presses at the item's centre in
    // window coordinates.
    void click(QQuickItem *target) const
    {
        reveal(target);
        clickCentre(controller->window(), target);
    }
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        // A missing item yields a placeholder that names it, so a failed QCOMPARE shows which item
        // was absent instead of comparing two empty strings.
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
};

} // namespace

class TestAIUsageSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row lists a report, whether a window is passed, and the expected line. The line is
    // built from "Live", then the plan, then either the limits as "label percent%" or the window's
    // label and range, joined by " · ". In "plan and limits" a window is passed but not shown, so
    // limits are shown instead of the window.
    void liveLine_data()
    {
        QTest::addColumn<UsageReport>("report");
        QTest::addColumn<bool>("hasWindow");
        QTest::addColumn<QString>("line");
        QTest::newRow("plan and limits") << report(QStringLiteral("Plus"), {limit("5h", 12), limit("Weekly", 40)}) << true
                                         << QStringLiteral("Live · Plus · 5h 12% · Weekly 40%");
        QTest::newRow("limits without plan")
            << report({}, {limit("Monthly", 7)}) << false << QStringLiteral("Live · Monthly 7%");
        QTest::newRow("window without limits")
            << report({}) << true << QStringLiteral("Live · Billing period ") + window().shortRange();
        QTest::newRow("plan and window") << report(QStringLiteral("Pro")) << true
                                         << QStringLiteral("Live · Pro · Billing period ") + window().shortRange();
        // With no plan, no limits and no window, the line is just "Live".
        QTest::newRow("nothing") << report({}) << false << QStringLiteral("Live");
        QTest::newRow("plan only") << report(QStringLiteral("Team")) << false << QStringLiteral("Live · Team");
    }
    void liveLine()
    {
        QFETCH(UsageReport, report);
        QFETCH(bool, hasWindow);
        QFETCH(QString, line);
        QCOMPARE(AIUsageSettings::liveLine(report, hasWindow ? std::optional(window()) : std::nullopt), line);
    }

    void statusLabel_data()
    {
        // A default Input reads as "Not connected".
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("label");
        const auto connected = [](UsageVendor vendor) {
            Input in;
            in.state = UsageAuthState::connected;
            in.vendor = vendor;
            return in;
        };
        const auto connecting = [](UsageVendor vendor, std::optional<QString> code = {}) {
            Input in;
            in.state = UsageAuthState::connecting;
            in.vendor = vendor;
            in.copilotUserCode = std::move(code);
            return in;
        };
        QTest::newRow("disconnected") << Input{} << QStringLiteral("Not connected");
        QTest::newRow("web vendor connecting")
            << connecting(UsageVendor::anthropic) << QStringLiteral("Sign-in window open — finish in the popup");
        QTest::newRow("xAI connecting opens no window")
            << connecting(UsageVendor::xai) << QStringLiteral("Reading the Grok CLI login…");
        QTest::newRow("copilot before its code")
            << connecting(UsageVendor::copilot) << QStringLiteral("Requesting a GitHub code…");
        // The user code changes the connecting label only for copilot; with google the same code
        // still gives the popup line.
        QTest::newRow("copilot with its code") << connecting(UsageVendor::copilot, QStringLiteral("ABCD-1234"))
                                               << QStringLiteral("Code copied — paste it on the GitHub page that opened");
        QTest::newRow("another vendor ignores the code") << connecting(UsageVendor::google, QStringLiteral("ABCD-1234"))
                                                         << QStringLiteral("Sign-in window open — finish in the popup");
        QTest::newRow("connected, loading") << connected(UsageVendor::openai) << QStringLiteral("Connected · loading…");
        Input withReport = connected(UsageVendor::openai);
        withReport.report = report(QStringLiteral("Plus"), {limit("5h", 12)});
        withReport.window = window();
        // The window is set on the input, yet the expected label has no window part, only plan and
        // limit.
        QTest::newRow("connected, report: limits, never the window") << withReport << QStringLiteral("Live · Plus · 5h 12%");
        Input withError = withReport;
        withError.error = QStringLiteral("OpenAI session expired.");
        // The error text replaces the whole label, even with a report present.
        QTest::newRow("error wins over the report") << withError << QStringLiteral("OpenAI session expired.");
    }
    void statusLabel()
    {
        QFETCH(Input, input);
        QFETCH(QString, label);
        QCOMPARE(AIUsageSettings::statusLabel(input), label);
    }

    // The six rows in alphabetical order, their buttons by state, and the flags that follow the store.
    void rowsFollowTheStore()
    {
        // Rows come out in alphabetical vendor order. Every row starts on "Sign In…" except xai,
        // whose button reads "Connect".
        StoreRig rig;
        UsageStore &store = rig.makeSettled();
        AIUsageSettings page(&store);
        const auto rowOf = [&](const QString &vendor) {
            for (const QVariant &row : page.rows()) {
                if (row.toMap().value(QStringLiteral("vendor")) == vendor)
                    return row.toMap();
            }
            return QVariantMap();
        };
        QStringList vendors, buttons;
        for (const QVariant &row : page.rows()) {
            vendors << row.toMap().value(QStringLiteral("vendor")).toString();
            buttons << row.toMap().value(QStringLiteral("button")).toString();
        }
        QCOMPARE(vendors, (QStringList{"anthropic", "copilot", "cursor", "google", "openai", "xai"}));
        QCOMPARE(buttons, (QStringList{"Sign In…", "Sign In…", "Sign In…", "Sign In…", "Sign In…", "Connect"}));
        QVERIFY(!page.canDisconnectAll());
        // Choice 3 maps to UsagePeriod::vendor in the store. Vendor periods are still not shown,
        // because nothing is connected.
        page.choosePeriod(3);
        QCOMPARE(store.period(), UsagePeriod::vendor);
        QVERIFY(!page.showsVendorPeriods()); // nothing connected

        // Copilot: waiting, then its code.
        rig.clients.holdDeviceCode = true;
        // The fake holds the device-code step, so the copilot row waits on "Requesting a GitHub
        // code…" with a Cancel button.
        page.act(QStringLiteral("copilot"));
        QTRY_COMPARE_WITH_TIMEOUT(rowOf("copilot").value("status").toString(), QStringLiteral("Requesting a GitHub code…"),
                                  5000);
        QCOMPARE(rowOf("copilot").value("button").toString(), QStringLiteral("Cancel"));
        QVERIFY(rowOf("copilot").value("waiting").toBool());
        // holdPoll is set before the held device-code step is released, so the row can be checked
        // while its code is shown. Waiting is then off.
        rig.clients.holdPoll = true;
        QVERIFY(rig.clients.held.release());
        QTRY_COMPARE_WITH_TIMEOUT(rowOf("copilot").value("code").toString(), QStringLiteral("ABCD-1234"), 5000);
        QVERIFY(!rowOf("copilot").value("waiting").toBool());
        QCOMPARE(rowOf("copilot").value("status").toString(),
                 QStringLiteral("Code copied — paste it on the GitHub page that opened"));
        // Cancel ends the connect.
        page.act(QStringLiteral("copilot"));
        // The second act on copilot is the Cancel, and it returns the row to disconnected.
        QTRY_COMPARE_WITH_TIMEOUT(rowOf("copilot").value("state").toString(), QStringLiteral("disconnected"), 5000);

        // xAI connects: Disconnect All is enabled; the vendor period row needs a window.
        page.act(QStringLiteral("xai"));
        // A connected row offers a destructive Disconnect and enables Disconnect All.
        // vendorPeriods is empty because this fake report has no billing window.
        QTRY_COMPARE_WITH_TIMEOUT(rowOf("xai").value("button").toString(), QStringLiteral("Disconnect"), 5000);
        QVERIFY(rowOf("xai").value("destructive").toBool());
        QVERIFY(page.canDisconnectAll());
        QVERIFY(page.showsVendorPeriods());
        QVERIFY(page.vendorPeriods().isEmpty());
        // Disconnecting finishes asynchronously, so the test polls until nothing remains
        // connected.
        page.disconnectAll();
        QTRY_VERIFY_WITH_TIMEOUT(!page.canDisconnectAll(), 5000);
        QVERIFY(!page.showsVendorPeriods());
    }

    void tabInTheWindow()
    {
        WindowRig rig;
        // The xai fake report gets a billing window before open, so its status line ends with the
        // window range.
        UsageReport withWindow = FakeUsageClients::report(UsageVendor::xai, QStringLiteral("SuperGrok"));
        withWindow.billingWindow = window();
        rig.usage.clients.results.insert_or_assign(UsageVendor::xai, UsageFetchResult(withWindow));
        rig.open();
        auto *disconnectAll = rig.item(QStringLiteral("disconnectAll"));
        QVERIFY(disconnectAll);
        QVERIFY(!disconnectAll->isEnabled());
        // Each vendor has a row named "vendorRow.<vendor>".
        for (const QString vendor : {"anthropic", "copilot", "cursor", "google", "openai", "xai"})
            QVERIFY2(rig.item(QStringLiteral("vendorRow.") + vendor), qPrintable(vendor));
        QCOMPARE(rig.text(QStringLiteral("vendorButton.xai")), QStringLiteral("Connect"));
        QCOMPARE(rig.text(QStringLiteral("vendorButton.openai")), QStringLiteral("Sign In…"));
        QVERIFY(!rig.item(QStringLiteral("vendorPeriods"))->isVisible());

        rig.click(rig.item(QStringLiteral("vendorButton.xai")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.text(QStringLiteral("vendorButton.xai")), QStringLiteral("Disconnect"), 5000);
        QCOMPARE(rig.text(QStringLiteral("vendorStatus.xai")),
                 QStringLiteral("Live · SuperGrok · Billing period ") + window().shortRange());
        QVERIFY(disconnectAll->isEnabled());

        // The period is set on the store directly, and the tab follows it.
        rig.usage.store->setPeriod(UsagePeriod::vendor);
        QTRY_VERIFY(rig.item(QStringLiteral("vendorPeriods"))->isVisible());
        QTRY_VERIFY(rig.item(QStringLiteral("vendorPeriod.xai")));

        // A failed sign-in shows its text in red under the rows.
        rig.click(rig.item(QStringLiteral("vendorButton.google")));
        // The fake web login stays open until finish is called, so the google row shows Cancel and
        // its waiting item. Finishing with notSignedIn then shows loginError, and the button
        // returns to "Sign In…".
        QTRY_COMPARE_WITH_TIMEOUT(rig.text(QStringLiteral("vendorButton.google")), QStringLiteral("Cancel"), 5000);
        QVERIFY(rig.item(QStringLiteral("waiting.google"))->isVisible());
        QVERIFY(rig.usage.web.finish(Result<UsageSession, LoginError>::failure(LoginError{LoginError::Kind::notSignedIn})));
        QTRY_VERIFY_WITH_TIMEOUT(rig.item(QStringLiteral("loginError"))->isVisible(), 5000);
        QVERIFY(!rig.text(QStringLiteral("loginError")).isEmpty());
        QCOMPARE(rig.text(QStringLiteral("vendorButton.google")), QStringLiteral("Sign In…"));

        // Disconnect All, clicked in the window, returns xai to "Connect" and disables itself.
        rig.click(disconnectAll);
        QTRY_COMPARE_WITH_TIMEOUT(rig.text(QStringLiteral("vendorButton.xai")), QStringLiteral("Connect"), 5000);
        QVERIFY(!disconnectAll->isEnabled());
    }
};

// A QGuiApplication is created here because the test opens a real Quick window.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestAIUsageSettings test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_aiusagesettings.moc"
