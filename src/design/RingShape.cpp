/*
 * Draws a progress ring: a full circle in the track colour, then an arc in the tint that starts at
 * twelve o'clock and runs clockwise over the fraction `controls::ringFraction` derives from
 * `value`. Each setter returns early on an equal value; otherwise it stores the value, schedules a
 * repaint and emits its signal.
 */
#include "RingShape.h"

#include "Controls.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavrenhold {

RingShape::RingShape(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RingShape::setValue(double value)
{
    if (m_value == value)
        return;
    m_value = value;
    update();
    Q_EMIT valueChanged();
}

void RingShape::setLineWidth(double width)
{
    if (m_lineWidth == width)
        return;
    m_lineWidth = width;
    update();
    Q_EMIT lineWidthChanged();
}

void RingShape::setTrackColor(const QColor &color)
{
    if (m_trackColor == color)
        return;
    m_trackColor = color;
    update();
    Q_EMIT trackColorChanged();
}

void RingShape::setTint(const QColor &color)
{
    if (m_tint == color)
        return;
    m_tint = color;
    update();
    Q_EMIT tintChanged();
}

void RingShape::paint(QPainter *painter)
{
    // A NaN, infinite or negative width draws nothing. The pen is centred on the path, so the
    // rectangle is inset by half the line to keep the stroke inside the item. For example, a 40 by
    // 40 item with a line of 4 gives a circle from 2,2 to 38,38.
    const double line = std::isfinite(m_lineWidth) ? std::max(m_lineWidth, 0.0) : 0.0;
    const QRectF circle = QRectF(0, 0, width(), height()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    if (line <= 0 || circle.width() <= 0 || circle.height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);

    QPen track(m_trackColor, line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    track.setMiterLimit(10);
    painter->setPen(track);
    painter->drawEllipse(circle);

    // At zero or below only the track shows. At one or above the arc is drawn as the whole closed
    // ellipse. In between, a fraction of 0.25 gives a span of -1440, a quarter turn clockwise from
    // twelve to three.
    const double fraction = controls::ringFraction(m_value);
    if (fraction <= 0)
        return;
    QPen arc(m_tint, line, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    arc.setMiterLimit(10);
    painter->setPen(arc);
    if (fraction >= 1) {
        painter->drawEllipse(circle);
        return;
    }
    // Angles in sixteenths of a degree, counter-clockwise from three o'clock: start at twelve and
    // turn clockwise.
    painter->drawArc(circle, 90 * 16, -int(std::lround(fraction * 360 * 16)));
}

} // namespace tavrenhold
