/*
 * Builds the settings page's view of AI-usage connections from a UsageStore: one row per vendor
 * with its status text, button label and Copilot code, plus the period choice and each connected
 * vendor's window. The constructor ties the store's change signals to update(), which rebuilds the
 * whole view and emits changed() only when it differs from the last one. choosePeriod, act and
 * disconnectAll pass user actions back to the store. With a null store, build() returns an empty
 * view and every action does nothing.
 */
#include "AIUsageSettings.h"

#include "usage/UsageStore.h"

#include <QVariantMap>

#include <algorithm>

namespace tavrenhold {

namespace {

const QString separator = QStringLiteral(" · ");

} // namespace

// Once the report has limits, each is written as "label N%" and the window is left out. For
// example, plan "Pro" with one limit "Daily" at 40 gives "Live · Pro · Daily 40%". Without limits,
// the window's label and short range are added when there is a window.
QString AIUsageSettings::liveLine(const UsageReport &report, const std::optional<UsageVendorWindow> &window)
{
    QString line = QStringLiteral("Live");
    if (!report.plan.isEmpty())
        line += separator + report.plan;
    if (!report.limits.isEmpty()) {
        QStringList parts;
        for (const UsageLimit &limit : report.limits)
            parts << limit.label + QLatin1Char(' ') + QString::number(limit.percentUsed) + QLatin1Char('%');
        return line + separator + parts.join(separator);
    }
    if (window)
        line += separator + window->label + QLatin1Char(' ') + window->shortRange();
    return line;
}

// For a connected vendor, an error takes precedence over any report. The empty string after the
// switch is reached only for a state outside the three cases.
QString AIUsageSettings::statusLabel(const StatusInput &input)
{
    switch (input.state) {
    case UsageAuthState::disconnected: return QStringLiteral("Not connected");
    case UsageAuthState::connecting:
        // No window opens for xAI: its connect reads the Grok tool's login file and fetches once.
        if (input.vendor == UsageVendor::xai)
            return QStringLiteral("Reading the Grok CLI login…");
        // Any vendor other than xAI and Copilot connects through a sign-in popup.
        if (input.vendor != UsageVendor::copilot)
            return QStringLiteral("Sign-in window open — finish in the popup");
        return input.copilotUserCode ? QStringLiteral("Code copied — paste it on the GitHub page that opened")
                                     : QStringLiteral("Requesting a GitHub code…");
    case UsageAuthState::connected:
        if (input.error)
            return *input.error;
        if (!input.report)
            return QStringLiteral("Connected · loading…");
        return liveLine(*input.report, input.window);
    }
    return {};
}

AIUsageSettings::AIUsageSettings(UsageStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    if (m_store) {
        // Each store signal that can alter a row, the period or the login error triggers a full
        // rebuild.
        for (auto signal : {&UsageStore::connectionsChanged, &UsageStore::reportsChanged, &UsageStore::errorsChanged,
                            &UsageStore::loginErrorChanged, &UsageStore::copilotUserCodeChanged, &UsageStore::periodChanged,
                            &UsageStore::started})
            connect(m_store, signal, this, &AIUsageSettings::update);
    }
    // The first view is built here, so the first update() has something to compare against.
    m_view = build();
}

QStringList AIUsageSettings::periodTitles() const
{
    QStringList titles;
    for (UsagePeriod period : allUsagePeriods)
        titles << title(period);
    return titles;
}

AIUsageSettings::View AIUsageSettings::build() const
{
    View view;
    if (!m_store)
        return view;

    // When the store's period is not in allUsagePeriods, the index equals the list's size.
    view.periodIndex = int(std::ranges::find(allUsagePeriods, m_store->period()) - allUsagePeriods.begin());
    const QList<UsageVendor> connected = m_store->connectedVendors();
    view.canDisconnectAll = !connected.isEmpty();
    // Vendor windows are listed only in vendor mode with at least one connection, and a connected
    // vendor without a window is skipped.
    view.showsVendorPeriods = m_store->period() == UsagePeriod::vendor && !connected.isEmpty();
    if (view.showsVendorPeriods) {
        for (UsageVendor vendor : connected) {
            const auto window = m_store->window(vendor);
            if (!window)
                continue;
            view.vendorPeriods << QVariantMap{{QStringLiteral("vendor"), rawValue(vendor)},
                                              {QStringLiteral("name"), displayName(vendor)},
                                              {QStringLiteral("label"), window->label},
                                              {QStringLiteral("range"), window->shortRange()}};
        }
    }

    const auto &errors = m_store->errors();
    const std::optional<QString> code = m_store->copilotUserCode();
    // Every vendor gets a row in alphabetical order, whatever its state, so the row count does not
    // change with connections.
    for (UsageVendor vendor : alphabeticalUsageVendors()) {
        StatusInput input;
        input.state = m_store->state(vendor);
        input.vendor = vendor;
        input.window = m_store->window(vendor);
        if (const auto error = errors.constFind(vendor); error != errors.cend())
            input.error = *error;
        input.report = m_store->report(vendor);
        input.copilotUserCode = code;

        QString button;
        switch (input.state) {
        case UsageAuthState::disconnected:
            // The disconnected button reads "Connect" for xAI and "Sign In…" for the other
            // vendors.
            button = vendor == UsageVendor::xai ? QStringLiteral("Connect") : QStringLiteral("Sign In…");
            break;
        case UsageAuthState::connecting: button = QStringLiteral("Cancel"); break;
        case UsageAuthState::connected: button = QStringLiteral("Disconnect"); break;
        }
        // While connecting: Copilot's code once it exists, else the waiting text.
        const bool showsCode = input.state == UsageAuthState::connecting && vendor == UsageVendor::copilot && code;
        view.rows << QVariantMap{{QStringLiteral("vendor"), rawValue(vendor)},
                                 {QStringLiteral("name"), displayName(vendor)},
                                 {QStringLiteral("status"), statusLabel(input)},
                                 {QStringLiteral("state"), rawValue(input.state)},
                                 {QStringLiteral("button"), button},
                                 {QStringLiteral("destructive"), input.state == UsageAuthState::connected},
                                 {QStringLiteral("code"), showsCode ? *code : QString()},
                                 {QStringLiteral("waiting"), input.state == UsageAuthState::connecting && !showsCode}};
    }
    // With no login error, this field is an empty string.
    view.loginError = m_store->loginError().value_or(QString());
    return view;
}

void AIUsageSettings::update()
{
    View view = build();
    // Signals that leave the view unchanged emit nothing.
    if (view == m_view)
        return;
    m_view = std::move(view);
    Q_EMIT changed();
}

void AIUsageSettings::choosePeriod(int index)
{
    // Negative or too-large indices are ignored.
    if (m_store && index >= 0 && index < int(allUsagePeriods.size()))
        m_store->setPeriod(allUsagePeriods[std::size_t(index)]);
}

void AIUsageSettings::act(const QString &raw)
{
    const auto vendor = usageVendorFromRaw(raw);
    if (!m_store || !vendor)
        return;
    // Both Cancel and Disconnect end up in disconnect(), because only the disconnected state
    // starts a connection.
    if (m_store->state(*vendor) == UsageAuthState::disconnected)
        m_store->beginConnect(*vendor);
    else
        m_store->disconnect(*vendor);
}

void AIUsageSettings::disconnectAll()
{
    if (m_store)
        m_store->disconnectAll();
}

} // namespace tavrenhold
