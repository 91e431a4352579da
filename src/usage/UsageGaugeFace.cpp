/*
 * Holds the display state of one usage gauge (vendor, headline percentage, selection, hover and
 * dark mode) and derives from it the texts and colours a view shows. Every setter stores a value
 * only when it differs and then emits changed() once, so bound views update only on real changes.
 * The getters compute their results on each call from the stored fields.
 */
#include "UsageGaugeFace.h"

#include "design/Style.h"

#include <algorithm>
#include <cmath>

namespace tavrenhold {

// An upper-case short label for each vendor. A value outside the enum gives an empty string.
QString gaugeLabel(UsageVendor vendor)
{
    switch (vendor) {
    case UsageVendor::openai: return QStringLiteral("OPENAI");
    case UsageVendor::anthropic: return QStringLiteral("ANTHROPIC");
    case UsageVendor::google: return QStringLiteral("GOOGLE");
    case UsageVendor::xai: return QStringLiteral("XAI");
    case UsageVendor::cursor: return QStringLiteral("CURSOR");
    case UsageVendor::copilot: return QStringLiteral("COPILOT");
    }
    return {};
}

UsageGaugeFace::UsageGaugeFace(QObject *parent) : QObject(parent) {}

// Needs T to support ==. Setting a value equal to the current one emits nothing.
template <typename T>
void UsageGaugeFace::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

// Updates both fields with a single changed() instead of the two that separate setters would emit.
void UsageGaugeFace::setShare(const UsageShare &share)
{
    if (m_vendor == share.vendor && m_headline == share.headlinePercentUsed)
        return;
    m_vendor = share.vendor;
    m_headline = share.headlinePercentUsed;
    Q_EMIT changed();
}

void UsageGaugeFace::setVendor(UsageVendor vendor) { assign(m_vendor, vendor); }

// Raw text that usageVendorFromRaw does not recognise is ignored, and the current vendor stays.
void UsageGaugeFace::setVendorRaw(const QString &raw)
{
    if (const auto vendor = usageVendorFromRaw(raw))
        setVendor(*vendor);
}

void UsageGaugeFace::setHeadline(std::optional<int> headline) { assign(m_headline, headline); }

// When there is no headline, the result is an invalid QVariant.
QVariant UsageGaugeFace::headlineValue() const { return m_headline ? QVariant(*m_headline) : QVariant(); }

void UsageGaugeFace::setHeadlineValue(const QVariant &value)
{
    bool ok = false;
    // For example, 42.0 becomes 42, while 42.5, NaN, 2e9 or a non-numeric string all clear the
    // headline. The 1e9 bound keeps the int conversion in range.
    const double number = value.isValid() && !value.isNull() ? value.toDouble(&ok) : 0;
    // Only whole percentages within int's range; anything else shows as none.
    if (!ok || !std::isfinite(number) || number != std::trunc(number) || std::abs(number) > 1e9) {
        setHeadline(std::nullopt);
        return;
    }
    setHeadline(int(number));
}

void UsageGaugeFace::setSelected(bool selected) { assign(m_selected, selected); }
void UsageGaugeFace::setHovering(bool hovering) { assign(m_hovering, hovering); }
void UsageGaugeFace::setDark(bool dark) { assign(m_dark, dark); }

// The value is clamped into [0, 1]: 150 gives 1.0 and -5 gives 0.
double UsageGaugeFace::ringValue() const
{
    if (!m_headline)
        return 0;
    return std::clamp(*m_headline / 100.0, 0.0, 1.0);
}

QColor UsageGaugeFace::tint() const
{
    // With no headline, the value counts as 0 and so falls in the low band. The bands work like
    // this: 33 gives 0.33 (low), 34 gives 0.34 (medium, because it is not below 0.34), 66 is
    // medium and 67 is high.
    const double p = m_headline ? *m_headline / 100.0 : 0.0;
    const ColorToken token = p < 0.34 ? ColorToken::usageLow : p < 0.67 ? ColorToken::usageMedium : ColorToken::usageHigh;
    return Style::color(token, m_dark ? ColorScheme::dark : ColorScheme::light);
}

// An em dash stands in when there is no headline.
QString UsageGaugeFace::centerText() const { return m_headline ? QString::number(*m_headline) + u'%' : QStringLiteral("—"); }

QColor UsageGaugeFace::centerColor() const
{
    return Style::color(m_selected ? ColorToken::ink : ColorToken::inkMuted, m_dark ? ColorScheme::dark : ColorScheme::light);
}

QColor UsageGaugeFace::labelColor() const
{
    // A selected gauge's label takes the same band colour as its ring.
    return m_selected ? tint() : Style::color(ColorToken::inkFaint, m_dark ? ColorScheme::dark : ColorScheme::light);
}

QString UsageGaugeFace::helpText() const
{
    // The selected text uses displayName, while the unselected one uses the upper-case gaugeLabel.
    return m_selected ? QStringLiteral("Showing ") + displayName(m_vendor) + QStringLiteral(" model usage")
                      : QStringLiteral("Click to see ") + gaugeLabel(m_vendor) + QStringLiteral(" model usage");
}

QString UsageGaugeFace::accessibleName() const
{
    return m_headline ? displayName(m_vendor) + u' ' + QString::number(*m_headline) + QStringLiteral(" percent")
                      : displayName(m_vendor) + QStringLiteral(" usage unavailable");
}

} // namespace tavrenhold
