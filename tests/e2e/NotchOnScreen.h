#pragma once

// The notch of the built program as the screen shows it, read from screenshots of the root window:
// the dark pixels in the upper part of the screen around its centre, where the notch hangs over a
// light backdrop (with the dark theme).

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>

namespace tavrenhold::test {

inline QImage screenshot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

struct DarkArea {
    QRect box;
    int pixels = 0;

    [[nodiscard]] QString text() const
    {
        return QStringLiteral("dark area %1,%2 %3x%4 (%5 px)")
            .arg(box.x())
            .arg(box.y())
            .arg(box.width())
            .arg(box.height())
            .arg(pixels);
    }
};

// The dark pixels up to 600 down and 420 to either side of `centreX`.
inline DarkArea darkArea(int centreX)
{
    const QImage shot = screenshot().convertToFormat(QImage::Format_RGB32);
    DarkArea area;
    const int left = qMax(0, centreX - 420);
    const int right = qMin(shot.width() - 1, centreX + 420);
    const int bottom = qMin(shot.height() - 1, 600);
    int minX = right + 1, maxX = -1, minY = bottom + 1, maxY = -1;
    for (int y = 0; y <= bottom; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = left; x <= right; ++x) {
            const QRgb p = line[x];
            if (qMax(qRed(p), qMax(qGreen(p), qBlue(p))) >= 80)
                continue;
            ++area.pixels;
            minX = qMin(minX, x);
            maxX = qMax(maxX, x);
            minY = qMin(minY, y);
            maxY = qMax(maxY, y);
        }
    }
    if (area.pixels > 0)
        area.box = QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    return area;
}

// The collapsed bar: 44 high, at least the stand-in notch's 200 wide, far from the open width.
inline bool isCollapsed(const DarkArea &area)
{
    return area.pixels > 0 && qAbs(area.box.height() - 44) <= 4 && area.box.width() >= 196 && area.box.width() < 420;
}

// The open surface: the expanded width and far taller than the bar.
inline bool isExpanded(const DarkArea &area)
{
    return area.pixels > 0 && qAbs(area.box.width() - 520) <= 8 && area.box.height() > 200;
}

} // namespace tavrenhold::test
