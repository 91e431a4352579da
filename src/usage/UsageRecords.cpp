/*
 * Stores the usage monitor's connections, period and selected vendor in the defaults, and prunes
 * stored connections against the keyring at start-up. Each accessor converts between the stored
 * raw strings or JSON and the model types on every call. keptAtStartUp is static and works only on
 * the map and session store it is given, so the caller pairs it with connections() and applies its
 * result.
 */
#include "UsageRecords.h"

#include "platform/Defaults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavrenhold {

namespace {
const QString connectionsKey = QStringLiteral("usage.connections");
const QString periodKey = QStringLiteral("usage.period");
const QString selectedVendorKey = QStringLiteral("usage.selectedVendor");
} // namespace

QMap<UsageVendor, UsageConnection> UsageRecords::connections() const
{
    const std::optional<QByteArray> data = m_defaults.data(connectionsKey);
    if (!data)
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QMap<UsageVendor, UsageConnection> connections;
    for (const QJsonValue &entry : document.array()) {
        const auto connection = UsageConnection::fromJson(entry);
        if (!connection)
            return {};
        connections.insert(connection->vendor, *connection);
    }
    return connections;
}

void UsageRecords::setConnections(const QMap<UsageVendor, UsageConnection> &connections)
{
    QJsonArray entries;
    // Walking allUsageVendors rather than the map writes the entries in that list's order,
    // whatever order the map's keys have.
    for (const UsageVendor vendor : allUsageVendors) {
        if (const auto entry = connections.constFind(vendor); entry != connections.cend())
            entries.append(entry->toJson());
    }
    m_defaults.setData(connectionsKey, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

UsagePeriod UsageRecords::period() const
{
    const auto raw = m_defaults.string(periodKey);
    return raw ? usagePeriodFromRaw(*raw).value_or(UsagePeriod::today) : UsagePeriod::today;
}

void UsageRecords::setPeriod(UsagePeriod period) { m_defaults.set(periodKey, rawValue(period)); }

std::optional<UsageVendor> UsageRecords::selectedVendor() const
{
    const auto raw = m_defaults.string(selectedVendorKey);
    return raw ? usageVendorFromRaw(*raw) : std::nullopt;
}

void UsageRecords::setSelectedVendor(std::optional<UsageVendor> vendor)
{
    if (vendor)
        m_defaults.set(selectedVendorKey, rawValue(*vendor));
    else
        m_defaults.remove(selectedVendorKey);
}

QCoro::Task<QMap<UsageVendor, UsageConnection>> UsageRecords::keptAtStartUp(QMap<UsageVendor, UsageConnection> stored,
                                                                            VendorSessionStore sessions, CancelToken token)
{
    QMap<UsageVendor, UsageConnection> kept;
    QList<UsageVendor> dropped;
    bool keyringFailed = false;
    // Loads happen one vendor at a time in allUsageVendors order, and vendors that are not stored
    // are skipped. Any state other than connected is queued for deletion without a load.
    for (const UsageVendor vendor : allUsageVendors) {
        const auto entry = stored.constFind(vendor);
        if (entry == stored.cend())
            continue;
        if (entry->state != UsageAuthState::connected) {
            dropped << vendor;
            continue;
        }
        if (keyringFailed) {
            kept.insert(vendor, *entry);
            continue;
        }
        const SessionLoad session = co_await sessions.load(vendor);
        if (token.isCancelled())
            co_return {};
        // For example, with openai and google both connected and openai's load failing, both are
        // kept and google's item is never read.
        keyringFailed = !session;
        // A load that succeeds but gives a missing or unusable session drops the vendor.
        if (!session || VendorSessionStore::isUsable(vendor, session.value()))
            kept.insert(vendor, *entry);
        else
            dropped << vendor;
    }
    for (const UsageVendor vendor : dropped) {
        // Deletions run only after all the loads, one at a time. A cancellation between two
        // deletions returns an empty map, and items already cleared stay cleared.
        const auto removed = co_await sessions.clear(vendor);
        if (token.isCancelled())
            co_return {};
        // A half-finished sign-in whose item stays stays half-finished; it never becomes connected.
        if (!removed)
            kept.insert(vendor, stored.value(vendor));
    }
    co_return kept;
}

} // namespace tavrenhold
