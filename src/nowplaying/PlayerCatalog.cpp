/*
 * Maps player kinds and bundle identifiers to MPRIS bus names and desktop entry IDs, and gives a
 * desktop workspace that checks on the session bus whether a player runs, finds its desktop entry,
 * and raises or launches it. Spotify has a fixed bus name; Music's comes from the environment,
 * read as the script host reads it, so without one Music has no bus name and no desktop entries.
 * Other bundle identifiers are tried as the last part of an MPRIS bus name.
 */
#include "PlayerCatalog.h"

#include "base/MprisNames.h"
#include "base/SharedInstance.h"
#include "platform/DesktopEntries.h"
#include "platform/MprisScriptHost.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QRegularExpression>

namespace tavrenhold {

namespace {

// A well-known bus name: dot-separated elements of letters, digits, '_' and '-', none starting
// with a digit, at least two elements, at most 255 characters.
bool isValidBusName(const QString &name)
{
    // "org.mpris.MediaPlayer2.vlc" matches; an element such as "2vlc" fails because it starts with
    // a digit.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    return name.size() <= 255 && pattern.match(name).hasMatch();
}

// "org.mpris.MediaPlayer2.mpv.instance42" gives "mpv"; none for names without the prefix.
std::optional<QString> ownPart(const QString &busName)
{
    if (!busName.startsWith(mprisbus::prefix))
        return std::nullopt;
    QString part = busName.mid(mprisbus::prefix.size());
    // Only the text before the first ".instance" is kept.
    const qsizetype instance = part.indexOf(QLatin1String(".instance"));
    if (instance >= 0)
        part.truncate(instance);
    // The bare prefix, with nothing after it, gives none.
    if (part.isEmpty())
        return std::nullopt;
    return part;
}

QDBusMessage busDaemonCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

// Kept out of the coroutine: g++ 12 cannot take a string literal's array into a coroutine frame.
QDBusMessage raiseCall(const QString &busName)
{
    return QDBusMessage::createMethodCall(busName, mprisbus::path, mprisbus::rootInterface, QStringLiteral("Raise"));
}

} // namespace

// workspace

PlayerWorkspace &PlayerWorkspace::shared()
{
    return SharedInstance<PlayerWorkspace>::get([] { return std::make_unique<DesktopPlayerWorkspace>(); });
}

bool DesktopPlayerWorkspace::isRunning(const QString &bundleID) const
{
    const auto name = PlayerCatalog::mprisName(bundleID);
    if (!name)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage ask = busDaemonCall(QStringLiteral("NameHasOwner"));
    ask << *name;
    // The bus daemon answers at once; the time-out only guards against a bus that stalls.
    const QDBusMessage reply = bus.call(ask, QDBus::Block, callTimeoutMs);
    // An error reply, or no answer in time, counts as not running.
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

std::optional<QUrl> DesktopPlayerWorkspace::urlForApplication(const QString &bundleID) const
{
    for (const QString &id : PlayerCatalog::desktopEntryIDs(bundleID)) {
        if (const auto entry = platform::DesktopEntries::find(id))
            return QUrl::fromLocalFile(entry->path);
    }
    return std::nullopt;
}

QCoro::Task<bool> DesktopPlayerWorkspace::openApplication(QString bundleID, QUrl url, bool activates)
{
    // A running player is only raised over MPRIS; when the Raise call fails the result is false
    // and no launch is tried.
    if (activates && isRunning(bundleID)) {
        if (const auto name = PlayerCatalog::mprisName(bundleID)) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            const QDBusPendingCall call = bus.asyncCall(raiseCall(*name), callTimeoutMs);
            const QDBusMessage reply = co_await call;
            co_return reply.type() == QDBusMessage::ReplyMessage;
        }
    }
    // Only a local desktop-entry file can be launched; any other URL gives false.
    if (!url.isLocalFile())
        co_return false;
    const auto entry = platform::DesktopEntries::read(url.toLocalFile());
    co_return entry &&platform::DesktopEntries::launch(*entry);
}

// catalogue

QList<MusicPlayerOption> PlayerCatalog::installed(const PlayerWorkspace &workspace)
{
    QList<MusicPlayerOption> options;
    for (const PlayerKind kind : allPlayerKinds) {
        const QString bundleID = bundleIdentifier(kind);
        // Only players with a desktop entry are listed, in the order of allPlayerKinds.
        if (const auto url = workspace.urlForApplication(bundleID))
            options << MusicPlayerOption{bundleID, displayName(kind), *url};
    }
    return options;
}

std::optional<QString> PlayerCatalog::mprisName(PlayerKind kind)
{
    // Every kind other than Spotify is treated as Music here.
    if (kind == PlayerKind::spotify)
        return mprisbus::prefix + QStringLiteral("spotify");
    // Read the way the script host reads it, so both mean the same player.
    const QString configured = platform::MprisScriptHost::musicBusNameFromEnvironment();
    if (configured.isEmpty())
        return std::nullopt;
    return configured;
}

std::optional<QString> PlayerCatalog::mprisName(const QString &bundleID)
{
    if (const auto known = kind(bundleID))
        return mprisName(*known);
    // An unknown bundle ID is tried as the last element of an MPRIS name, e.g. "vlc" gives the
    // prefix followed by "vlc", if the result is a valid bus name.
    const QString name = mprisbus::prefix + bundleID;
    if (bundleID.isEmpty() || !isValidBusName(name))
        return std::nullopt;
    return name;
}

std::optional<QString> PlayerCatalog::bundleIDForMprisName(const QString &busName)
{
    for (const PlayerKind known : allPlayerKinds) {
        // Known kinds are checked first, so a configured Music bus name maps back to Music's
        // bundle identifier rather than to its own last element.
        if (mprisName(known) == busName)
            return bundleIdentifier(known);
    }
    return ownPart(busName);
}

QStringList PlayerCatalog::desktopEntryIDs(const QString &bundleID)
{
    static const QString suffix = QStringLiteral(".desktop");
    const auto known = kind(bundleID);
    QStringList ids;
    if (known) {
        // Music has no application of its own on Linux: it is whichever player the variable names.
        const auto name = mprisName(*known);
        if (!name)
            return {};
        ids << bundleID + suffix;
        // Spotify's bus name gives "spotify.desktop" here, after Spotify's bundle ID with
        // ".desktop".
        if (const auto part = ownPart(*name))
            ids << *part + suffix;
        if (*known == PlayerKind::spotify)
            ids << QStringLiteral("com.spotify.Client.desktop"); // the Flatpak's ID
    } else if (!bundleID.isEmpty()) {
        ids << bundleID + suffix;
    }
    // Duplicates arise when a bundle ID equals its bus name's last element.
    ids.removeDuplicates();
    return ids;
}

} // namespace tavrenhold
