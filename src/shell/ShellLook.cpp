/*
 * Builds pill colours from the scheme's tokens. Hover mixes the idle fill toward its hover shade.
 * Selection then mixes the ink and that background toward their active tokens. ShellLook hands
 * each half to QML, and a dark flag picks the scheme.
 */
#include "ShellLook.h"

#include "design/Controls.h"

#include <algorithm>
#include <cmath>

namespace tavrenhold {

namespace pills {

PillLook look(double selection, double hover, ColorScheme scheme)
{
    const QColor idleBackground =
        controls::mix(Style::color(ColorToken::fill, scheme), Style::color(ColorToken::fillHover, scheme), hover);
    // Both colours mix by the same selection value, so foreground and background change together.
    return {controls::drawn(controls::mix(Style::color(ColorToken::inkFaint, scheme),
                                          Style::color(ColorToken::onActive, scheme), selection)),
            controls::drawn(controls::mix(idleBackground, Style::color(ColorToken::fillActive, scheme), selection))};
}

QFont captionFont()
{
    QFont font = Style::font(FontToken::label);
    // Absolute spacing adds `tracking` pixels between letters, whatever the font's size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

} // namespace pills

ShellLook::ShellLook(QObject *parent) : QObject(parent) {}

QColor ShellLook::pillForeground(double selection, double hover, bool dark) const
{
    return pills::look(selection, hover, dark ? ColorScheme::dark : ColorScheme::light).foreground;
}

QColor ShellLook::pillBackground(double selection, double hover, bool dark) const
{
    return pills::look(selection, hover, dark ? ColorScheme::dark : ColorScheme::light).background;
}

} // namespace tavrenhold
