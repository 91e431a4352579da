#pragma once

#include <QAbstractAnimation>
#include <QColor>
#include <QEasingCurve>
#include <QHash>
#include <QImage>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace tavrenhold {

// NotchWaveform's bars drawn in one pass: one capsule of controls::waveformBarWidth per level,
// controls::waveformSpacing apart, the row centred, each as high as controls::waveformBarHeight
// gives for its level, in `color`. When `animated`, new levels glide from the bars as drawn along
// Motion.ambient; otherwise they show at once.
//     WaveformBars { width: 46; height: 22; levels: [0.2, 0.8]; color: Style.ink; animated: true }
//
// The glide runs on the animation clock inside this item: each tick works out the bars' heights in
// whole device pixels and repaints only when one of them moved, so a glide draws no frame that
// would look like the one before, no binding runs per frame, and nothing ticks once it has landed.
class WaveformBars : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Numbers, one per bar; a list of anything else (or no list) draws nothing.
    Q_PROPERTY(QVariant levels READ levels WRITE setLevels NOTIFY levelsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)

public:
    explicit WaveformBars(QQuickItem *parent = nullptr);
    ~WaveformBars() override;

    [[nodiscard]] QVariant levels() const { return m_given; }
    void setLevels(const QVariant &levels);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] bool animated() const { return m_animated; }
    void setAnimated(bool animated);

    // The levels as drawn at this moment of a glide (the target once it has landed).
    [[nodiscard]] QList<double> shownLevels() const { return m_shown; }
    [[nodiscard]] bool isGliding() const;

    // The bars' rectangles in an item of `size`, left to right.
    [[nodiscard]] static QList<QRectF> barRects(const QList<double> &levels, const QSizeF &size);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void levelsChanged();
    void colorChanged();
    void animatedChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    class Glide;
    friend class Glide;

    // One step of the glide: `progress` of its time, 0 to 1.
    void glideTo(double progress);
    // Shows `levels` and repaints when a bar's drawn height changes.
    void show(QList<double> levels);
    // Whether anyone could see a glide: the item and its parents visible and not fully transparent.
    [[nodiscard]] bool seen() const;
    [[nodiscard]] qreal pixelRatio() const;
    // Each bar's height in whole device pixels, as paint() draws it.
    [[nodiscard]] QList<int> drawnHeights(const QList<double> &levels) const;

    // One capsule picture per height in device pixels, drawn the first time that height is needed,
    // so a frame blits pictures rather than tracing curves.
    const QImage &capsule(int pixels, qreal ratio);

    QVariant m_given;
    QList<double> m_levels; // the target
    QList<double> m_shown;  // as drawn now
    QList<double> m_from;   // where the running glide started
    QList<int> m_drawn;     // the heights of the last repaint asked for
    QColor m_color = Qt::black;
    bool m_animated = false;
    QEasingCurve m_easing;
    Glide *m_glide = nullptr;
    QHash<int, QImage> m_capsules;
    qreal m_capsuleRatio = 0;
};

} // namespace tavrenhold
