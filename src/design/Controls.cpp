/*
 * Computes the colours, opacities, hit tests and glide decisions of the shared controls.
 * ControlLooks forwards each call statelessly, turning a dark flag into a ColorScheme.
 * ButtonColors keeps selection, hover and dark as properties and recomputes a quantized ButtonLook
 * whenever one of them changes.
 */
#include "Controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrenhold::controls {

namespace {

// Maps a spring value into 0...1; NaN and infinities become 0 instead of reaching colours or
// widths.
double unit(double t) { return std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0; }

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

ColorScheme schemeOf(bool dark) { return dark ? ColorScheme::dark : ColorScheme::light; }

} // namespace

QColor mix(const QColor &from, const QColor &to, double t)
{
    t = unit(t);
    const double a0 = from.alphaF();
    const double a1 = to.alphaF();
    // Alpha mixes linearly and each channel premultiplied, then is divided back: transparent white
    // to opaque red at t 0.5 gives alpha 0.5, red (0 + 1 × 0.5) / 0.5 = 1, green 0.
    const double a = a0 + (a1 - a0) * t;
    // With no alpha at this t the channels carry nothing, so the target's are kept at zero alpha,
    // which also avoids dividing by zero.
    if (a <= 0)
        return withAlpha(to, 0);
    const auto channel = [&](double c0, double c1) { return std::clamp((c0 * a0 + (c1 * a1 - c0 * a0) * t) / a, 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
                            float(channel(from.blueF(), to.blueF())), float(a));
}

// Round-trips through 8-bit RGBA, so colours differing by less than one step compare equal.
QColor drawn(const QColor &color) { return color.isValid() ? QColor::fromRgba(color.rgba()) : color; }

QColor solid(const QColor &color) { return color.isValid() ? withAlpha(color, 1) : color; }

ButtonLook buttonLook(double selection, double hover, ColorScheme scheme)
{
    const double h = unit(hover);
    const QColor ink = Style::color(ColorToken::ink, scheme);
    const QColor fill = Style::color(ColorToken::fill, scheme);
    // The idle symbol's alpha rises from 0.86 of ink's to all of it with hover, and the fill shows
    // in proportion to hover; selection then blends both toward the active tokens.
    const QColor idleForeground = withAlpha(ink, ink.alphaF() * (0.86 + 0.14 * h));
    const QColor idleBackground = withAlpha(fill, fill.alphaF() * h);
    return {drawn(mix(idleForeground, Style::color(ColorToken::onActive, scheme), selection)),
            drawn(mix(idleBackground, Style::color(ColorToken::fillActive, scheme), selection))};
}

bool buttonHit(QPointF point, double width, double height)
{
    // The hit circle is centred, with radius half the shorter side; a zero, negative or NaN size
    // hits nothing.
    const double r = std::min(width, height) / 2;
    if (!(r > 0))
        return false;
    const double dx = point.x() - width / 2;
    const double dy = point.y() - height / 2;
    return dx * dx + dy * dy <= r * r;
}

bool capsuleHit(QPointF point, double width, double height)
{
    if (!(width > 0) || !(height > 0))
        return false;
    const double r = std::min(width, height) / 2;
    // The nearest point of the capsule's spine (the segment between the two end centres).
    const double cx = std::clamp(point.x(), r, std::max(r, width - r));
    const double cy = std::clamp(point.y(), r, std::max(r, height - r));
    // In a 100 × 20 capsule (r 10), point (95, 10) lies 5 from spine point (90, 10) and hits;
    // corner (100, 0) lies about 14.1 away and misses.
    return std::hypot(point.x() - cx, point.y() - cy) <= r;
}

QColor tileFill(double hover, ColorScheme scheme)
{
    return drawn(mix(Style::color(ColorToken::fill, scheme), Style::color(ColorToken::fillHover, scheme), hover));
}

double progressTrackOpacity(double prominence)
{
    return std::isfinite(prominence) ? std::clamp(0.1 + 0.1 * prominence, 0.0, 1.0) : 0.1;
}

double progressFillOpacity(double prominence)
{
    return std::isfinite(prominence) ? std::clamp(0.55 + 0.45 * prominence, 0.0, 1.0) : 0.55;
}

double progressFillWidth(double width, double value)
{
    // Non-finite or non-positive inputs give 0, but a value above 1 is not clamped: 1.5 of 200
    // gives 300.
    if (!std::isfinite(width) || !std::isfinite(value) || width <= 0 || value <= 0)
        return 0;
    return width * value;
}

bool progressGlides(double width, double from, double to)
{
    // Compares drawn widths rather than fractions, so one fraction step may glide on a wide bar
    // and land on a narrow one.
    const double moved = progressFillWidth(width, to) - progressFillWidth(width, from);
    return std::abs(moved) > progressStepLimit;
}

bool progressHolds(double width, double from, double to)
{
    // A change to or from an empty or full bar never holds, so reaching either end always draws.
    if (!std::isfinite(from) || !std::isfinite(to) || to <= 0 || to >= 1 || from <= 0 || from >= 1)
        return false;
    const double moved = progressFillWidth(width, to) - progressFillWidth(width, from);
    // On a 200-point bar, 0.5 to 0.503 moves 0.6 points and holds.
    return std::abs(moved) < progressHoldLimit;
}

bool ringGlides(double size, double from, double to)
{
    const double span = unit(to) - unit(from);
    const double across = std::isfinite(size) ? std::max(size, 0.0) : 0.0;
    // The arc's end moves span × π × diameter: on a 40-point ring a span of 0.02 moves about 2.5
    // points, under the limit of 4, so it lands.
    return std::abs(span) * std::numbers::pi * across > progressStepLimit;
}

double waveformLevel(double level) { return unit(level); }

double waveformBarHeight(double level, double height)
{
    const double offered = std::isfinite(height) ? std::max(height, 0.0) : 0.0;
    // The minimum applies after scaling, so level 0 or a zero or NaN height still draws a 2-point
    // bar.
    return std::max(offered * waveformLevel(level), waveformMinimumBar);
}

double waveformOpacity(bool playing) { return playing ? 0.85 : 0.35; }

double ringFraction(double value) { return unit(value); }

QColor ringTrack(ColorScheme scheme)
{
    const QColor ink = Style::color(ColorToken::ink, scheme);
    // Scales ink's own alpha rather than replacing it, so a translucent ink stays proportionally
    // fainter.
    return withAlpha(ink, ink.alphaF() * ringTrackOpacity);
}

} // namespace tavrenhold::controls

namespace tavrenhold {

using namespace controls;

ControlLooks::ControlLooks(QObject *parent) : QObject(parent) {}

// m_look starts as the look of the default state (selection 0, hover 0, dark), so the first update
// compares against what the properties already show.
ButtonColors::ButtonColors(QObject *parent) : QObject(parent), m_look(buttonLook(0, 0, schemeOf(true))) {}

void ButtonColors::setSelection(double selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
    update();
}

void ButtonColors::setHover(double hover)
{
    if (m_hover == hover)
        return;
    m_hover = hover;
    Q_EMIT hoverChanged();
    update();
}

void ButtonColors::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
    update();
}

void ButtonColors::update()
{
    const ButtonLook look = buttonLook(m_selection, m_hover, schemeOf(m_dark));
    // Each side signals only when its quantized colour moved, so spring frames that change no
    // pixel emit nothing; the Solid and Opacity properties share these signals.
    const bool foreground = look.foreground != m_look.foreground;
    const bool background = look.background != m_look.background;
    m_look = look;
    if (foreground)
        Q_EMIT foregroundChanged();
    if (background)
        Q_EMIT backgroundChanged();
}

QColor ControlLooks::solid(const QColor &color) const { return controls::solid(color); }

QColor ControlLooks::tileFill(double hover, bool dark) const { return controls::tileFill(hover, schemeOf(dark)); }

double ControlLooks::progressTrackOpacity(double prominence) const { return controls::progressTrackOpacity(prominence); }

double ControlLooks::progressFillOpacity(double prominence) const { return controls::progressFillOpacity(prominence); }

double ControlLooks::progressFillWidth(double width, double value) const { return controls::progressFillWidth(width, value); }

bool ControlLooks::progressGlides(double width, double from, double to) const
{
    return controls::progressGlides(width, from, to);
}

bool ControlLooks::progressHolds(double width, double from, double to) const
{
    return controls::progressHolds(width, from, to);
}

bool ControlLooks::ringGlides(double size, double from, double to) const { return controls::ringGlides(size, from, to); }

double ControlLooks::waveformLevel(double level) const { return controls::waveformLevel(level); }

double ControlLooks::waveformBarHeight(double level, double height) const
{
    return controls::waveformBarHeight(level, height);
}

double ControlLooks::waveformOpacity(bool playing) const { return controls::waveformOpacity(playing); }

double ControlLooks::ringFraction(double value) const { return controls::ringFraction(value); }

QColor ControlLooks::ringTrack(bool dark) const { return controls::ringTrack(schemeOf(dark)); }

} // namespace tavrenhold
