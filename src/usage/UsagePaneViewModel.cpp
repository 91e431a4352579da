/*
 * Turns the usage store's state into one comparable View for the pane. setStore ties each of the
 * store's change signals to update(), which rebuilds the View and emits changed() only when it
 * differs from the last one, so repeated store signals reach the interface once. Gauges come in
 * alphabetical vendor order, one per vendor, and the selected share's models become chip texts.
 * cyclePeriod, refresh and select pass the user's actions to the store, and do nothing without
 * one.
 */
#include "UsagePaneViewModel.h"

#include "UsageStore.h"

#include <QVariantMap>

#include <cmath>

namespace tavrenhold {

QString UsagePaneViewModel::periodLabel(UsagePeriod period)
{
    switch (period) {
    case UsagePeriod::today: return QStringLiteral("TODAY");
    case UsagePeriod::week: return QStringLiteral("7 DAYS");
    case UsagePeriod::month: return QStringLiteral("MONTH");
    case UsagePeriod::vendor: return QStringLiteral("PERIOD");
    }
    return {};
}

QList<UsageShare> UsagePaneViewModel::orderedShares(const QList<UsageVendorSample> &samples)
{
    // UsageMix orders shares by tokens; the loop below reorders them alphabetically, and a vendor
    // with no sample gets no gauge. Since shares are sorted by tokens, the first share of a
    // repeated vendor is the one with the most tokens.
    const QList<UsageShare> all = UsageMix::shares(samples);
    QList<UsageShare> ordered;
    for (UsageVendor vendor : alphabeticalUsageVendors()) {
        // One gauge per vendor: the first share of a vendor wins.
        for (const UsageShare &share : all) {
            if (share.vendor == vendor) {
                ordered << share;
                break;
            }
        }
    }
    return ordered;
}

QStringList UsagePaneViewModel::chipTexts(const UsageShare &share)
{
    QStringList chips;
    for (const UsageModelFraction &entry : UsageMix::modelFractions(share)) {
        // Example: a model without its own percentage that holds 0.125 of its vendor's tokens
        // gives 12.5, which rounds to 13 and reads "name 13%".
        const long percent = entry.slice.percentUsed ? long(*entry.slice.percentUsed)
                                                     : std::lround(entry.fraction * 100.0); // halves away from zero
        chips << entry.slice.model + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%');
    }
    return chips;
}

UsagePaneViewModel::UsagePaneViewModel(QObject *parent) : QObject(parent) {}

void UsagePaneViewModel::setStore(UsageStore *store)
{
    // Setting the same store again neither emits storeChanged nor rebuilds.
    if (store == m_store)
        return;
    // Only the old store's connections to this object are dropped, so other listeners keep theirs.
    if (m_store)
        QObject::disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        for (auto signal : {&UsageStore::connectionsChanged, &UsageStore::periodChanged, &UsageStore::selectedVendorChanged,
                            &UsageStore::reportsChanged, &UsageStore::isRefreshingChanged, &UsageStore::lastErrorChanged,
                            &UsageStore::loginErrorChanged, &UsageStore::errorsChanged, &UsageStore::samplesChanged})
            connect(m_store, signal, this, &UsagePaneViewModel::update);
    }
    Q_EMIT storeChanged();
    update();
}

QString UsagePaneViewModel::refreshText() const
{
    return m_view.refreshing ? QStringLiteral("UPDATING") : QStringLiteral("REFRESH");
}

UsagePaneViewModel::View UsagePaneViewModel::build() const
{
    View view;
    // Without a store the default View shows nothing connected and no gauges.
    if (!m_store)
        return view;
    view.connected = !m_store->connectedVendors().isEmpty();
    view.periodLabel = periodLabel(m_store->period());
    const auto selected = m_store->selectedVendor();
    // The range label appears only in the vendor period with a vendor selected; it stays empty
    // when the store has no window or ICU could not format one.
    if (m_store->period() == UsagePeriod::vendor && selected) {
        if (const auto window = m_store->window(*selected))
            view.windowLabel = window->shortRange().toUpper();
    }
    view.refreshing = m_store->isRefreshing();
    view.errorText = m_store->lastError().value_or(QString());
    for (const UsageShare &share : orderedShares(m_store->samples())) {
        view.gauges << QVariantMap{
            {QStringLiteral("vendor"), rawValue(share.vendor)},
            {QStringLiteral("percent"), share.headlinePercentUsed ? QVariant(*share.headlinePercentUsed) : QVariant()},
            {QStringLiteral("selected"), selected == share.vendor}};
    }
    // The strip and its chips show only when the store reports a selected share.
    if (const auto share = m_store->selectedShare()) {
        view.showsStrip = true;
        view.stripLabel = displayName(share->vendor).toUpper();
        view.chips = chipTexts(*share);
    }
    return view;
}

void UsagePaneViewModel::update()
{
    View view = build();
    if (view == m_view)
        return;
    m_view = std::move(view);
    Q_EMIT changed();
}

void UsagePaneViewModel::cyclePeriod()
{
    if (m_store)
        m_store->cyclePeriod();
}

void UsagePaneViewModel::refresh()
{
    if (m_store)
        m_store->requestRefresh();
}

void UsagePaneViewModel::select(const QString &raw)
{
    const auto vendor = usageVendorFromRaw(raw);
    if (!m_store || !vendor)
        return;
    // Unknown raw texts and vendors that are not connected are ignored, so the selection always
    // names a connected vendor.
    if (m_store->state(*vendor) == UsageAuthState::connected)
        m_store->setSelectedVendor(*vendor);
}

} // namespace tavrenhold
