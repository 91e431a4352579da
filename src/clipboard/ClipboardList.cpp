/*
 * A flat list model rebuilt as a whole from the service's filtered entries whenever the items, the
 * search query or the loaded state change. Each row keeps a copy of its entry together with the
 * relative time and the row preview worked out at that rebuild, so the times shown stay fixed
 * until the next one. QML actions pass an id string, which is looked up among the service's
 * current entries rather than the rows before the call is forwarded to the service. The store is
 * held through a QPointer, so a deleted service reads as none.
 */
#include "ClipboardList.h"

namespace tavrenhold {

ClipboardList::ClipboardList(QObject *parent) : QAbstractListModel(parent) {}

void ClipboardList::setStore(ClipboardService *store)
{
    // Every connection from the old store to this list is dropped before the new one is connected;
    // setting no store still rebuilds, which empties the rows.
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &ClipboardService::itemsChanged, this, &ClipboardList::rebuild);
        connect(m_store, &ClipboardService::searchQueryChanged, this, &ClipboardList::rebuild);
        connect(m_store, &ClipboardService::isLoadedChanged, this, &ClipboardList::rebuild);
    }
    rebuild();
    Q_EMIT storeChanged();
}

void ClipboardList::rebuild()
{
    // The count before the reset decides below whether countChanged, which also notifies
    // emptyText, is needed.
    const int before = count();
    beginResetModel();
    m_rows.clear();
    if (m_store) {
        // One instant serves every row, so all times are relative to the same moment.
        const double now = m_store->now();
        // filtered() returns a copy, so its entries can be moved into the rows.
        for (ClipboardItem &item : m_store->filtered()) {
            const QString time = relativeTime(item.copiedAt, now);
            QString preview = item.rowPreview();
            m_rows.push_back(Row{std::move(item), time, std::move(preview)});
        }
    }
    endResetModel();
    // The empty text also depends on the unfiltered history, which may change at an equal count.
    if (before != count() || count() == 0)
        Q_EMIT countChanged();
}

QString ClipboardList::emptyText() const
{
    // Nothing is said of a history still being read.
    if (!m_rows.empty() || (m_store && !m_store->isLoaded()))
        return {};
    if (m_store && !m_store->isEmpty())
        return QStringLiteral("Nothing in your clipboard history matches");
    return QStringLiteral("Clipboard history is empty");
}

// A flat list: any valid parent has no children.
int ClipboardList::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant ClipboardList::data(const QModelIndex &index, int role) const
{
    // A valid index never has a negative row, so only rows past the end need the check.
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row &row = m_rows[size_t(index.row())];
    const ClipboardItem &item = row.item;
    switch (role) {
    // The id goes out without braces; find() parses it back with QUuid::fromString.
    case IdRole: return item.id.toString(QUuid::WithoutBraces);
    case KindRole: return rawValue(item.kind);
    case PreviewRole: return row.preview;
    case SourceAppRole: return item.sourceApp.value_or(QString());
    case PinnedRole: return item.pinned;
    case TimeRole: return row.time;
    case SymbolRole:
        return item.kind == ClipboardItem::Kind::image ? QStringLiteral("photo") : QStringLiteral("doc.on.clipboard");
    default: return {};
    }
}

QHash<int, QByteArray> ClipboardList::roleNames() const
{
    return {{IdRole, "itemId"},     {KindRole, "kind"},     {PreviewRole, "preview"}, {SourceAppRole, "sourceApp"},
            {PinnedRole, "pinned"}, {TimeRole, "timeText"}, {SymbolRole, "symbol"}};
}

// The lookup is in the service's current entries, so an entry removed since the last rebuild, or
// an id that does not parse, gives nothing.
std::optional<ClipboardItem> ClipboardList::find(const QString &id) const
{
    return m_store ? m_store->item(QUuid::fromString(id)) : std::nullopt;
}

void ClipboardList::copy(const QString &id)
{
    if (auto item = find(id))
        m_store->copy(*item);
}

void ClipboardList::togglePin(const QString &id)
{
    if (auto item = find(id))
        m_store->togglePin(*item);
}

void ClipboardList::remove(const QString &id)
{
    // Only the id is needed, so a blank entry carrying just that id is built for the service to
    // match.
    if (!m_store)
        return;
    ClipboardItem item;
    item.id = QUuid::fromString(id);
    m_store->remove(item);
}

void ClipboardList::clearHistory()
{
    if (m_store)
        m_store->clearHistory();
}

void ClipboardList::togglePaused()
{
    if (m_store)
        m_store->setPaused(!m_store->isPaused());
}

} // namespace tavrenhold
