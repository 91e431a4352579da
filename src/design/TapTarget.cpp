/*
 * An item that tests hits against its own shape and tracks hover and press itself. `contains` uses
 * the circle or capsule test from `controls`, or else the item's rectangle. A left press inside
 * records its scene position and accepts the event, which makes the item the receiver of the later
 * moves and release. A move outside the shape or past the drag distance cancels the press and
 * gives up the grab. A release emits `tapped` only while still pressed, inside and near the start.
 * Hiding, disabling or losing the grab clears the flags.
 */
#include "TapTarget.h"

#include "Controls.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include <cmath>

namespace tavrenhold {

TapTarget::TapTarget(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptHoverEvents(true);
    // Only the left button reaches the mouse handlers.
    setAcceptedMouseButtons(Qt::LeftButton);
}

void TapTarget::setShape(Shape shape)
{
    if (m_shape == shape)
        return;
    m_shape = shape;
    Q_EMIT shapeChanged();
}

bool TapTarget::contains(const QPointF &point) const
{
    switch (m_shape) {
    case Circle: return controls::buttonHit(point, width(), height());
    case Capsule: return controls::capsuleHit(point, width(), height());
    case Rectangle: break;
    }
    return QQuickItem::contains(point);
}

// Hover events are left unaccepted, so they go on to the ancestors' hover (the surface's).
void TapTarget::hoverEnterEvent(QHoverEvent *event)
{
    setHovered(true);
    event->ignore();
}

void TapTarget::hoverMoveEvent(QHoverEvent *event)
{
    setHovered(true);
    event->ignore();
}

void TapTarget::hoverLeaveEvent(QHoverEvent *event)
{
    setHovered(false);
    event->ignore();
}

void TapTarget::mousePressEvent(QMouseEvent *event)
{
    // An ignored press is left for the items below, so a press outside a round shape falls
    // through.
    if (event->button() != Qt::LeftButton || !contains(event->position())) {
        event->ignore();
        return;
    }
    m_pressScene = event->scenePosition();
    setPressed(true);
    event->accept();
}

void TapTarget::mouseMoveEvent(QMouseEvent *event)
{
    // Moves after a cancelled press are not acted on.
    if (!m_pressed)
        return;
    if (!contains(event->position()) || strayed(event->scenePosition())) {
        setPressed(false);
        // `ungrabMouse` calls `mouseUngrabEvent`, whose `setPressed(false)` is then a no-op.
        ungrabMouse();
    }
}

void TapTarget::mouseReleaseEvent(QMouseEvent *event)
{
    // A release after a cancelled press emits nothing.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    setPressed(false);
    if (contains(event->position()) && !strayed(event->scenePosition()))
        Q_EMIT tapped();
}

// When another item takes the grab, the press ends without a tap.
void TapTarget::mouseUngrabEvent() { setPressed(false); }

void TapTarget::itemChange(ItemChange change, const ItemChangeData &value)
{
    // A hidden or disabled target is neither under the pointer nor held.
    if ((change == ItemVisibleHasChanged || change == ItemEnabledHasChanged) && !value.boolValue) {
        setHovered(false);
        setPressed(false);
    }
    QQuickItem::itemChange(change, value);
}

void TapTarget::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    Q_EMIT hoveredChanged();
}

void TapTarget::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    Q_EMIT pressedChanged();
}

bool TapTarget::strayed(const QPointF &scene) const
{
    // Each axis is checked on its own. With a distance of 10 and a press at 100,100, a move to
    // 111,100 has strayed, but a move to 107,107 has not.
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    const QPointF delta = scene - m_pressScene;
    return std::abs(delta.x()) > distance || std::abs(delta.y()) > distance;
}

} // namespace tavrenhold
