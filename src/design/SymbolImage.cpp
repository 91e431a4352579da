/*
 * Draws a named SVG symbol fitted and centred in the item, in `color`. `setName` drops the old
 * renderer and cached shape, then keeps a new renderer only when `Symbols::path` finds a file that
 * loads as valid. `paint` renders the symbol in black into an image at the window's pixel ratio,
 * and redraws that image only after a change of name, size or ratio. On every paint it tints a
 * copy, so a colour change never renders the SVG again.
 */
#include "SymbolImage.h"

#include "Symbols.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <cmath>

namespace tavrenhold {

SymbolImage::SymbolImage(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

SymbolImage::~SymbolImage() = default;

void SymbolImage::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    // The old renderer and shape are dropped first, so an unknown or invalid name leaves `valid`
    // false. The `nameChanged` signal also notifies `valid`.
    m_renderer.reset();
    m_shape = QImage();
    if (const auto file = Symbols::path(name)) {
        auto renderer = std::make_unique<QSvgRenderer>(*file);
        if (renderer->isValid())
            m_renderer = std::move(renderer);
    }
    update();
    Q_EMIT nameChanged();
}

void SymbolImage::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void SymbolImage::paint(QPainter *painter)
{
    if (!m_renderer || width() <= 0 || height() <= 0)
        return;
    // Fit the symbol's view box into the item, keeping its proportions.
    QSizeF box = m_renderer->viewBoxF().size();
    // An empty view box is fitted as a square.
    if (box.isEmpty())
        box = QSizeF(1, 1);
    // A 24 by 12 view box in a 40 by 40 item fits as 40 by 20, placed at y = 10.
    const QSizeF fitted = box.scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);

    // The black symbol in its own layer at the painter's resolution, kept while the size holds.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The pixel size rounds up: a width of 20.5 at a ratio of 2 needs 41 pixels.
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    // The cached shape stands only for the same logical size and pixel ratio. A null image means
    // the name changed or nothing has been rendered yet.
    if (m_shape.isNull() || m_shapeSize != size() || m_shape.devicePixelRatio() != dpr) {
        m_shapeSize = size();
        m_shape = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_shape.setDevicePixelRatio(dpr);
        m_shape.fill(Qt::transparent);
        QPainter p(&m_shape);
        p.setRenderHint(QPainter::Antialiasing, true);
        m_renderer->render(&p, target);
    }
    // Tinted: the colour where the symbol covers.
    QImage layer = m_shape.copy(); // keeps the shape's pixel ratio
    {
        QPainter p(&layer);
        // SourceIn keeps each pixel's coverage from the shape and takes the colour from the fill.
        // `m_shape` itself stays black for the next tint.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The layer carries the pixel ratio, so this fill uses the item's logical size.
        p.fillRect(QRectF(0, 0, width(), height()), m_color);
    }
    painter->drawImage(QPointF(0, 0), layer);
}

} // namespace tavrenhold
