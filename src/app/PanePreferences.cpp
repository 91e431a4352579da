/*
 * Keeps the pane order and the hidden set in memory, read from the user defaults by the
 * constructor. The constructor repairs the stored order through normalised() and shows one pane
 * again if every pane was hidden. setOrder() and setHidden() only compare, replace and notify.
 * setVisible() and move() build a new value, pass it through those setters, then call persist() to
 * write both lists back as string arrays.
 */
#include "PanePreferences.h"

#include "base/SharedInstance.h"
#include "platform/Defaults.h"

#include <QJSEngine>
#include <QJsonArray>

#include <algorithm>

namespace tavrenhold {

namespace {
// The keys under which persist() writes the two lists and the constructor reads them back.
const QString kPaneOrder = QStringLiteral("shell.paneOrder");
const QString kHiddenPanes = QStringLiteral("shell.hiddenPanes");

bool contains(const std::vector<PaneID> &panes, PaneID pane)
{
    return std::find(panes.begin(), panes.end(), pane) != panes.end();
}

// Every pane once: repeats keep their first place, missing panes follow in their default order.
std::vector<PaneID> normalised(const std::vector<PaneID> &panes)
{
    std::vector<PaneID> out;
    // The result always holds every pane exactly once, so allPanes.size() is its final size.
    out.reserve(allPanes.size());
    for (PaneID pane : panes) {
        if (!contains(out, pane))
            out.push_back(pane);
    }
    for (PaneID pane : allPanes) {
        if (!contains(out, pane))
            out.push_back(pane);
    }
    return out;
}

// Texts that name no pane are dropped; repeats are kept here and removed later by normalised() or
// by the set.
std::vector<PaneID> panesOf(const QStringList &raws)
{
    std::vector<PaneID> panes;
    for (const QString &raw : raws) {
        if (const auto pane = paneFromRaw(raw))
            panes.push_back(*pane);
    }
    return panes;
}
} // namespace

PanePreferences::PanePreferences(platform::Defaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    // A missing key reads as an empty list, which normalises to the default order.
    m_order = normalised(panesOf(m_defaults.stringList(kPaneOrder).value_or(QStringList{})));
    for (PaneID pane : panesOf(m_defaults.stringList(kHiddenPanes).value_or(QStringList{})))
        m_hidden.insert(pane);
    // If every pane were hidden nothing could be shown, so the first pane in the order is made
    // visible again; this repair stays in memory until the next setVisible() or move() writes.
    const bool allHidden = std::all_of(m_order.begin(), m_order.end(), [this](PaneID p) { return m_hidden.contains(p); });
    if (allHidden)
        m_hidden.erase(m_order.front());
}

PanePreferences &PanePreferences::shared()
{
    return SharedInstance<PanePreferences>::get(
        [] { return std::make_unique<PanePreferences>(platform::Defaults::standard()); });
}

PanePreferences *PanePreferences::create(QQmlEngine *, QJSEngine *)
{
    // Every QML engine gets the one shared instance; C++ ownership stops the engine from deleting
    // it when collected.
    PanePreferences *preferences = &shared();
    QJSEngine::setObjectOwnership(preferences, QJSEngine::CppOwnership);
    return preferences;
}

QStringList PanePreferences::orderNames() const
{
    QStringList names;
    for (PaneID pane : m_order)
        names.append(rawValue(pane));
    return names;
}

QStringList PanePreferences::hiddenNames() const
{
    QStringList names;
    for (PaneID pane : m_hidden)
        names.append(rawValue(pane));
    // A std::set iterates in PaneID order, not text order, so the names are sorted to keep the
    // stored list stable.
    names.sort();
    return names;
}

void PanePreferences::setOrder(std::vector<PaneID> order)
{
    // Normalising first means an order that differs only by repeats or missing panes compares
    // equal and emits nothing.
    order = normalised(order);
    if (order == m_order)
        return;
    m_order = std::move(order);
    Q_EMIT orderChanged();
}

void PanePreferences::setHidden(PaneSet hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = std::move(hidden);
    Q_EMIT hiddenChanged();
}

void PanePreferences::setVisible(PaneID pane, bool visible)
{
    if (visible) {
        PaneSet hidden = m_hidden;
        hidden.erase(pane);
        setHidden(std::move(hidden));
        // Writes even when the pane was already visible and setHidden() changed nothing.
        persist();
        return;
    }
    // Counts the panes in the order that are not hidden.
    const auto visibleCount =
        std::count_if(m_order.begin(), m_order.end(), [this](PaneID p) { return !m_hidden.contains(p); });
    // With only one visible pane left, hiding it is refused, so at least one pane stays visible.
    if (m_hidden.contains(pane) || visibleCount < 2)
        return;
    PaneSet hidden = m_hidden;
    hidden.insert(pane);
    setHidden(std::move(hidden));
    persist();
}

void PanePreferences::setVisible(const QString &pane, bool visible)
{
    if (const auto id = paneFromRaw(pane))
        setVisible(*id, visible);
}

// Example: order a, b, c, d, fromOffsets {0, 2}, toOffset 3: a and c move, b and d stay, insertAt
// counts only b, giving b, a, c, d, with a and c before d.
void PanePreferences::move(const QList<int> &fromOffsets, int toOffset)
{
    const int count = int(m_order.size());
    std::vector<bool> moving(m_order.size(), false);
    for (int offset : fromOffsets) {
        if (offset >= 0 && offset < count)
            moving[offset] = true;
    }
    // A destination equal to count puts the moved panes at the end.
    const int destination = std::clamp(toOffset, 0, count);

    std::vector<PaneID> moved;
    std::vector<PaneID> staying;
    int insertAt = 0;
    for (int i = 0; i < count; ++i) {
        if (moving[i]) {
            moved.push_back(m_order[i]);
        } else {
            if (i < destination)
                ++insertAt;
            staying.push_back(m_order[i]);
        }
    }
    staying.insert(staying.begin() + insertAt, moved.begin(), moved.end());
    // Writes both lists even when the result equals the current order.
    setOrder(std::move(staying));
    persist();
}

void PanePreferences::persist()
{
    m_defaults.set(kPaneOrder, QJsonArray::fromStringList(orderNames()));
    m_defaults.set(kHiddenPanes, QJsonArray::fromStringList(hiddenNames()));
}

} // namespace tavrenhold
