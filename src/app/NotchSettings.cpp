/*
 * Holds the notch's layout preferences in memory and mirrors them into the defaults store. The
 * constructor reads each key once, falling back to built-in values, renaming two old stored names
 * and clamping numbers. Each setter keeps the new value, emits its signal only on a real change,
 * and writes the key on every call. A single shared instance serves both C++ and QML, and QML
 * receives it with C++ ownership so the engine never deletes it.
 */
#include "NotchSettings.h"

#include "base/SharedInstance.h"
#include "platform/Defaults.h"

#include <QJSEngine>

#include <algorithm>
#include <cmath>

namespace tavrenhold {

namespace {
const QString kScreen = QStringLiteral("notch.screen");
const QString kCollapsedWidth = QStringLiteral("notch.collapsedWidth");
const QString kCollapsedHeight = QStringLiteral("notch.collapsedHeight");
const QString kShowCollapsedProgress = QStringLiteral("notch.showCollapsedProgress");
const QString kExpandedWidth = QStringLiteral("notch.expandedWidth");
const QString kProximityRadius = QStringLiteral("notch.proximityRadius");

// Bounds a width to the class's limits: a width below minExpandedWidth becomes minExpandedWidth,
// and clampRadius treats radii the same way.
double clampWidth(double width) { return std::clamp(width, NotchSettings::minExpandedWidth, NotchSettings::maxExpandedWidth); }
double clampRadius(double radius)
{
    return std::clamp(radius, NotchSettings::minProximityRadius, NotchSettings::maxProximityRadius);
}

// A stored finite number, else nothing.
std::optional<double> finiteNumber(const platform::Defaults &defaults, const QString &key)
{
    // NaN and infinities are dropped here, so the fallback width or radius applies instead.
    const auto value = defaults.doubleValue(key);
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

template <typename T, typename Signal>
void store(NotchSettings *self, T &member, T value, Signal changed)
{
    // Assigns and emits only when the value differs, so setting the same value twice emits once.
    if (member == value)
        return;
    member = value;
    Q_EMIT(self->*changed)();
}
} // namespace

QString rawValue(CollapsedWidth width)
{
    switch (width) {
    case CollapsedWidth::notch: return QStringLiteral("notch");
    case CollapsedWidth::compact: return QStringLiteral("compact");
    }
    // Reached only for a value outside the enum's named cases.
    return {};
}

std::optional<CollapsedWidth> collapsedWidthFromRaw(QStringView raw)
{
    // Matching is exact against the raw names; an unknown string yields nothing and the caller
    // picks the fallback.
    for (CollapsedWidth w : {CollapsedWidth::notch, CollapsedWidth::compact}) {
        if (raw == rawValue(w))
            return w;
    }
    return std::nullopt;
}

QString rawValue(CollapsedHeight height)
{
    switch (height) {
    case CollapsedHeight::notch: return QStringLiteral("notch");
    case CollapsedHeight::standard: return QStringLiteral("standard");
    }
    return {};
}

std::optional<CollapsedHeight> collapsedHeightFromRaw(QStringView raw)
{
    for (CollapsedHeight h : {CollapsedHeight::notch, CollapsedHeight::standard}) {
        if (raw == rawValue(h))
            return h;
    }
    return std::nullopt;
}

NotchSettings::NotchSettings(platform::Defaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    if (const auto raw = m_defaults.string(kScreen))
        m_screen = notchScreenFromRaw(*raw).value_or(NotchScreen::builtIn);

    if (const auto raw = m_defaults.string(kCollapsedWidth)) {
        if (*raw == QLatin1String("standard")) {
            // The old name of the compact mode.
            m_collapsedWidth = CollapsedWidth::compact;
            // The key is rewritten under the current name, so later launches skip this branch.
            m_defaults.set(kCollapsedWidth, rawValue(CollapsedWidth::compact));
        } else {
            // Any other unknown name reads as compact.
            m_collapsedWidth = collapsedWidthFromRaw(*raw).value_or(CollapsedWidth::compact);
        }
    }

    if (const auto raw = m_defaults.string(kCollapsedHeight)) {
        if (*raw == QLatin1String("compact")) {
            // The old name of the standard height.
            m_collapsedHeight = CollapsedHeight::standard;
            m_defaults.set(kCollapsedHeight, rawValue(CollapsedHeight::standard));
        } else {
            // Any other unknown name reads as standard.
            m_collapsedHeight = collapsedHeightFromRaw(*raw).value_or(CollapsedHeight::standard);
        }
    }

    // Any scalar stored counts, read the store's boolean way; null, lists and objects count as absent.
    const QJsonValue progress = m_defaults.object(kShowCollapsedProgress);
    if (progress.isBool() || progress.isDouble() || progress.isString())
        m_showCollapsedProgress = m_defaults.boolean(kShowCollapsedProgress);

    // Clamped in memory only; the stored number stays until the next assignment.
    m_expandedWidth = clampWidth(finiteNumber(m_defaults, kExpandedWidth).value_or(520));
    m_proximityRadius = clampRadius(finiteNumber(m_defaults, kProximityRadius).value_or(10));
}

NotchSettings &NotchSettings::shared()
{
    return SharedInstance<NotchSettings>::get([] { return std::make_unique<NotchSettings>(platform::Defaults::standard()); });
}

NotchSettings *NotchSettings::create(QQmlEngine *, QJSEngine *)
{
    NotchSettings *settings = &shared();
    // Without C++ ownership the JavaScript engine could delete the shared object when it is torn
    // down.
    QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
    return settings;
}

// Lists for QML copied from the fixed option arrays, in the same order, so QML and C++ indices
// agree.
QList<double> NotchSettings::expandedWidthOptionList() { return {expandedWidthOptions.begin(), expandedWidthOptions.end()}; }

QList<double> NotchSettings::proximityRadiusOptionList()
{
    return {proximityRadiusOptions.begin(), proximityRadiusOptions.end()};
}

void NotchSettings::setExpandedWidth(double width)
{
    // A non-finite value would never settle within the bounds; it is not a width.
    if (!std::isfinite(width))
        return;
    // Clamped before it is stored, so listeners never see a width past the bounds.
    store(this, m_expandedWidth, clampWidth(width), &NotchSettings::expandedWidthChanged);
    // Written on every call, even when the value was unchanged and no signal fired, and always as
    // the clamped value rather than the one passed in.
    m_defaults.set(kExpandedWidth, m_expandedWidth);
}

void NotchSettings::setProximityRadius(double radius)
{
    if (!std::isfinite(radius))
        return;
    store(this, m_proximityRadius, clampRadius(radius), &NotchSettings::proximityRadiusChanged);
    m_defaults.set(kProximityRadius, m_proximityRadius);
}

void NotchSettings::setCollapsedWidth(CollapsedWidth width)
{
    store(this, m_collapsedWidth, width, &NotchSettings::collapsedWidthChanged);
    // Enums are stored by their raw names, e.g. compact as "compact", which the constructor reads
    // back.
    m_defaults.set(kCollapsedWidth, rawValue(m_collapsedWidth));
}

void NotchSettings::setCollapsedHeight(CollapsedHeight height)
{
    store(this, m_collapsedHeight, height, &NotchSettings::collapsedHeightChanged);
    m_defaults.set(kCollapsedHeight, rawValue(m_collapsedHeight));
}

void NotchSettings::setShowCollapsedProgress(bool show)
{
    store(this, m_showCollapsedProgress, show, &NotchSettings::showCollapsedProgressChanged);
    m_defaults.set(kShowCollapsedProgress, m_showCollapsedProgress);
}

void NotchSettings::setScreen(NotchScreen screen)
{
    store(this, m_screen, screen, &NotchSettings::screenChanged);
    m_defaults.set(kScreen, rawValue(m_screen));
}

} // namespace tavrenhold
