/*
 * Reads the sources in turn and returns cleaned absolute socket paths, or nothing as soon as one
 * address cannot be a local file.
 */
#include "PulseAddress.h"

#include <QDir>
#include <QRegularExpression>

namespace tavrenhold::platform {

std::optional<QStringList> pulseSocketFiles(const QProcessEnvironment &environment)
{
    const QString servers = environment.value(QStringLiteral("PULSE_SERVER")).trimmed();
    // A PULSE_SERVER of only spaces trims to empty and falls through to the runtime folders.
    if (!servers.isEmpty()) {
        QStringList files;
        for (QString address : servers.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            if (address.startsWith(QLatin1Char('{'))) {
                const qsizetype close = address.indexOf(QLatin1Char('}'));
                if (close < 0)
                    return std::nullopt;
                // Drops the "{id}" prefix: "{ab}unix:/run/p/native" becomes "unix:/run/p/native",
                // then "/run/p/native".
                address = address.mid(close + 1);
            }
            if (address.startsWith(QLatin1String("unix:")))
                address = address.mid(5);
            // Anything still relative, such as "tcp:host" or a bare host name, is a network
            // address.
            if (!QDir::isAbsolutePath(address))
                return std::nullopt;
            files << QDir::cleanPath(address);
        }
        return files;
    }
    const QString runtime = environment.value(QStringLiteral("PULSE_RUNTIME_PATH"));
    // An unset variable reads as empty, which is not absolute, so the next source is tried.
    if (QDir::isAbsolutePath(runtime))
        return QStringList{QDir::cleanPath(runtime + QStringLiteral("/native"))};
    const QString xdg = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(xdg))
        return QStringList{QDir::cleanPath(xdg + QStringLiteral("/pulse/native"))};
    return std::nullopt;
}

} // namespace tavrenhold::platform
