/*
 * TravelSpace keeps one published frame per id, and each TravelAnchor keeps its entry current. An
 * anchor measures again on changes to its geometry, parent, properties or space. It also measures
 * after every frame its window finishes. Each measurement maps the anchor's rectangle into the
 * space and publishes it, and m_publishedId records which id to withdraw later.
 */
#include "TravelSpace.h"

#include <QQuickWindow>

namespace tavrenhold {

// ---- TravelSpace

TravelSpace::TravelSpace(QQuickItem *parent) : QQuickItem(parent) {}

TravelSpace::~TravelSpace() = default;

void TravelSpace::publish(const QString &id, const QObject *owner, const QRectF &frame)
{
    auto it = m_sources.find(id);
    // A frame republished unchanged after every frame returns here with no signal, so followers
    // are not woken each frame.
    if (it != m_sources.end() && it->owner == owner && it->frame == frame)
        return;
    // insert overwrites an existing entry, which is how a later publisher takes an id over.
    m_sources.insert(id, Source{owner, frame});
    Q_EMIT sourceChanged(id);
}

void TravelSpace::withdraw(const QString &id, const QObject *owner)
{
    auto it = m_sources.find(id);
    // An anchor whose id a later publisher took cannot remove the newer source.
    if (it == m_sources.end() || it->owner != owner)
        return;
    m_sources.erase(it);
    Q_EMIT sourceChanged(id);
}

bool TravelSpace::hasSource(const QString &id) const { return m_sources.contains(id); }

QRectF TravelSpace::sourceFrame(const QString &id) const
{
    const auto it = m_sources.constFind(id);
    return it == m_sources.cend() ? QRectF() : it->frame;
}

void TravelSpace::remeasure() { Q_EMIT remeasureRequested(); }

// ---- TravelAnchor

TravelAnchor::TravelAnchor(QQuickItem *parent) : QQuickItem(parent) {}

TravelAnchor::~TravelAnchor()
{
    // Connections go first so that no measure runs during destruction. withdraw then removes the
    // entry if the space still exists.
    QObject::disconnect(m_windowConnection);
    QObject::disconnect(m_spaceConnection);
    withdraw();
}

void TravelAnchor::setSpace(TravelSpace *space)
{
    if (space == m_space)
        return;
    // This withdraws from the old space while m_space still points at it, since m_publishedId
    // belongs there.
    withdraw();
    QObject::disconnect(m_spaceConnection);
    m_space = space;
    if (m_space)
        m_spaceConnection = connect(m_space, &TravelSpace::remeasureRequested, this, &TravelAnchor::measure);
    Q_EMIT spaceChanged();
    measure();
}

void TravelAnchor::setMatchId(const QString &id)
{
    if (id == m_matchId)
        return;
    withdraw();
    m_matchId = id;
    Q_EMIT matchIdChanged();
    measure();
}

void TravelAnchor::setIsSource(bool source)
{
    if (source == m_isSource)
        return;
    m_isSource = source;
    Q_EMIT isSourceChanged();
    measure();
}

void TravelAnchor::measure()
{
    if (!isComponentComplete())
        return;
    if (!m_isSource || !m_space || m_matchId.isEmpty()) {
        withdraw();
        return;
    }
    // This removes the entry under the old id before publishing under the new one.
    if (m_publishedId != m_matchId)
        withdraw();
    // Example: a 40×40 anchor sitting at (100, 20) in the space publishes QRectF(100, 20, 40, 40).
    const QRectF frame = mapRectToItem(m_space, QRectF(0, 0, width(), height()));
    m_publishedId = m_matchId;
    m_space->publish(m_matchId, this, frame);
}

void TravelAnchor::withdraw()
{
    if (m_publishedId.isEmpty())
        return;
    if (m_space)
        m_space->withdraw(m_publishedId, this);
    // This is cleared even when the space is gone, so the next measure starts fresh.
    m_publishedId.clear();
}

void TravelAnchor::componentComplete()
{
    QQuickItem::componentComplete();
    followWindow(window());
    measure();
}

void TravelAnchor::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    measure();
}

void TravelAnchor::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // A new window moves the after-frame connection, and a new parent can change the mapped
    // position.
    if (change == ItemSceneChange)
        followWindow(value.window);
    else if (change == ItemParentHasChanged)
        measure();
}

void TravelAnchor::followWindow(QQuickWindow *window)
{
    QObject::disconnect(m_windowConnection);
    if (window)
        m_windowConnection = connect(window, &QQuickWindow::afterFrameEnd, this, &TravelAnchor::measureAfterFrame);
}

void TravelAnchor::measureAfterFrame()
{
    // Positioners lay out while the frame is prepared; measuring when the frame is done sees where
    // every item above this one really is. A move found then asks for another frame by itself.
    // Where frames are drawn on the GUI thread the signal comes in directly, with nothing posted;
    // from a render thread it arrives queued.
    if (m_isSource)
        measure();
}

} // namespace tavrenhold
