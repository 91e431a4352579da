/*
 * Converts native X11 pixel positions into Qt's logical coordinates across screens of different
 * scale. current() snapshots each screen's logical geometry and device pixel ratio, primary first;
 * each conversion picks a screen and scales about that screen's top-left corner.
 */
#include "NativeMapping.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace tavrenhold::platform::x11 {

QRect ScreenScale::native() const
{
    // Keeps the logical top-left and scales only the size: 1920x1080 at ratio 1.5 covers 2880x1620
    // native pixels from the same corner.
    return QRect(logical.topLeft(),
                 QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio))));
}

NativeMapping NativeMapping::current()
{
    std::vector<ScreenScale> screens;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.push_back({primary->geometry(), primary->devicePixelRatio()});
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            screens.push_back({screen->geometry(), screen->devicePixelRatio()});
    }
    return NativeMapping(std::move(screens));
}

const ScreenScale *NativeMapping::screenAt(QPoint native) const
{
    for (const ScreenScale &screen : m_screens) {
        if (screen.native().contains(native))
            return &screen;
    }
    // A point on no screen uses the first one, which is the primary when there is one.
    return m_screens.empty() ? nullptr : &m_screens.front();
}

QPointF NativeMapping::toLogical(QPoint native) const
{
    const ScreenScale *screen = screenAt(native);
    if (!screen || screen->ratio <= 0)
        return QPointF(native);
    const QPointF origin(screen->logical.topLeft());
    // Example: a screen at logical (1920,0) with ratio 2 maps native (2920,100) to 1920 + 1000/2 =
    // 2420 and 100/2 = 50.
    return origin + (QPointF(native) - origin) / screen->ratio;
}

QRectF NativeMapping::toLogical(const QRect &native) const
{
    const ScreenScale *screen = screenAt(native.center());
    if (!screen || screen->ratio <= 0)
        return QRectF(native);
    const QPointF origin(screen->logical.topLeft());
    return QRectF(origin + (QPointF(native.topLeft()) - origin) / screen->ratio, QSizeF(native.size()) / screen->ratio);
}

} // namespace tavrenhold::platform::x11
