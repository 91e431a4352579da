/*
 * Tracks the media players on D-Bus with one Entry per unique connection owner, keyed by that
 * owner. Each Entry holds the player names the owner has claimed, the name preferred for calls,
 * and the player state. start must subscribe to the bus signals and read the players already
 * present before the handlers see any traffic. The handlers then update the entries and emit
 * changed only when some state actually moved. refresh and syncPosition re-read a player
 * asynchronously; after each wait they check the tracker still exists and look the entry up again,
 * because it may have been erased meanwhile.
 */
#include "PlayerTracker.h"

#include "Mpris.h"
#include "base/DBusValue.h"

#include <QPointer>

#include <algorithm>

namespace tavrenhold::adapter {

using namespace mpris;

PlayerTracker::PlayerTracker(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

// Returns false if any subscription fails, if listing fails, or if the tracker is destroyed during
// a wait. Subscribing before listing means a player that appears in between is still heard of, and
// addName ignores a name it already holds.
QCoro::Task<bool> PlayerTracker::start()
{
    QPointer<PlayerTracker> self(this);
    const QString any;
    const QString path = mprisbus::path;
    const bool subscribed =
        m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                      SLOT(onNameOwnerChanged(QString, QString, QString)))
        && m_bus.connect(any, path, mprisbus::propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                         SLOT(onPropertiesChanged(QDBusMessage)))
        && m_bus.connect(any, path, mprisbus::playerInterface, QStringLiteral("Seeked"), this, SLOT(onSeeked(QDBusMessage)));
    if (!subscribed)
        co_return false;

    const auto players = co_await listPlayers(m_bus);
    if (!self || !players)
        co_return false;
    // Read all at once; take the answers in name order so the event order does not depend on timing.
    std::vector<QCoro::Task<std::optional<FetchedPlayer>>> reads;
    for (const BusPlayer &p : *players) {
        addName(p.owner, p.name);
        // Every read is created before the first await, so the reads can overlap instead of
        // running one after another.
        reads.push_back(fetchPlayer(m_bus, p.name));
    }
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const auto fetched = co_await reads[i];
        if (!self)
            co_return false;
        // reads[i] was pushed for players->at(i), so index i pairs each answer with its owner. The
        // lookup is repeated because that owner may have left during an earlier wait.
        Entry *e = find(players->at(i).owner);
        if (!e || !fetched)
            continue;
        e->state.desktopEntry = fetched->desktopEntry;
        applyPlayerProperties(e->state, fetched->properties, fetched->at, m_event);
    }
    co_return true;
}

// The states are copied in m_entries order, so the index chooseNowPlaying returns is also an index
// into m_entries.
std::optional<PlayerTracker::Choice> PlayerTracker::nowPlaying(ChoiceRules rules) const
{
    std::vector<PlayerState> states;
    states.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        states.push_back(e.state);
    const auto chosen = chooseNowPlaying(states, rules);
    if (!chosen)
        return std::nullopt;
    return Choice{m_entries[*chosen].owner, m_entries[*chosen].state};
}

PlayerTracker::Entry *PlayerTracker::find(const QString &owner)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.owner == owner; });
    return it == m_entries.end() ? nullptr : &*it;
}

// Creates the Entry on the owner's first name and never records the same name twice. busName
// switches to this name only when isPreferredName favours it over the current one.
void PlayerTracker::addName(const QString &owner, const QString &name)
{
    Entry *e = find(owner);
    if (!e) {
        m_entries.push_back(Entry{owner, {}, {}});
        e = &m_entries.back();
    }
    if (!e->names.contains(name))
        e->names << name;
    if (isPreferredName(name, e->state.busName))
        e->state.busName = name;
}

// An empty oldOwner means the name was just claimed, and an empty newOwner means it was released.
// A name handed to an already-known owner counts as a change at once. A new owner emits nothing
// here; refresh emits once its properties have been read.
void PlayerTracker::onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    if (!isPlayerName(name))
        return;
    bool changed = false;
    if (!oldOwner.isEmpty()) {
        if (Entry *e = find(oldOwner)) {
            e->names.removeAll(name);
            if (e->names.isEmpty()) {
                // The pointer difference from data() gives the entry's index for erase.
                m_entries.erase(m_entries.begin() + (e - m_entries.data()));
            } else if (e->state.busName == name) {
                e->state.busName.clear();
                for (const QString &n : std::as_const(e->names)) {
                    if (isPreferredName(n, e->state.busName))
                        e->state.busName = n;
                }
            }
            changed = true;
        }
    }
    if (!newOwner.isEmpty()) {
        const bool known = find(newOwner) != nullptr;
        addName(newOwner, name);
        if (known)
            changed = true;
        else
            refresh(newOwner);
    }
    if (changed)
        Q_EMIT this->changed();
}

// The sender's unique name is the key the entries use. The arguments are the interface, the
// changed map and, optionally, the invalidated names; value(2) yields an empty list when that
// third argument is missing.
void PlayerTracker::onPropertiesChanged(const QDBusMessage &message)
{
    Entry *e = find(message.service());
    const QVariantList args = message.arguments();
    if (!e || args.size() < 2)
        return;
    const QString interface = args.at(0).toString();
    const QVariantMap properties = plainDBusValue(args.at(1)).toMap();
    const QStringList invalidated = plainDBusValue(args.value(2)).toStringList();
    const QString owner = e->owner;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool changed = false;

    // On the root interface, only DesktopEntry is tracked.
    if (interface == mprisbus::rootInterface) {
        if (const auto entry = properties.find(QStringLiteral("DesktopEntry"));
            entry != properties.end() && entry->toString() != e->state.desktopEntry) {
            e->state.desktopEntry = entry->toString();
            changed = true;
        }
    } else if (interface == mprisbus::playerInterface) {
        changed = applyPlayerProperties(e->state, properties, now, m_event);
        static const QStringList ours{QStringLiteral("PlaybackStatus"), QStringLiteral("Metadata"), QStringLiteral("Rate"),
                                      QStringLiteral("Position")};
        const bool lostSome =
            std::any_of(invalidated.begin(), invalidated.end(), [](const QString &p) { return ours.contains(p); });
        // An invalidated property that is tracked leaves its value unknown, so the whole player is
        // read again.
        if (lostSome) {
            refresh(owner);
        } else if (changed && !properties.contains(QStringLiteral("Position"))
                   && (properties.contains(QStringLiteral("PlaybackStatus"))
                       || properties.contains(QStringLiteral("Metadata")))) {
            // The position was carried over by reckoning; check it against the player's own.
            syncPosition(owner, kPositionToleranceUs);
        }
    }
    if (changed)
        Q_EMIT this->changed();
}

// applySeek decides whether the seek changed anything. An argument that cannot be read as
// microseconds is ignored.
void PlayerTracker::onSeeked(const QDBusMessage &message)
{
    Entry *e = find(message.service());
    if (!e)
        return;
    const auto us = microsecondsFrom(message.arguments().value(0));
    if (us && e->state.applySeek(*us, QDateTime::currentDateTimeUtc()))
        Q_EMIT changed();
}

void PlayerTracker::pollPosition(const QString &owner) { syncPosition(owner, kPositionToleranceUs); }

QCoro::Task<> PlayerTracker::refresh(QString owner)
{
    QPointer<PlayerTracker> self(this);
    Entry *e = find(owner);
    if (!e)
        co_return;
    // The read goes through the owner's preferred bus name.
    const auto fetched = co_await fetchPlayer(m_bus, e->state.busName);
    if (!self)
        co_return;
    // The player may have gone while we waited; its unique name never comes back.
    e = find(owner);
    if (!e || !fetched)
        co_return;
    bool changed = false;
    if (e->state.desktopEntry != fetched->desktopEntry) {
        e->state.desktopEntry = fetched->desktopEntry;
        changed = true;
    }
    changed |= applyPlayerProperties(e->state, fetched->properties, fetched->at, m_event);
    if (changed)
        Q_EMIT this->changed();
}

// m_positionReads holds the owners whose position read is still in flight. The owner is removed
// after the wait even when its entry is gone. If the tracker itself was destroyed, the function
// returns without touching its members.
QCoro::Task<> PlayerTracker::syncPosition(QString owner, qint64 toleranceUs)
{
    QPointer<PlayerTracker> self(this);
    Entry *e = find(owner);
    // One read at a time per player: a hung one must not pile up calls.
    if (!e || m_positionReads.contains(owner))
        co_return;
    m_positionReads.insert(owner);
    const auto us = co_await fetchPosition(m_bus, e->state.busName);
    if (!self)
        co_return;
    m_positionReads.remove(owner);
    e = find(owner);
    if (e && us && e->state.applyPolledPosition(*us, QDateTime::currentDateTimeUtc(), toleranceUs))
        Q_EMIT changed();
}

} // namespace tavrenhold::adapter
