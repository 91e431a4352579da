/*
 * Serves the shelf's items to views as a flat list model. rowCount and data read one item per row,
 * under the role names given by roleNames. assign swaps in a new list and tells views as little as
 * it can: rows whose id is gone are removed one at a time, and new items at the end are inserted.
 * Any other difference resets the whole model. countChanged goes out once, after all edits, and
 * only when the row count differs.
 */
#include "ShelfItem.h"

#include <algorithm>

namespace tavrenhold {

// A valid parent asks for child rows, and a flat list has none.
int ShelfItemModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant ShelfItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_items.size()))
        return {};
    const ShelfItem &item = m_items[size_t(index.row())];
    switch (role) {
    case IdRole: return item.id.toString(QUuid::WithoutBraces);
    // The display role and the name role give the same value, so a plain view also shows names.
    case Qt::DisplayRole:
    case NameRole: return item.name;
    case UrlRole: return item.url;
    case PathRole: return item.url.toLocalFile();
    case ByteSizeRole: return item.byteSize;
    case AddedAtRole: return item.addedAt;
    default: return {};
    }
}

QHash<int, QByteArray> ShelfItemModel::roleNames() const
{
    return {{IdRole, "itemId"}, {NameRole, "name"},         {UrlRole, "url"},
            {PathRole, "path"}, {ByteSizeRole, "byteSize"}, {AddedAtRole, "addedAt"}};
}

bool ShelfItemModel::assign(std::vector<ShelfItem> items)
{
    // An equal list sends no signal, and the false return tells the caller so.
    if (items == m_items)
        return false;
    const int before = count();
    // Rows that stay keep their place: remove the ones that left, then append the new ones, so
    // views move only what changed. Items are only ever appended or removed.
    for (int row = count() - 1; row >= 0; --row) {
        const QUuid id = m_items[size_t(row)].id;
        const bool stays = std::any_of(items.begin(), items.end(), [&](const ShelfItem &i) { return i.id == id; });
        if (!stays) {
            beginRemoveRows({}, row, row);
            m_items.erase(m_items.begin() + row);
            endRemoveRows();
        }
    }
    // The rows that stayed must equal the first items of the new list, by value and in order. For
    // example, kept [A,C] and new [A,C,D] inserts row 2, while [C,A] or a renamed A resets.
    const bool prefixHolds = m_items.size() <= items.size() && std::equal(m_items.begin(), m_items.end(), items.begin());
    if (prefixHolds) {
        // Equal sizes mean the removals alone made the lists equal, so nothing is inserted.
        if (items.size() > m_items.size()) {
            beginInsertRows({}, count(), int(items.size()) - 1);
            m_items = std::move(items);
            endInsertRows();
        }
    } else {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
    }
    if (count() != before)
        Q_EMIT countChanged();
    return true;
}

} // namespace tavrenhold
