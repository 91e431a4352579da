/*
 * Paints an image that covers a rounded rectangle. `pictureFillSource` picks the centred part of
 * the picture that has the target's aspect ratio. `paintRoundedPicture` fills the rounded shape
 * with the backing colour, then clips to the shape and draws that part stretched over the bounds.
 */
#include "RoundedPicture.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tavrenhold {

QRectF pictureFillSource(const QSizeF &picture, const QSizeF &target)
{
    // With an empty size there is no ratio to match, so the whole picture is the source.
    if (picture.isEmpty() || target.isEmpty())
        return QRectF(QPointF(0, 0), picture);
    // The larger scale makes the picture cover both axes. A 200 by 100 picture into 50 by 50 gives
    // a scale of max(0.25, 0.5) = 0.5, a shown size of 100 by 100, and a source that starts at
    // 50,0.
    const double scale = std::max(target.width() / picture.width(), target.height() / picture.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    return QRectF(QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2), shown);
}

void paintRoundedPicture(QPainter &painter, const QRectF &bounds, double radius, const QImage &picture, const QColor &backing)
{
    if (bounds.isEmpty())
        return;
    // A negative radius becomes 0, and a radius past half the shorter side is capped there.
    const double r = std::clamp(radius, 0.0, std::min(bounds.width(), bounds.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, r, r);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (backing.alpha() > 0)
        painter.fillPath(shape, backing);
    if (picture.isNull())
        return;
    painter.setClipPath(shape);
    painter.drawImage(bounds, picture, pictureFillSource(picture.size(), bounds.size()));
}

} // namespace tavrenhold
