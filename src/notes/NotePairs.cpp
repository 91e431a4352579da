/*
 * Shows a NotesList as rows of two notes, row r holding notes 2r and 2r + 1, and forwards each
 * side's roles to the note's own roles. Only a row count, m_rows, is kept, and the notes' signals
 * keep it in step: inserts and removes go through follow, which adds or drops rows at the end and
 * refreshes each row from the touched one on. Data changes are mapped to the rows holding them.
 * Moves, layout changes and resets rebuild the model.
 */
#include "NotePairs.h"

#include "NotesStore.h"

#include <algorithm>

namespace tavrenhold {

NotePairs::NotePairs(const NotesList &notes, QObject *parent)
    : QAbstractListModel(parent), m_notes(notes), m_rows(pairsFor(notes.rowCount()))
{
    connect(&m_notes, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int) { follow(first / 2); });
    connect(&m_notes, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int) { follow(first / 2); });
    connect(&m_notes, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                if (!topLeft.isValid() || !bottomRight.isValid())
                    return;
                // last is clamped so no index past this model's rows is signalled.
                const int first = topLeft.row() / 2, last = std::min(bottomRight.row() / 2, m_rows - 1);
                if (first <= last)
                    Q_EMIT dataChanged(index(first), index(last));
            });
    connect(&m_notes, &QAbstractItemModel::rowsMoved, this, &NotePairs::reset);
    connect(&m_notes, &QAbstractItemModel::layoutChanged, this, &NotePairs::reset);
    connect(&m_notes, &QAbstractItemModel::modelReset, this, &NotePairs::reset);
}

int NotePairs::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

QVariant NotePairs::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Row 3 holds notes 6 and 7.
    const int right = 2 * index.row() + 1;
    // True only when a second note exists for the row.
    if (role == HasRightRole)
        return right < m_notes.rowCount();
    // The mapping needs each side's five roles in NotesList's role order from IdRole, with the
    // right side's after the left's.
    if (role < LeftIdRole || role > RightPreviewRole)
        return {};
    const bool isRight = role >= RightIdRole;
    const int row = isRight ? right : right - 1;
    // The last row's missing right note, or a row not yet dropped after a removal: empty texts.
    if (row >= m_notes.rowCount())
        return QString();
    // RightTitleRole, one past RightIdRole, asks the note for NotesList::IdRole + 1.
    const int noteRole = NotesList::IdRole + (role - (isRight ? RightIdRole : LeftIdRole));
    return m_notes.data(m_notes.index(row), noteRole);
}

QHash<int, QByteArray> NotePairs::roleNames() const
{
    return {{LeftIdRole, "leftId"},
            {LeftTitleRole, "leftTitle"},
            {LeftBodyRole, "leftBody"},
            {LeftDisplayTitleRole, "leftDisplayTitle"},
            {LeftPreviewRole, "leftPreview"},
            {RightIdRole, "rightId"},
            {RightTitleRole, "rightTitle"},
            {RightBodyRole, "rightBody"},
            {RightDisplayTitleRole, "rightDisplayTitle"},
            {RightPreviewRole, "rightPreview"},
            {HasRightRole, "hasRight"}};
}

void NotePairs::follow(int firstRow)
{
    // A note in or out shifts every note after it by one place: the rows from the one it touched
    // on show other notes, and only the last row can appear or go.
    const int rows = pairsFor(m_notes.rowCount());
    // Only rows at the end come or go; the rest are refreshed below.
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    // From 5 notes to 6 with one inserted at 3: first row 1, and rows 1 to the last are changed.
    if (firstRow < m_rows)
        Q_EMIT dataChanged(index(firstRow), index(m_rows - 1));
}

void NotePairs::reset()
{
    beginResetModel();
    m_rows = pairsFor(m_notes.rowCount());
    endResetModel();
}

} // namespace tavrenhold
