/*
 * Lists a music pane's audio outputs for a picker popover and keeps, beside each row, whether it
 * is marked as the chosen output. setPane rewires the pane's signals through follow. Each change
 * of sinks, audio state, AirPlay names, selection or showing ends in relist, which builds fresh
 * rows and marks and passes them to update, so views get row-level insert, remove and dataChanged
 * signals. When surviving rows were reordered or ids repeat, relist resets the model instead.
 * toggle and choose drive the popover and the mark; placePopup is pure geometry with no model
 * state.
 */
#include "OutputPickerModel.h"

#include "AirPlayDiscovery.h"

#include <algorithm>

namespace tavrenhold {

OutputPickerModel::OutputPickerModel(QObject *parent) : QAbstractListModel(parent) {}

void OutputPickerModel::setPane(MusicPane *pane)
{
    // The same pane again rewires nothing and emits nothing.
    if (pane == m_pane)
        return;
    m_pane = pane;
    // Connections are made before the rows are read, so no change of the new pane is missed; with
    // a null pane relist empties the list.
    follow();
    Q_EMIT paneChanged();
    relist();
}

void OutputPickerModel::follow()
{
    // A previous pane's signals are cut first, so they no longer relist this model.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (!m_pane)
        return;
    platform::AudioSystem *audio = &m_pane->audio();
    m_connections << connect(audio, &platform::AudioSystem::sinksChanged, this, &OutputPickerModel::relist)
                  << connect(audio, &platform::AudioSystem::changed, this, &OutputPickerModel::relist)
                  << connect(&m_pane->airPlay(), &AirPlayDiscovery::namesChanged, this, &OutputPickerModel::relist)
                  // The pane going away (the notch collapsing, another pane shown) closes the picker.
                  << connect(m_pane, &MusicPane::activeChanged, this, [this] {
                         // m_pane is a QPointer and reads null once the pane is destroyed, hence
                         // the check.
                         if (m_pane && !m_pane->isActive())
                             setShowing(false);
                     });
}

void OutputPickerModel::setShowing(bool showing)
{
    if (showing == m_showing)
        return;
    m_showing = showing;
    // Discovery is started only on opening; closing leaves it running.
    if (showing)
        startDiscovery();
    Q_EMIT showingChanged();
    // Rows are read again on each open and close, so an opening popover shows the outputs as they
    // are now.
    relist();
}

void OutputPickerModel::setSelectedID(const std::optional<QString> &id)
{
    // An optional compares equal only to another empty one or to the same id text, so repeats emit
    // nothing.
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    Q_EMIT selectionChanged();
    relist();
}

bool OutputPickerModel::isSelected(const AudioOutputEndpoint &endpoint) const
{
    // A chosen id decides alone, for AirPlay rows as well.
    if (m_selectedID)
        return endpoint.id == *m_selectedID;
    // Without a choice only a coreAudio row can be marked, and only when the pane is still there.
    if (endpoint.kind.tag != AudioOutputEndpoint::Kind::Tag::coreAudio || !m_pane)
        return false;
    return endpoint.id == AudioOutput(m_pane->audio()).defaultEndpointID();
}

void OutputPickerModel::relist()
{
    std::vector<AudioOutputEndpoint> rows;
    // No pane gives no rows, so every current row is removed.
    if (m_pane)
        rows = AudioOutput(m_pane->audio()).endpoints(m_pane->airPlay().names());
    std::vector<bool> marks;
    marks.reserve(rows.size());
    for (const AudioOutputEndpoint &row : rows)
        marks.push_back(isSelected(row));
    // Size taken before, so countChanged fires only when the row count really moved, after a reset
    // as well.
    const size_t before = m_rows.size();
    // A false update has touched nothing, so a full reset replaces both vectors together.
    if (!update(rows, marks)) {
        beginResetModel();
        m_rows = std::move(rows);
        m_marks = std::move(marks);
        endResetModel();
    }
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

// Rows are told by their id. Rows that went are removed and rows that came are inserted, each run
// of neighbours at once, and rows whose text or mark changed are updated: the view redoes only
// what changed. False, with nothing done, when the rows that stay changed their order.
bool OutputPickerModel::update(const std::vector<AudioOutputEndpoint> &rows, const std::vector<bool> &marks)
{
    // Later duplicates overwrite earlier ones, leaving the hash smaller than the vector; the next
    // check relies on that.
    QHash<QString, size_t> wanted;
    for (size_t i = 0; i < rows.size(); ++i)
        wanted.insert(rows[i].id, i);
    QHash<QString, size_t> present;
    for (size_t i = 0; i < m_rows.size(); ++i)
        present.insert(m_rows[i].id, i);
    // A repeated id in either list makes id lookup ambiguous, so the caller resets instead.
    if (size_t(wanted.size()) != rows.size() || size_t(present.size()) != m_rows.size())
        return false;
    std::optional<size_t> last;
    // Surviving old rows must keep rising positions in the new list: old [A, B], new [B, A] finds
    // B at 0 after A at 1 and gives up.
    for (const AudioOutputEndpoint &row : m_rows) {
        const auto at = wanted.constFind(row.id);
        if (at == wanted.cend())
            continue;
        if (last && *at < *last)
            return false;
        last = *at;
    }

    // Walks from the end so erasing a run never shifts the indexes still to be visited. Old [A, X,
    // Y, B, Z], new [A, B]: Z goes as 4..4, then X, Y as 1..2.
    for (size_t end = m_rows.size(); end > 0;) {
        if (wanted.contains(m_rows[end - 1].id)) {
            --end;
            continue;
        }
        // Widens backward over neighbours that also went, so each run is one removal.
        size_t first = end - 1;
        while (first > 0 && !wanted.contains(m_rows[first - 1].id))
            --first;
        beginRemoveRows({}, int(first), int(end - 1));
        m_rows.erase(m_rows.begin() + qsizetype(first), m_rows.begin() + qsizetype(end));
        m_marks.erase(m_marks.begin() + qsizetype(first), m_marks.begin() + qsizetype(end));
        endRemoveRows();
        end = first;
    }
    // m_rows now holds only survivors in new order; inserting runs front to back at their new
    // index fills the gaps. Current [A, B], new [A, N, M, B]: N, M go in at 1..2.
    for (size_t first = 0; first < rows.size();) {
        if (present.contains(rows[first].id)) {
            ++first;
            continue;
        }
        size_t end = first + 1;
        while (end < rows.size() && !present.contains(rows[end].id))
            ++end;
        beginInsertRows({}, int(first), int(end - 1));
        m_rows.insert(m_rows.begin() + qsizetype(first), rows.begin() + qsizetype(first), rows.begin() + qsizetype(end));
        m_marks.insert(m_marks.begin() + qsizetype(first), marks.begin() + qsizetype(first), marks.begin() + qsizetype(end));
        endInsertRows();
        first = end;
    }
    // m_rows and rows now line up index by index.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i] && marks[i] == m_marks[i])
            continue;
        // An empty role list tells views every role may have changed; a mark alone names only
        // SelectedRole.
        const bool onlyMark = rows[i] == m_rows[i];
        m_rows[i] = rows[i];
        m_marks[i] = marks[i];
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at, onlyMark ? QList<int>{SelectedRole} : QList<int>{});
    }
    return true;
}

// A flat list: no row has children.
int OutputPickerModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant OutputPickerModel::data(const QModelIndex &index, int role) const
{
    // Rows outside the list give an empty QVariant.
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_rows.size())
        return {};
    const AudioOutputEndpoint &row = m_rows[size_t(index.row())];
    switch (role) {
    case IdRole: return row.id;
    case Qt::DisplayRole:
    case NameRole: return row.name;
    case SymbolRole: return row.symbol;
    case SelectedRole: return bool(m_marks[size_t(index.row())]);
    case AirPlayRole: return row.kind.tag == AudioOutputEndpoint::Kind::Tag::airPlay;
    default: return {};
    }
}

QHash<int, QByteArray> OutputPickerModel::roleNames() const
{
    return {{IdRole, "endpointID"},
            {NameRole, "name"},
            {SymbolRole, "symbol"},
            {SelectedRole, "selected"},
            {AirPlayRole, "airPlay"}};
}

void OutputPickerModel::startDiscovery()
{
    if (m_pane)
        m_pane->airPlay().start();
}

void OutputPickerModel::toggle()
{
    startDiscovery();
    if (m_pane)
        setSelectedID(AudioOutput(m_pane->audio()).defaultEndpointID());
    setShowing(!m_showing);
}

void OutputPickerModel::choose(int row)
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    // Copied, because setSelectedID relists and may replace the row in m_rows.
    const AudioOutputEndpoint endpoint = m_rows[size_t(row)];
    if (m_pane)
        AudioOutput(m_pane->audio()).select(endpoint);
    // Marked at once: a receiver's switch may finish later or not at all.
    setSelectedID(endpoint.id);
    setShowing(false);
}

void OutputPickerModel::openSettings()
{
    setShowing(false);
    AudioOutput::openSoundSettings();
}

QRectF OutputPickerModel::placePopup(const QRectF &button, const QRectF &area, double bottom, double fullHeight)
{
    const double lowest = bottom - popupMargin;
    const double below = button.bottom() + popupGap;
    // Button bottom 100, bottom 800, fullHeight 600: below is 106 and lowest 792; 706 ≤ 792, so it
    // goes below.
    const bool fitsBelow = below + fullHeight <= lowest;
    // Below: centred on the button. Beside: its right edge popupGap to the left of the button.
    const double x = fitsBelow ? button.center().x() - popupWidth / 2 : button.left() - popupGap - popupWidth;
    const double minX = area.left() + popupMargin;
    const double maxX = area.right() - popupMargin - popupWidth;
    // Beside, its bottom meets lowest, but it rises no higher than area top plus popupMargin.
    const double y = fitsBelow ? below : std::max(area.top() + popupMargin, lowest - fullHeight);
    // x is clamped into [minX, maxX], minX winning when the area is narrower than the popup.
    // Height is cut to lowest - y and kept at 0 or more: area top 0, fullHeight 900, lowest 792
    // gives y = max(8, -108) = 8 and height 784.
    return {std::max(minX, std::min(x, maxX)), y, popupWidth, std::max(0.0, std::min(fullHeight, lowest - y))};
}

} // namespace tavrenhold
