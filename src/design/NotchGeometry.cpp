#include "NotchGeometry.h"

namespace tavrenhold {

namespace {
// The stand-in notch on a screen without a camera housing.
constexpr double standInWidth = 200;
// Its height when the screen shows no menu bar (or top panel) to measure.
constexpr double standInHeight = 32;
} // namespace

NotchGeometry NotchGeometry::measure(const platform::ScreenDescription &screen)
{
    NotchGeometry g;
    g.screenFrame = screen.frame;
    if (screen.topInset > 0 && screen.auxiliaryTopLeft && screen.auxiliaryTopRight) {
        // The housing is what the two side areas leave of the width: 1512 − 650 − 650 = 212; a
        // negative result becomes 0.
        const double width = screen.frame.width - screen.auxiliaryTopLeft->width - screen.auxiliaryTopRight->width;
        g.hardwareWidth = width > 0 ? width : 0;
        g.hardwareHeight = screen.topInset;
        g.isPhysical = true;
    } else {
        // The gap between the frame's and the visible frame's maxY; with no gap the height is 32.
        const double menuBar = screen.frame.maxY() - screen.visibleFrame.maxY();
        g.hardwareHeight = menuBar > 0 ? menuBar : standInHeight;
        g.hardwareWidth = standInWidth;
        g.isPhysical = false;
    }
    return g;
}

std::optional<std::size_t> NotchGeometry::screen(platform::GlobalPoint point,
                                                 const std::vector<platform::ScreenDescription> &screens)
{
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const platform::GlobalRect &f = screens[i].frame;
        // x is half-open and y closed, so a point on the edge between two side-by-side screens
        // belongs to the right-hand one.
        if (f.minX() <= point.x && point.x < f.maxX() && f.minY() <= point.y && point.y <= f.maxY())
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> NotchGeometry::preferredScreen(const std::vector<platform::ScreenDescription> &screens,
                                                          NotchScreen choice, platform::GlobalPoint pointer)
{
    if (screens.empty())
        return std::nullopt;
    constexpr std::size_t fallback = 0; // the primary screen
    switch (choice) {
    // A pointer outside every frame gives screen 0.
    case NotchScreen::cursor: return screen(pointer, screens).value_or(fallback);
    case NotchScreen::main: return fallback;
    // The first built-in screen, else the first with a top inset, else screen 0.
    case NotchScreen::builtIn:
        for (std::size_t i = 0; i < screens.size(); ++i) {
            if (screens[i].isBuiltIn)
                return i;
        }
        for (std::size_t i = 0; i < screens.size(); ++i) {
            if (screens[i].topInset > 0)
                return i;
        }
        return fallback;
    }
    // Reached only when the choice is not one of the three enumerators.
    return fallback;
}

} // namespace tavrenhold
