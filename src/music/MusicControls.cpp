/*
 * Pure layout and animation values for the music controls' progress bar and scrolling title.
 * MusicControlLooks exposes each value as a const method that only forwards to the matching
 * musiccontrols function. Non-finite inputs are turned into 0 before use, so views never get NaN
 * or infinity back.
 */
#include "MusicControls.h"

#include <algorithm>
#include <cmath>

namespace tavrenhold {

namespace musiccontrols {

namespace {
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }
} // namespace

double barFraction(double x, double width)
{
    // For example x = 150 and width = 300 give 0.5; x = -10 gives 0, and any width of 0 or less
    // gives 0.
    if (!std::isfinite(width) || !std::isfinite(x) || width <= 0)
        return 0;
    return std::clamp(x / width, 0.0, 1.0);
}

double barValue(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0; }

// The knob travels the width minus its own size: value 0.5 on a bar 200 wide gives 0.5 × (200 −
// knobSize), and a bar narrower than the knob gives 0.
double knobOffset(double value, double width) { return barValue(value) * std::max(finiteOrZero(width) - knobSize, 0.0); }

double barThickness(bool active) { return active ? 5 : 3; }
double knobOpacity(bool active) { return active ? 1 : 0; }
double knobScale(bool active) { return active ? 1 : knobRestScale; }

double overflow(double textWidth, double containerWidth) { return finiteOrZero(textWidth) - finiteOrZero(containerWidth); }

bool canScroll(bool hovering, double textWidth, double containerWidth, bool reduceMotion)
{
    // Overflow must exceed 1 so that sub-pixel rounding of text width does not start a scroll.
    return hovering && overflow(textWidth, containerWidth) > 1 && !reduceMotion;
}

double sweepDistance(double textWidth, double containerWidth)
{
    // Text that already fits still sweeps by sweepMargin, because negative overflow is clamped to
    // 0 first.
    return std::max(overflow(textWidth, containerWidth), 0.0) + sweepMargin;
}

// Distance divided by sweepSpeed is seconds, times 1000 and rounded gives milliseconds; for
// example a distance of twice sweepSpeed lasts 2000.
int sweepDuration(double distance) { return int(std::lround(finiteOrZero(distance) / sweepSpeed * 1000)); }

QString marqueeTooltip(const QString &text, double textWidth, double containerWidth)
{
    // The tooltip uses the same overflow threshold as canScroll, so a title shows its full text
    // whenever it is cut off.
    return overflow(textWidth, containerWidth) > 1 ? text : QString();
}

// The two opacities are complements: once the offset passes 0.5, or a scroll is possible, the
// scrolling copy is shown and the resting one hidden.
double restingOpacity(double offset, bool canScroll) { return offset > 0.5 || canScroll ? 0 : 1; }
double scrollingOpacity(double offset, bool canScroll) { return offset > 0.5 || canScroll ? 1 : 0; }

} // namespace musiccontrols

MusicControlLooks::MusicControlLooks(QObject *parent) : QObject(parent) {}

double MusicControlLooks::barFraction(double x, double width) const { return musiccontrols::barFraction(x, width); }
double MusicControlLooks::barValue(double value) const { return musiccontrols::barValue(value); }
double MusicControlLooks::knobOffset(double value, double width) const { return musiccontrols::knobOffset(value, width); }
double MusicControlLooks::barThickness(bool active) const { return musiccontrols::barThickness(active); }
double MusicControlLooks::knobOpacity(bool active) const { return musiccontrols::knobOpacity(active); }
double MusicControlLooks::knobScale(bool active) const { return musiccontrols::knobScale(active); }
bool MusicControlLooks::canScroll(bool hovering, double textWidth, double containerWidth, bool reduceMotion) const
{
    return musiccontrols::canScroll(hovering, textWidth, containerWidth, reduceMotion);
}
double MusicControlLooks::sweepDistance(double textWidth, double containerWidth) const
{
    return musiccontrols::sweepDistance(textWidth, containerWidth);
}
int MusicControlLooks::sweepDuration(double distance) const { return musiccontrols::sweepDuration(distance); }
QString MusicControlLooks::marqueeTooltip(const QString &text, double textWidth, double containerWidth) const
{
    return musiccontrols::marqueeTooltip(text, textWidth, containerWidth);
}
double MusicControlLooks::restingOpacity(double offset, bool canScroll) const
{
    return musiccontrols::restingOpacity(offset, canScroll);
}
double MusicControlLooks::scrollingOpacity(double offset, bool canScroll) const
{
    return musiccontrols::scrollingOpacity(offset, canScroll);
}

} // namespace tavrenhold
