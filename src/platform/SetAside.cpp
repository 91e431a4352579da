#include "SetAside.h"

#include <QFile>
#include <QFileInfo>

namespace tavrenhold::platform {

namespace {
bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
} // namespace

std::optional<QString> setAside(const QString &path, qint64 seconds)
{
    const QFileInfo info(path);
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".corrupt.")
                         + QString::number(seconds);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 0; n < 1000; ++n) {
        const QString candidate = base + (n == 0 ? QString() : QStringLiteral("-%1").arg(n)) + suffix;
        if (occupied(candidate))
            continue;
        // QFile::rename refuses a target that exists, where rename(2) would replace it silently.
        if (QFile::rename(path, candidate))
            return candidate;
        // Taken between the look and the move: try the next name; any other failure is final.
        if (!occupied(candidate))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tavrenhold::platform
