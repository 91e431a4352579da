/*
 * Holds the optional artwork accent as a single shared QObject that QML reads as a singleton. A
 * write emits accentChanged only when the value differs.
 */
#include "GradientWash.h"

#include "base/SharedInstance.h"

#include <QJSEngine>

namespace tavrenhold {

GradientWash::GradientWash(QObject *parent) : QObject(parent) {}

GradientWash &GradientWash::shared()
{
    return SharedInstance<GradientWash>::get([] { return std::make_unique<GradientWash>(nullptr); });
}

GradientWash *GradientWash::create(QQmlEngine *, QJSEngine *)
{
    GradientWash *wash = &shared();
    // CppOwnership keeps the QML engine from deleting the instance that shared() returns.
    QJSEngine::setObjectOwnership(wash, QJSEngine::CppOwnership);
    return wash;
}

void GradientWash::setAccent(std::optional<ArtworkAccent> accent)
{
    if (m_accent == accent)
        return;
    m_accent = accent;
    Q_EMIT accentChanged();
}

QColor GradientWash::color() const
{
    if (!m_accent)
        return {};
    return QColor::fromRgbF(float(m_accent->r), float(m_accent->g), float(m_accent->b), 1.0f);
}

} // namespace tavrenhold
