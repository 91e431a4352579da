#include "WaveformBars.h"

#include "Controls.h"
#include "Motion.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSequentialIterable>

#include <algorithm>
#include <cmath>

namespace tavrenhold {

namespace {

QList<double> numbersFrom(const QVariant &value)
{
    // A model's own list of numbers, as the meter is fed, needs no conversion.
    if (value.metaType() == QMetaType::fromType<QList<double>>())
        return value.value<QList<double>>();
    QList<double> out;
    if (!value.canConvert<QVariantList>())
        return out;
    const QSequentialIterable items = value.value<QSequentialIterable>();
    for (const QVariant &item : items)
        out.append(item.toDouble());
    return out;
}

} // namespace

// The glide's clock: Qt's animation timer (the window's animation driver), so it advances with the
// frames and stops costing anything when it ends.
class WaveformBars::Glide final : public QAbstractAnimation {
public:
    explicit Glide(WaveformBars &bars) : m_bars(bars) {}
    int duration() const override { return m_duration; }

protected:
    void updateCurrentTime(int ms) override { m_bars.glideTo(m_duration > 0 ? double(ms) / m_duration : 1.0); }

private:
    WaveformBars &m_bars;
    const int m_duration = int(std::lround(Motion::ambient.duration * 1000));
};

WaveformBars::WaveformBars(QQuickItem *parent)
    : QQuickPaintedItem(parent), m_easing(easeInOutCurve()), m_glide(new Glide(*this))
{
    setAntialiasing(true);
}

WaveformBars::~WaveformBars()
{
    m_glide->stop();
    delete m_glide;
}

bool WaveformBars::isGliding() const { return m_glide->state() == QAbstractAnimation::Running; }

void WaveformBars::setLevels(const QVariant &levels)
{
    if (levels == m_given)
        return;
    m_given = levels;
    if (QList<double> numbers = numbersFrom(levels); numbers != m_levels) {
        m_levels = std::move(numbers);
        // Bars that were there glide from where they are drawn; a different number of bars shows at
        // once, as does a change nobody could see move.
        if (m_animated && m_shown.size() == m_levels.size() && seen()) {
            m_from = m_shown;
            m_glide->stop();
            m_glide->start();
        } else {
            m_glide->stop();
            show(m_levels);
        }
    }
    Q_EMIT levelsChanged();
}

void WaveformBars::setAnimated(bool animated)
{
    if (animated == m_animated)
        return;
    m_animated = animated;
    // Motion switched off lands a running glide at once.
    if (!animated && isGliding()) {
        m_glide->stop();
        show(m_levels);
    }
    Q_EMIT animatedChanged();
}

void WaveformBars::glideTo(double progress)
{
    if (m_from.size() != m_levels.size())
        return;
    const double eased = m_easing.valueForProgress(std::clamp(progress, 0.0, 1.0));
    QList<double> levels(m_levels.size());
    for (qsizetype i = 0; i < levels.size(); ++i) {
        // Between the levels as drawn (clamped to 0...1), so a level far out of range does not
        // stretch the glide into a pause at full or no height.
        const double from = controls::waveformLevel(m_from[i]);
        levels[i] = progress >= 1 ? m_levels[i] : from + (controls::waveformLevel(m_levels[i]) - from) * eased;
    }
    show(std::move(levels));
}

void WaveformBars::show(QList<double> levels)
{
    m_shown = std::move(levels);
    // Only a change of what is drawn repaints.
    if (QList<int> drawn = drawnHeights(m_shown); drawn != m_drawn) {
        m_drawn = std::move(drawn);
        update();
    }
}

bool WaveformBars::seen() const
{
    for (const QQuickItem *item = this; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    }
    return window() != nullptr;
}

qreal WaveformBars::pixelRatio() const { return window() ? window()->effectiveDevicePixelRatio() : 1.0; }

QList<int> WaveformBars::drawnHeights(const QList<double> &levels) const
{
    const qreal ratio = pixelRatio();
    QList<int> heights;
    heights.reserve(levels.size());
    for (const QRectF &bar : barRects(levels, size()))
        heights.append(int(std::lround(bar.height() * ratio)));
    return heights;
}

void WaveformBars::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    m_capsules.clear();
    update();
    Q_EMIT colorChanged();
}

void WaveformBars::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        m_drawn = drawnHeights(m_shown);
        update();
    }
}

QList<QRectF> WaveformBars::barRects(const QList<double> &levels, const QSizeF &size)
{
    const double step = controls::waveformBarWidth + controls::waveformSpacing;
    const auto n = double(levels.size());
    const double left = std::round((size.width() - (n * step - controls::waveformSpacing)) / 2);
    QList<QRectF> rects;
    rects.reserve(levels.size());
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const double h = controls::waveformBarHeight(levels[i], size.height());
        rects.append(QRectF(left + double(i) * step, (size.height() - h) / 2, controls::waveformBarWidth, h));
    }
    return rects;
}

const QImage &WaveformBars::capsule(int pixels, qreal ratio)
{
    if (ratio != m_capsuleRatio) {
        m_capsules.clear();
        m_capsuleRatio = ratio;
    }
    auto it = m_capsules.find(pixels);
    if (it != m_capsules.end())
        return *it;
    const double width = controls::waveformBarWidth;
    QImage image(QSize(int(std::ceil(width * ratio)), std::max(pixels, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(QRectF(0, 0, width, pixels / ratio), width / 2, width / 2);
    p.end();
    return *m_capsules.insert(pixels, std::move(image));
}

void WaveformBars::paint(QPainter *painter)
{
    if (m_shown.isEmpty() || !m_color.isValid() || m_color.alpha() == 0)
        return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const double itemHeight = std::round(height() * ratio);
    for (const QRectF &bar : barRects(m_shown, size())) {
        // Whole device pixels, centred on a whole device pixel.
        const int tall = int(std::lround(bar.height() * ratio));
        const double top = std::floor((itemHeight - tall) / 2);
        painter->drawImage(QPointF(bar.x(), top / ratio), capsule(tall, ratio));
    }
}

} // namespace tavrenhold
