#pragma once

#include "UsageModels.h"
#include "VendorSessionStore.h"

#include "base/CancelToken.h"

#include <QCoroTask>
#include <QMap>

#include <optional>

namespace tavrenhold {

namespace platform {
class Defaults;
} // namespace platform

// What the usage monitor keeps in the defaults: the connections ("usage.connections", a compact
// JSON array of {"vendor","state"} in declaration order), the period ("usage.period") and the
// highlighted vendor ("usage.selectedVendor"), each by raw value. Nothing is cached: every read
// goes to the defaults.
class UsageRecords {
public:
    explicit UsageRecords(platform::Defaults &defaults) : m_defaults(defaults) {}

    // The stored connections, keyed by vendor; none at all when the data is missing or any entry
    // fails to decode. A vendor named twice keeps its last entry.
    [[nodiscard]] QMap<UsageVendor, UsageConnection> connections() const;
    void setConnections(const QMap<UsageVendor, UsageConnection> &connections);

    // Today when nothing or an unknown value is stored.
    [[nodiscard]] UsagePeriod period() const;
    void setPeriod(UsagePeriod period);

    // None when nothing or an unknown value is stored; storing none removes the key.
    [[nodiscard]] std::optional<UsageVendor> selectedVendor() const;
    void setSelectedVendor(std::optional<UsageVendor> vendor);

    // The stored connections that survive start-up, after deleting the keyring items of those that
    // do not. A connected entry whose item holds a usable session is kept, as is one whose keyring
    // could not answer (after the first such answer the keyring is not asked again: each would
    // wait out its time-out). Other entries go with their items; one whose item the keyring would
    // not delete stays as stored, for a later start to drop. Stops, giving nothing, once `token` is
    // cancelled.
    [[nodiscard]] static QCoro::Task<QMap<UsageVendor, UsageConnection>>
    keptAtStartUp(QMap<UsageVendor, UsageConnection> stored, VendorSessionStore sessions, CancelToken token);

private:
    platform::Defaults &m_defaults;
};

} // namespace tavrenhold
