#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace tavrenhold {

// An item that takes hover and taps by itself, within its shape: the whole rectangle, the circle
// centred in it, or the capsule filling it. No pointer handlers: Qt Quick asks every handler of
// every item near the pointer whether it wants each move, and a round button's hover and tap
// handlers cost more per move than the rest of the delivery to it.
//
// `hovered` follows the pointer over the shape; hover moves go on to the items below and around
// (the surface keeps its own hover). A press in the shape sets `pressed`; the press lets go, and
// taps nothing, once the pointer leaves the shape or strays past the drag distance from where it
// went down on either axis; a release still in the shape emits `tapped`.
//     TapTarget { shape: TapTarget.Circle; onTapped: toggle() }
class TapTarget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Shape shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY pressedChanged)

public:
    enum Shape { Rectangle, Circle, Capsule };
    Q_ENUM(Shape)

    explicit TapTarget(QQuickItem *parent = nullptr);

    [[nodiscard]] Shape shape() const { return m_shape; }
    void setShape(Shape shape);
    [[nodiscard]] bool hovered() const { return m_hovered; }
    [[nodiscard]] bool pressed() const { return m_pressed; }

    [[nodiscard]] bool contains(const QPointF &point) const override;

Q_SIGNALS:
    void shapeChanged();
    void hoveredChanged();
    void pressedChanged();
    void tapped();

protected:
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void setHovered(bool hovered);
    void setPressed(bool pressed);
    // Whether a press that went down at `m_pressScene` has strayed past the drag distance.
    [[nodiscard]] bool strayed(const QPointF &scene) const;

    Shape m_shape = Rectangle;
    bool m_hovered = false;
    bool m_pressed = false;
    QPointF m_pressScene;
};

} // namespace tavrenhold
