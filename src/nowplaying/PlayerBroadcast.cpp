/*
 * Turns MPRIS players on a D-Bus session bus into player notifications and launch or termination
 * signals, and reads such notifications back into PlayerBroadcast records. The MPRIS centre
 * connects to the bus only while it has observers, tracks each known player by its unique
 * connection name, and keeps that player's PlaybackStatus and Metadata from a first GetAll reading
 * plus every later change. A status or track change, or a Seeked signal, posts the whole kept
 * state as the notification's information. The bridge subscribes to a centre and hands each
 * notification, as a PlayerBroadcast, to its handler. Every launch or termination of a known
 * player goes to its lifecycle callback.
 */
#include "PlayerBroadcast.h"

#include "base/SharedInstance.h"
#include "PlayerCatalog.h"
#include "base/DBusValue.h"
#include "base/MprisNames.h"

#include <QCoroDBusPendingCall>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QMetaType>

#include <cmath>

namespace tavrenhold {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kStatusKey = QStringLiteral("PlaybackStatus");
const QString kMetadataKey = QStringLiteral("Metadata");

bool isString(const QVariant &value) { return value.metaType() == QMetaType::fromType<QString>(); }

// A finite number held as a number (not a text or a truth value).
std::optional<double> numberFrom(const QVariant &value)
{
    // Bool, text and any other type fall to the default branch, so a true or a "5" gives no
    // number.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return number;
    }
    default: return std::nullopt;
    }
}

std::optional<QString> textFrom(const QVariantMap &info, const QString &key)
{
    const auto it = info.find(key);
    if (it == info.end() || !isString(*it))
        return std::nullopt;
    return it->toString();
}

// Any value as text: integral numbers by their decimal digits.
std::optional<QString> describe(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // Integral numbers below 1e18 in magnitude print without a fraction, e.g. a PersistentID of
    // 12345.0 gives "12345", not "12345.0"; 3.5 or larger values go on to the plain text
    // conversion.
    if (const auto number = numberFrom(value); number && std::trunc(*number) == *number && std::abs(*number) < 1e18)
        return QString::number(qint64(*number));
    if (value.canConvert<QString>())
        return value.toString();
    return std::nullopt;
}

// xesam lists ("as") joined by ", "; a plain text as it is.
std::optional<QString> joinedText(const QVariant &value)
{
    if (isString(value))
        return value.toString();
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList().join(QStringLiteral(", "));
    // Items that are not texts are skipped, and an empty list still gives an empty text rather
    // than none.
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QStringList parts;
        for (const QVariant &item : value.toList()) {
            if (isString(item))
                parts << item.toString();
        }
        return parts.join(QStringLiteral(", "));
    }
    return std::nullopt;
}

QDBusMessage busDaemonCall(const QString &method)
{
    return QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, method);
}

QDBusMessage getAllCall(const QString &owner)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(owner, mprisbus::path, mprisbus::propertiesInterface, QStringLiteral("GetAll"));
    call << QString(mprisbus::playerInterface);
    return call;
}

} // namespace

// broadcast records

std::optional<PlayerBroadcast> PlayerBroadcast::from(PlayerKind kind, const std::optional<QVariantMap> &userInfo)
{
    if (!userInfo)
        return std::nullopt;
    const QVariantMap &info = *userInfo;
    PlayerBroadcast b;
    b.kind = kind;

    // A missing "Player State", or one that is not a text, becomes an empty text and so a stopped
    // status; "Playing" matches after lower-casing.
    const QString state = textFrom(info, QStringLiteral("Player State")).value_or(QString()).toLower();
    if (state == QLatin1String("playing"))
        b.status = PlaybackStatus::playing;
    else if (state == QLatin1String("paused"))
        b.status = PlaybackStatus::paused;
    else
        b.status = PlaybackStatus::stopped;

    b.title = textFrom(info, QStringLiteral("Name"));
    b.artist = textFrom(info, QStringLiteral("Artist"));
    b.album = textFrom(info, QStringLiteral("Album"));

    b.trackID = textFrom(info, QStringLiteral("Track ID"));
    if (!b.trackID) {
        if (const auto persistent = info.find(QStringLiteral("PersistentID")); persistent != info.end())
            b.trackID = describe(*persistent);
    }

    // A "Duration" number decides, even a 0; only without one is "Total Time" read.
    std::optional<double> milliseconds = numberFrom(info.value(QStringLiteral("Duration")));
    // Because only a missing or non-numeric "Duration" falls through, a "Duration" of 0 leaves the
    // duration unset even when "Total Time" holds a length.
    if (!milliseconds)
        milliseconds = numberFrom(info.value(QStringLiteral("Total Time")));
    // Milliseconds to seconds: a "Duration" of 215000 gives 215.
    if (milliseconds && *milliseconds > 0)
        b.duration = *milliseconds / 1000;

    b.position = numberFrom(info.value(QStringLiteral("Playback Position")));
    return b;
}

// notification centre

QString PlayerNotificationCenter::notificationName(PlayerKind kind)
{
    return (kind == PlayerKind::spotify ? spotifyNotification : musicNotification).toString();
}

void PlayerNotificationCenter::addObserver(const QObject *observer)
{
    // A null observer or one already registered changes nothing, so delivery starts only when the
    // first distinct observer arrives.
    if (!observer || m_observers.contains(observer))
        return;
    m_observers << observer;
    if (m_observers.size() == 1)
        startDelivering();
}

void PlayerNotificationCenter::removeObserver(const QObject *observer)
{
    // Removing an observer that was never added does nothing; only the last one leaving stops
    // delivery.
    if (!m_observers.removeOne(observer))
        return;
    if (m_observers.isEmpty())
        stopDelivering();
}

PlayerNotificationCenter &PlayerNotificationCenter::shared()
{
    // The factory builds an MPRIS centre on the session bus.
    return SharedInstance<PlayerNotificationCenter>::get(
        [] { return std::make_unique<MprisNotificationCenter>(QDBusConnection::sessionBus()); });
}

// MPRIS

MprisNotificationCenter::MprisNotificationCenter(QDBusConnection bus, QObject *parent)
    : PlayerNotificationCenter(parent), m_bus(std::move(bus))
{
}

MprisNotificationCenter::~MprisNotificationCenter()
{
    // The bus matches are removed here, while this object is still an MprisNotificationCenter.
    if (m_delivering)
        stopDelivering();
}

QVariantMap MprisNotificationCenter::userInfo(const QVariantMap &properties, std::optional<qint64> positionUs)
{
    QVariantMap info;
    if (const QVariant status = properties.value(kStatusKey); isString(status))
        info.insert(QStringLiteral("Player State"), status.toString());
    const QVariantMap metadata = properties.value(kMetadataKey).toMap();
    if (const QVariant title = metadata.value(QStringLiteral("xesam:title")); isString(title))
        info.insert(QStringLiteral("Name"), title.toString());
    if (const auto artist = joinedText(metadata.value(QStringLiteral("xesam:artist"))))
        info.insert(QStringLiteral("Artist"), *artist);
    if (const QVariant album = metadata.value(QStringLiteral("xesam:album")); isString(album))
        info.insert(QStringLiteral("Album"), album.toString());
    const QVariant trackID = metadata.value(QStringLiteral("mpris:trackid"));
    if (trackID.metaType() == QMetaType::fromType<QDBusObjectPath>())
        info.insert(QStringLiteral("Track ID"), trackID.value<QDBusObjectPath>().path());
    else if (isString(trackID))
        info.insert(QStringLiteral("Track ID"), trackID.toString());
    // mpris:length is in microseconds; dividing by 1000 gives the milliseconds that
    // PlayerBroadcast::from expects, e.g. 215000000 gives 215000 and then 215 s.
    if (const auto length = numberFrom(metadata.value(QStringLiteral("mpris:length"))))
        info.insert(QStringLiteral("Duration"), *length / 1000);
    // Microseconds to seconds, the unit "Playback Position" is read in.
    if (positionUs)
        info.insert(QStringLiteral("Playback Position"), double(*positionUs) / 1e6);
    return info;
}

void MprisNotificationCenter::startDelivering()
{
    if (m_delivering)
        return;
    m_delivering = true;
    // Any look-up or seed still waiting from an earlier delivery period sees a different
    // generation on resuming and drops its reply.
    ++m_generation;
    m_bus.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                  SLOT(onNameOwnerChanged(QString, QString, QString)));
    // An empty service matches every sender; the handlers then keep only tracked owners.
    m_bus.connect(QString(), mprisbus::path, mprisbus::propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QDBusMessage)));
    m_bus.connect(QString(), mprisbus::path, mprisbus::playerInterface, QStringLiteral("Seeked"), this,
                  SLOT(onSeeked(QDBusMessage)));
    // Players already running are found here; ones launched later arrive through NameOwnerChanged.
    lookUpOwners(m_generation);
}

void MprisNotificationCenter::stopDelivering()
{
    if (!m_delivering)
        return;
    m_delivering = false;
    ++m_generation;
    m_bus.disconnect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                     SLOT(onNameOwnerChanged(QString, QString, QString)));
    m_bus.disconnect(QString(), mprisbus::path, mprisbus::propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(onPropertiesChanged(QDBusMessage)));
    m_bus.disconnect(QString(), mprisbus::path, mprisbus::playerInterface, QStringLiteral("Seeked"), this,
                     SLOT(onSeeked(QDBusMessage)));
    // Kept state is dropped, so the next start reads every player afresh.
    m_players.clear();
}

QCoro::Task<> MprisNotificationCenter::lookUpOwners(quint64 generation)
{
    QPointer<MprisNotificationCenter> self(this);
    // The owners are asked one after another; after each await the centre may be gone or delivery
    // restarted, and then the rest of the loop is abandoned.
    for (const PlayerKind kind : allPlayerKinds) {
        const auto name = PlayerCatalog::mprisName(kind);
        if (!name)
            continue;
        QDBusMessage ask = busDaemonCall(QStringLiteral("GetNameOwner"));
        ask << *name;
        const QDBusPendingCall call = m_bus.asyncCall(ask, callTimeoutMs);
        const QDBusMessage reply = co_await call;
        if (!self || generation != m_generation)
            co_return;
        if (reply.type() != QDBusMessage::ReplyMessage)
            continue; // not running now; its launch will be seen
        const QString owner = reply.arguments().value(0).toString();
        // NameOwnerChanged may have tracked this owner during the await, and tracking it again
        // would reset its kept properties.
        if (!owner.isEmpty() && !m_players.contains(owner))
            track(owner, kind);
    }
}

void MprisNotificationCenter::track(const QString &owner, PlayerKind kind)
{
    Player player;
    player.kind = kind;
    // Any entry already kept for this owner is replaced by an empty one before the first reading.
    m_players[owner] = player;
    seed(owner, m_generation);
}

QCoro::Task<> MprisNotificationCenter::seed(QString owner, quint64 generation)
{
    QPointer<MprisNotificationCenter> self(this);
    const auto found = m_players.find(owner);
    // At most one GetAll runs per player; a second request while one is outstanding returns at
    // once.
    if (found == m_players.end() || found->second.seeding)
        co_return;
    found->second.seeding = true;
    const QDBusPendingCall call = m_bus.asyncCall(getAllCall(owner), callTimeoutMs);
    const QDBusMessage reply = co_await call;
    if (!self || generation != m_generation)
        co_return;
    // The map is searched again because the player may have been erased while the call was
    // waiting.
    const auto it = m_players.find(owner);
    if (it == m_players.end())
        co_return; // gone meanwhile
    Player &player = it->second;
    // Cleared before the error check so a failed reading can be retried by the next change.
    player.seeding = false;
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return; // a later change tries again
    // The reply was sent after any change that arrived before it, so it is the newer news.
    const QVariantMap fetched = plainDBusValue(reply.arguments().value(0)).toMap();
    // Fetched values overwrite ones stored from changes received meanwhile.
    for (auto p = fetched.begin(); p != fetched.end(); ++p)
        player.properties.insert(p.key(), p.value());
    if (std::exchange(player.postWhenSeeded, false))
        post(player, std::exchange(player.pendingPosition, std::nullopt));
}

void MprisNotificationCenter::postOrSeed(const QString &owner, std::optional<qint64> positionUs)
{
    const auto it = m_players.find(owner);
    if (it == m_players.end())
        return;
    Player &player = it->second;
    // A notification carries the player's whole state: until both its status and its track are
    // known, it waits for the first reading.
    if (player.properties.contains(kStatusKey) && player.properties.contains(kMetadataKey) && !player.seeding) {
        post(player, positionUs);
        return;
    }
    player.postWhenSeeded = true;
    // A later change without a position keeps the pending position from an earlier Seeked.
    if (positionUs)
        player.pendingPosition = positionUs;
    if (!player.seeding)
        seed(owner, m_generation);
}

void MprisNotificationCenter::post(const Player &player, std::optional<qint64> positionUs)
{
    Q_EMIT notificationPosted(notificationName(player.kind), userInfo(player.properties, positionUs));
}

void MprisNotificationCenter::onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    if (!m_delivering || !name.startsWith(mprisbus::prefix))
        return;
    // Any MPRIS name can give a bundle ID, but only known player kinds are tracked below; the
    // launch and termination signals still go out for the others.
    const auto bundleID = PlayerCatalog::bundleIDForMprisName(name);
    if (!bundleID)
        return;
    if (const auto kind = PlayerCatalog::kind(*bundleID)) {
        // A player handing over to a new connection gets its old owner's state dropped and its new
        // owner read afresh.
        if (!oldOwner.isEmpty())
            m_players.erase(oldOwner);
        // The first look-up may have found this owner already (unique names are never reused).
        if (!newOwner.isEmpty() && !m_players.contains(newOwner))
            track(newOwner, *kind);
    }
    if (!oldOwner.isEmpty())
        Q_EMIT applicationTerminated(*bundleID);
    if (!newOwner.isEmpty())
        Q_EMIT applicationLaunched(*bundleID);
}

void MprisNotificationCenter::onPropertiesChanged(const QDBusMessage &message)
{
    if (!m_delivering)
        return;
    const QVariantList arguments = message.arguments();
    // Only changes to the MPRIS player interface count; other interfaces on the same path are
    // ignored.
    if (arguments.value(0).toString() != mprisbus::playerInterface)
        return;
    // Signals are matched to a player by the sender's unique connection name.
    const auto it = m_players.find(message.service());
    if (it == m_players.end())
        return; // not one of the two players
    const QVariantMap changed = plainDBusValue(arguments.value(1)).toMap();
    bool news = false;
    // Only a new status or track makes news; changes to other properties are not kept and post
    // nothing.
    for (const QString &key : {kStatusKey, kMetadataKey}) {
        if (const auto value = changed.find(key); value != changed.end()) {
            it->second.properties.insert(key, *value);
            news = true;
        }
    }
    if (news)
        postOrSeed(message.service(), std::nullopt);
}

void MprisNotificationCenter::onSeeked(const QDBusMessage &message)
{
    if (!m_delivering || !m_players.contains(message.service()))
        return;
    // Seeked carries the new position in microseconds; a non-numeric value is ignored and a
    // fractional one truncated.
    const auto position = numberFrom(plainDBusValue(message.arguments().value(0)));
    if (!position)
        return;
    postOrSeed(message.service(), qint64(*position));
}

// bridge

PlayerBroadcastBridge::PlayerBroadcastBridge(Handler handler, Lifecycle lifecycle, PlayerNotificationCenter &center,
                                             QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_lifecycle(std::move(lifecycle)), m_center(&center)
{
}

PlayerBroadcastBridge::~PlayerBroadcastBridge() { unsubscribe(); }

void PlayerBroadcastBridge::subscribe()
{
    // A centre that has been destroyed leaves the bridge unsubscribed.
    if (m_subscribed || !m_center)
        return;
    m_subscribed = true;
    // Each connection is kept so unsubscribe can cut exactly these.
    m_connections << connect(m_center, &PlayerNotificationCenter::notificationPosted, this, &PlayerBroadcastBridge::received);
    const auto lifecycle = [this](const QString &bundleID) { appLifecycle(bundleID); };
    m_connections << connect(m_center, &PlayerNotificationCenter::applicationLaunched, this, lifecycle);
    m_connections << connect(m_center, &PlayerNotificationCenter::applicationTerminated, this, lifecycle);
    m_center->addObserver(this);
}

void PlayerBroadcastBridge::unsubscribe()
{
    if (!m_subscribed)
        return;
    m_subscribed = false;
    // The list is swapped out empty, so a second unsubscribe finds nothing to disconnect.
    for (const auto &connection : std::exchange(m_connections, {}))
        disconnect(connection);
    // Removing the last observer stops the centre's delivery.
    if (m_center)
        m_center->removeObserver(this);
}

void PlayerBroadcastBridge::received(const QString &name, const std::optional<QVariantMap> &userInfo)
{
    std::optional<PlayerKind> kind;
    if (name == PlayerNotificationCenter::spotifyNotification)
        kind = PlayerKind::spotify;
    else if (name == PlayerNotificationCenter::musicNotification)
        kind = PlayerKind::appleMusic;
    if (!kind)
        return;
    // A notification without information gives no broadcast, so the handler is not called.
    const auto broadcast = PlayerBroadcast::from(*kind, userInfo);
    if (broadcast && m_handler)
        m_handler(*broadcast);
}

void PlayerBroadcastBridge::appLifecycle(const std::optional<QString> &bundleID)
{
    // Launches and terminations of applications that are not known players are dropped here.
    if (!bundleID || !PlayerCatalog::kind(*bundleID))
        return;
    if (m_lifecycle)
        m_lifecycle();
}

} // namespace tavrenhold
