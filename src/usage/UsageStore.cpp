/*
 * Holds the usage monitor's state for the UI and coordinates records, keyring sessions, sign-in
 * and polling. The constructor shows the stored connected vendors at once, then startUp() prunes
 * them against the keyring. Until applyStartup sets m_started, whenStarted queues connects and
 * disconnects, and refresh does nothing. Each state change goes through a setter that emits only
 * on a difference. settleConnections then re-derives the samples and selection, saves the
 * connections and starts or stops the poller. Every coroutine keeps a QPointer and checks it, and
 * its token, after each await.
 */
#include "UsageStore.h"

#include "platform/Defaults.h"
#include "platform/Pasteboard.h"
#include "platform/SecretStore.h"
#include "platform/UrlOpener.h"
#include "usage/Logging.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <algorithm>

namespace tavrenhold {

// These initialisers read m_services, which must therefore be declared before them. The poller's
// round is refresh(), so every poll passes the same guards as a manual refresh.
UsageStore::UsageStore(UsageStoreServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_records(m_services.defaults), m_sessions(m_services.secrets),
      m_signIn({
          .clients = m_services.clients,
          .clock = m_services.clock,
          .network = m_services.network,
          .webSignIn = m_services.webSignIn,
          .urlOpener = m_services.urlOpener,
          .clipboard = m_services.clipboard,
      }),
      m_poller(m_services.clock, m_services.clients, m_services.network, m_sessions, [this] { return refresh(); })
{
    connect(&m_signIn, &UsageSignIn::copilotUserCodeChanged, this, &UsageStore::copilotUserCodeChanged);
    // The period needs no keyring: it is there from the start, and reading it writes nothing.
    m_period = m_records.period();
    // The stored connected vendors are shown at once, however long the keyring takes to answer;
    // start-up then drops those whose session is gone.
    for (const UsageConnection &entry : m_records.connections()) {
        // Only connected entries are shown before start-up. Other states wait for keptAtStartUp's
        // result.
        if (entry.state == UsageAuthState::connected)
            m_connections.insert(entry.vendor, entry);
    }
    reloadSamples();
    // startUp() is not awaited: the constructor returns while the keyring is still being asked.
    startUp();
}

UsageStore::~UsageStore()
{
    // Work under way stops at its next step; the poller ends its loop as it goes.
    m_startToken.cancel();
    // The sign-in token is cancelled but kept. A connect under way resumes and then leaves at its
    // own token check.
    m_signIn.cancelToken();
}

QString UsageStore::keyringUnavailableText(UsageVendor vendor)
{
    return displayName(vendor) + QStringLiteral(" session is in a locked or unavailable keyring. Unlock it, then refresh.");
}

// ---- start-up -----------------------------------------------------------------------------------

QCoro::Task<void> UsageStore::startUp()
{
    QPointer<UsageStore> self(this);
    // The copied token is still readable after the await, even when the store has gone.
    const CancelToken token = m_startToken;
    const auto kept = co_await UsageRecords::keptAtStartUp(m_records.connections(), m_sessions, token);
    if (!self || token.isCancelled())
        co_return;
    applyStartup(kept);
}

void UsageStore::applyStartup(const QMap<UsageVendor, UsageConnection> &kept)
{
    // This replaces the constructor's provisional map with what survived, including any entry
    // whose item the keyring would not delete.
    setConnections(kept);
    setSelectedVendor(m_records.selectedVendor());
    settleConnections();

    m_started = true;
    Q_EMIT started();
    // Steps asked for meanwhile run in order; each may ask for more, which then run at once.
    auto waiting = std::exchange(m_waitingForStart, {});
    for (auto &step : waiting)
        step();
}

void UsageStore::settleConnections()
{
    reloadSamples();
    const QList<UsageVendor> connected = connectedVendors();
    // A missing or disconnected selection moves to the first connected vendor in alphabetical
    // order, or to none when nothing is connected.
    if (!m_selectedVendor || !connected.contains(*m_selectedVendor))
        setSelectedVendor(connected.isEmpty() ? std::nullopt : std::optional<UsageVendor>(connected.constFirst()));
    persist();
    pollWhileConnected();
}

void UsageStore::pollWhileConnected()
{
    if (connectedVendors().isEmpty())
        m_poller.stop();
    else
        m_poller.start();
}

void UsageStore::whenStarted(std::function<void()> step)
{
    if (m_started)
        step();
    else
        m_waitingForStart.push_back(std::move(step));
}

// ---- derived values ----------------------------------------------------------------------------

UsageAuthState UsageStore::state(UsageVendor vendor) const
{
    const auto entry = m_connections.constFind(vendor);
    // A vendor without an entry counts as disconnected.
    return entry == m_connections.cend() ? UsageAuthState::disconnected : entry->state;
}

QList<UsageVendor> UsageStore::connectedVendors() const
{
    QList<UsageVendor> vendors;
    // The alphabetical order fixes which vendor the selection falls back to and whose error
    // lastError shows.
    for (const UsageVendor vendor : alphabeticalUsageVendors()) {
        if (state(vendor) == UsageAuthState::connected)
            vendors << vendor;
    }
    return vendors;
}

QStringList UsageStore::connectedVendorNames() const
{
    QStringList names;
    for (const UsageVendor vendor : connectedVendors())
        names << rawValue(vendor);
    return names;
}

std::optional<QString> UsageStore::lastError() const
{
    // A sign-in error takes precedence. Otherwise the first vendor alphabetically that has an
    // error supplies the text.
    if (m_loginError)
        return m_loginError;
    for (const UsageVendor vendor : alphabeticalUsageVendors()) {
        if (const auto found = m_errors.constFind(vendor); found != m_errors.cend())
            return *found;
    }
    return std::nullopt;
}

std::optional<UsageShare> UsageStore::selectedShare() const
{
    const QList<UsageShare> shares = UsageMix::shares(m_samples);
    if (shares.isEmpty())
        return std::nullopt;
    if (m_selectedVendor) {
        for (const UsageShare &share : shares) {
            if (share.vendor == *m_selectedVendor)
                return share;
        }
    }
    // When the selected vendor has no share, or nothing is selected, the first share is used.
    return shares.constFirst();
}

std::optional<UsageVendorWindow> UsageStore::window(UsageVendor vendor) const
{
    const auto found = m_reports.constFind(vendor);
    if (found == m_reports.cend())
        return std::nullopt;
    return found->window(m_period);
}

std::optional<UsageReport> UsageStore::report(UsageVendor vendor) const
{
    const auto found = m_reports.constFind(vendor);
    return found == m_reports.cend() ? std::nullopt : std::optional<UsageReport>(*found);
}

QString UsageStore::selectedVendorName() const { return m_selectedVendor ? rawValue(*m_selectedVendor) : QString(); }

// ---- settings ----------------------------------------------------------------------------------

void UsageStore::setPeriod(UsagePeriod period)
{
    const bool changed = period != m_period;
    // The period is written to the records even when it is unchanged, but the signal fires only on
    // a change. Samples are rebuilt either way, because headlines depend on the period.
    m_period = period;
    m_records.setPeriod(period);
    if (changed)
        Q_EMIT periodChanged();
    reloadSamples();
}

void UsageStore::setPeriodName(const QString &raw)
{
    if (const auto period = usagePeriodFromRaw(raw))
        setPeriod(*period);
}

void UsageStore::cyclePeriod()
{
    const auto at = std::find(allUsagePeriods.cbegin(), allUsagePeriods.cend(), m_period);
    // After the last period it wraps to the first, and an m_period not found in the list also
    // restarts there.
    const auto next = (at == allUsagePeriods.cend() || at + 1 == allUsagePeriods.cend()) ? allUsagePeriods.cbegin() : at + 1;
    setPeriod(*next);
}

void UsageStore::setSelectedVendor(std::optional<UsageVendor> vendor)
{
    const bool changed = vendor != m_selectedVendor;
    m_selectedVendor = vendor;
    m_records.setSelectedVendor(vendor);
    if (changed)
        Q_EMIT selectedVendorChanged();
}

void UsageStore::setSelectedVendorName(const QString &raw)
{
    // An empty name clears the selection.
    setSelectedVendor(raw.isEmpty() ? std::nullopt : usageVendorFromRaw(raw));
}

void UsageStore::persist() { m_records.setConnections(m_connections); }

void UsageStore::reloadSamples()
{
    QList<UsageVendorSample> samples;
    for (const UsageVendor vendor : connectedVendors()) {
        UsageVendorSample sample;
        sample.vendor = vendor;
        if (const auto found = m_reports.constFind(vendor); found != m_reports.cend()) {
            sample.vendor = found->vendor;
            if (!found->breakdown.isEmpty()) {
                sample.models = found->breakdown;
            } else {
                // Without a breakdown, each limit becomes a slice whose first figure is at least
                // 1. A limit at 0 percent gives {label, 1, 0}, and one at 40 gives {label, 40,
                // 40}.
                for (const UsageLimit &limit : found->limits)
                    sample.models << UsageModelSlice{limit.label, std::max(limit.percentUsed, 1), limit.percentUsed};
            }
            if (const auto headline = found->headline(m_period))
                sample.headlinePercentUsed = headline->percentUsed;
        }
        samples << sample;
    }
    // Equal samples skip both the assignment and the signal.
    if (samples == m_samples)
        return;
    m_samples = samples;
    Q_EMIT samplesChanged();
}

// ---- refresh and polling -----------------------------------------------------------------------

void UsageStore::requestRefresh() { refresh(); }

QCoro::Task<void> UsageStore::refresh()
{
    const QList<UsageVendor> vendors = connectedVendors();
    // Refresh is skipped when nothing is connected, when one is already running or before
    // start-up. These early returns leave m_isRefreshing unchanged.
    if (vendors.isEmpty() || m_isRefreshing || !m_started)
        co_return;
    setRefreshing(true);
    QPointer<UsageStore> self(this);
    const auto outcomes = co_await m_poller.fetchAll(vendors);
    if (!self || !outcomes)
        co_return;

    // The work is done on copies that are assigned once at the end, so each map emits at most one
    // signal per refresh.
    auto reports = m_reports;
    auto errors = m_errors;
    for (const UsagePoller::Outcome &outcome : *outcomes) {
        // A vendor disconnected, or being connected again, while its fetch ran gets nothing.
        const auto entry = m_connections.constFind(outcome.vendor);
        if (entry == m_connections.cend() || entry->state != UsageAuthState::connected)
            continue;
        if (outcome.keyringUnavailable) {
            errors.insert(outcome.vendor, keyringUnavailableText(outcome.vendor));
            continue;
        }
        // A result is present here, because fetchAll fetched every outcome not marked
        // keyringUnavailable.
        const UsageFetchResult &result = *outcome.result;
        if (result.ok()) {
            reports.insert(outcome.vendor, result.value());
            errors.remove(outcome.vendor);
            continue;
        }
        const auto text = failureText(result.error());
        // A failure without text, as with cancellation, changes neither the errors nor the
        // reports.
        if (!text)
            continue;
        errors.insert(outcome.vendor, *text);
        // Only a failure that refusesSession accepts drops the report. Other failures keep the
        // last good report next to the error.
        if (refusesSession(result.error()))
            reports.remove(outcome.vendor);
    }
    setReports(reports);
    setErrors(errors);
    reloadSamples();
    setLastRefreshedAt(m_services.clock.wallNow());
    setRefreshing(false);
}

// ---- connecting and disconnecting ---------------------------------------------------------------

void UsageStore::beginConnect(UsageVendor vendor)
{
    // renewToken runs inside the step, so a queued connect cancels the sign-in under way only when
    // the step actually runs.
    whenStarted([this, vendor] { connectVendor(vendor, m_signIn.renewToken()); });
}

void UsageStore::beginConnect(const QString &vendor)
{
    if (const auto known = usageVendorFromRaw(vendor))
        beginConnect(*known);
}

QCoro::Task<void> UsageStore::connectVendor(UsageVendor vendor, CancelToken token)
{
    QPointer<UsageStore> self(this);
    // The id is drawn before any await. A later connect of the same vendor gets a higher id and
    // supersedes this one.
    const quint64 id = m_signIn.nextId();
    const bool wasConnected = state(vendor) == UsageAuthState::connected;
    // Closing an open window makes an earlier web sign-in end as cancelled before this connect
    // opens its own.
    m_signIn.closeWindow();
    if (!self || token.isCancelled())
        co_return;
    m_signIn.markConnecting(vendor, id);
    auto connections = m_connections;
    // The connecting entry is saved at once. If the app restarts mid sign-in, keptAtStartUp drops
    // it, unless the keyring keeps its item.
    connections.insert(vendor, UsageConnection{vendor, UsageAuthState::connecting});
    setConnections(connections);
    setLoginError(std::nullopt);
    auto errors = m_errors;
    errors.remove(vendor);
    setErrors(errors);
    persist();

    const auto session = co_await m_signIn.signIn(vendor, token);
    if (!self)
        co_return;
    // A sign-in failure carries its own text, or none for a cancellation, and connectFailed passes
    // that on.
    if (!session) {
        connectFailed(vendor, id, token, session.error());
        co_return;
    }
    if (token.isCancelled()) {
        connectFailed(vendor, id, token, std::nullopt);
        co_return;
    }

    // The new session is tried with a real fetch before it is saved, so a session the fetch
    // rejects is never stored. On success its report is shown at once.
    const UsageFetchResult report =
        co_await UsagePoller::fetch(m_services.clients, m_services.network, vendor, session.value(), token);
    if (!self)
        co_return;
    if (token.isCancelled()) {
        connectFailed(vendor, id, token, std::nullopt);
        co_return;
    }
    if (!report) {
        connectFailed(vendor, id, token, failureText(report.error()));
        co_return;
    }

    // This is a local session store, so the cleanup below can run even when the store has gone.
    VendorSessionStore sessions(m_services.secrets);
    const auto saved = co_await sessions.save(vendor, session.value(), token);
    if (token.isCancelled()) {
        // Cancelled while saving: what was written must not outlive the connect.
        if (saved)
            sessions.clear(vendor);
        // connectFailed needs the store, so it runs only while self exists; the keyring cleanup
        // above does not need it.
        if (self)
            connectFailed(vendor, id, token, std::nullopt);
        co_return;
    }
    if (!self)
        co_return;
    if (!saved && saved.error().kind == SessionSaveError::Kind::keyringUnavailable) {
        // The keyring kept what it had: a vendor connected before stays connected on its old session.
        if (wasConnected && m_signIn.isLatest(id) && state(vendor) == UsageAuthState::connecting) {
            // connectFailed first removes the connecting entry and the code without a message.
            // keepConnectedOnLockedKeyring then re-adds the vendor as connected, with the keyring
            // text as its error.
            connectFailed(vendor, id, token, std::nullopt);
            keepConnectedOnLockedKeyring(vendor);
        } else {
            connectFailed(vendor, id, token, keyringUnavailableText(vendor));
        }
        co_return;
    }
    if (!saved) {
        connectFailed(vendor, id, token, saved.error().errorDescription());
        co_return;
    }

    m_signIn.forgetConnecting();
    connections = m_connections;
    // The vendor becomes connected and its verified report is shown without waiting for the next
    // poll.
    connections.insert(vendor, UsageConnection{vendor, UsageAuthState::connected});
    setConnections(connections);
    auto reports = m_reports;
    reports.insert(vendor, report.value());
    setReports(reports);
    // The selection moves to the new vendor only when none is selected or the selected vendor is
    // no longer connected.
    if (!m_selectedVendor || !connectedVendors().contains(*m_selectedVendor))
        setSelectedVendor(vendor);
    reloadSamples();
    // start() does nothing when the loop already runs.
    m_poller.start();
    persist();
}

void UsageStore::connectFailed(UsageVendor vendor, quint64 id, const CancelToken &token, const std::optional<QString> &message)
{
    // A newer connect of the same vendor owns its entry, its state and its code now.
    const bool superseded = m_signIn.connectingVendor() == vendor && !m_signIn.isLatest(id);
    // For example, Copilot connects 5 and 6 are both under way and 6 is marked. When 5 fails,
    // superseded is true, and only the error, save, samples and poll steps below run.
    if (!superseded) {
        // A Copilot failure clears the code even when another vendor's connect is the latest one.
        if (vendor == UsageVendor::copilot || m_signIn.isLatest(id))
            m_signIn.setCopilotUserCode(std::nullopt);
        if (m_signIn.connectingVendor() == vendor)
            m_signIn.forgetConnecting();
        // Only a connecting entry is removed; a connected entry stays.
        if (state(vendor) == UsageAuthState::connecting) {
            auto connections = m_connections;
            connections.remove(vendor);
            setConnections(connections);
        }
    }
    // A cancelled token shows no message, so an abandoned connect stays quiet.
    if (message && !token.isCancelled())
        setLoginError(message);
    persist();
    reloadSamples();
    pollWhileConnected();
}

void UsageStore::keepConnectedOnLockedKeyring(UsageVendor vendor)
{
    qCDebug(lcUsage) << rawValue(vendor) << "kept connected on its old session: the keyring is locked or unavailable";
    auto connections = m_connections;
    connections.insert(vendor, UsageConnection{vendor, UsageAuthState::connected});
    setConnections(connections);
    auto errors = m_errors;
    errors.insert(vendor, keyringUnavailableText(vendor));
    setErrors(errors);
    // settleConnections saves and restarts polling, because the vendor counts as connected again.
    settleConnections();
}

void UsageStore::disconnect(UsageVendor vendor)
{
    whenStarted([this, vendor] { disconnectVendor(vendor); });
}

QCoro::Task<void> UsageStore::disconnectVendor(UsageVendor vendor)
{
    QPointer<UsageStore> self(this);
    // Disconnecting the vendor being connected first cancels its sign-in, so that connect ends
    // rather than adding its entry back.
    if (m_signIn.connectingVendor() == vendor)
        m_signIn.cancel();
    const auto removed = co_await m_sessions.clear(vendor);
    if (!self)
        co_return;
    // A connected vendor whose item the keyring kept stays connected.
    if (!removed && state(vendor) == UsageAuthState::connected) {
        keepConnectedOnLockedKeyring(vendor);
        co_return;
    }
    // Reports and errors go with the entry. settleConnections then reselects, saves and stops
    // polling when nothing is left.
    auto connections = m_connections;
    connections.remove(vendor);
    setConnections(connections);
    auto reports = m_reports;
    reports.remove(vendor);
    setReports(reports);
    auto errors = m_errors;
    errors.remove(vendor);
    setErrors(errors);
    settleConnections();
}

void UsageStore::disconnect(const QString &vendor)
{
    if (const auto known = usageVendorFromRaw(vendor))
        disconnect(*known);
}

void UsageStore::disconnectAll()
{
    whenStarted([this] { disconnectAllNow(); });
}

QCoro::Task<void> UsageStore::disconnectAllNow()
{
    QPointer<UsageStore> self(this);
    // Every sign-in is cancelled first, whichever vendor it belongs to.
    m_signIn.cancel();
    const QList<UsageVendor> notCleared = co_await m_sessions.clearAll();
    if (!self)
        co_return;
    // Connected vendors whose item the keyring kept stay connected, their rows saying so.
    QMap<UsageVendor, UsageConnection> kept;
    // errors starts empty, so every other vendor's error is cleared along with its connection.
    QMap<UsageVendor, QString> errors;
    for (const UsageVendor vendor : notCleared) {
        if (state(vendor) != UsageAuthState::connected)
            continue;
        kept.insert(vendor, m_connections.value(vendor));
        errors.insert(vendor, keyringUnavailableText(vendor));
    }
    setConnections(kept);
    auto reports = m_reports;
    // Reports are kept only for vendors that stay connected.
    reports.removeIf([&](const auto &entry) { return !kept.contains(entry.key()); });
    setReports(reports);
    setErrors(errors);
    // The last-refresh time is cleared only when no vendor remains.
    if (kept.isEmpty())
        setLastRefreshedAt(std::nullopt);
    setLoginError(std::nullopt);
    settleConnections();
}

// ---- setters that notify only on change ---------------------------------------------------------

void UsageStore::setConnections(QMap<UsageVendor, UsageConnection> connections)
{
    if (connections == m_connections)
        return;
    m_connections = std::move(connections);
    Q_EMIT connectionsChanged();
}

void UsageStore::setReports(QMap<UsageVendor, UsageReport> reports)
{
    if (reports == m_reports)
        return;
    m_reports = std::move(reports);
    Q_EMIT reportsChanged();
}

void UsageStore::setErrors(QMap<UsageVendor, QString> errors)
{
    if (errors == m_errors)
        return;
    m_errors = std::move(errors);
    Q_EMIT errorsChanged();
    // Both this setter and setLoginError call noteLastError, so lastErrorChanged fires only when
    // the combined lastError() text changes.
    noteLastError();
}

void UsageStore::setRefreshing(bool refreshing)
{
    if (refreshing == m_isRefreshing)
        return;
    m_isRefreshing = refreshing;
    Q_EMIT isRefreshingChanged();
}

void UsageStore::setLastRefreshedAt(std::optional<QDateTime> at)
{
    if (at == m_lastRefreshedAt)
        return;
    m_lastRefreshedAt = std::move(at);
    Q_EMIT lastRefreshedAtChanged();
}

void UsageStore::setLoginError(std::optional<QString> text)
{
    if (text == m_loginError)
        return;
    m_loginError = std::move(text);
    Q_EMIT loginErrorChanged();
    noteLastError();
}

void UsageStore::noteLastError()
{
    // lastError() is derived from both maps, so it is compared with the last value seen rather
    // than with either input.
    const auto now = lastError();
    if (now == m_lastErrorSeen)
        return;
    m_lastErrorSeen = now;
    Q_EMIT lastErrorChanged();
}

} // namespace tavrenhold
