/*
 * Turns the panes' idle signals into what the notch views draw, and keeps the shell's phase,
 * focused, landed and active pane. compose() builds an IdleComposition (pinned item, identity,
 * rotor, progress) from the live panes; the size getters derive widths, heights and radii from
 * that composition, the phase, the settings and the hardware geometry. Every state change ends in
 * refresh(), which recomposes, rereads all notifying properties and fires the notifications of
 * those that moved. Two coroutines feed refresh: the rotor loop steps the shown rotor index, and
 * the pulse reset brings the pulse scale back to 1. The constructor sets the baseline values;
 * start() then takes the first pulse and refresh.
 */
#include "NotchShellModel.h"

#include "app/NotchSettings.h"
#include "app/PanePreferences.h"
#include "design/Motion.h"
#include "design/Symbols.h"
#include "music/MusicPane.h"
#include "platform/Defaults.h"
#include "platform/SystemAppearance.h"

#include <QJSEngine>
#include <QMetaMethod>
#include <QMetaProperty>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tavrenhold {

namespace {

// Panes already destroyed (null QPointer) are skipped, and the set merges panes that share an id.
std::set<PaneID> idsOf(const std::vector<QPointer<NotchPane>> &panes)
{
    std::set<PaneID> ids;
    for (const auto &pane : panes) {
        if (pane)
            ids.insert(pane->id());
    }
    return ids;
}

bool contains(const std::vector<PaneID> &ids, PaneID id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A fraction for drawing: within 0 … 1, and 0 for anything that is not a number.
double unit(double value)
{
    // Written as !(value > 0) so that NaN, for which every comparison is false, falls to 0 along
    // with negatives: -0.3 gives 0, 0.4 stays 0.4, 1.7 gives 1.
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

// The Style colour that stands for a pane in the collapsed bar.
QString accentOf(PaneID pane)
{
    // Music maps to the plain ink colour rather than an accent of its own.
    switch (pane) {
    case PaneID::usage: return QStringLiteral("usageAccent");
    case PaneID::music: return QStringLiteral("ink");
    case PaneID::clipboard: return QStringLiteral("clipboardAccent");
    case PaneID::notes: return QStringLiteral("notesAccent");
    case PaneID::drop: return QStringLiteral("dropAccent");
    case PaneID::focus: return QStringLiteral("focusAccent");
    }
    // Reached only for a value outside the enum's listed cases.
    return QStringLiteral("ink");
}

QUrl symbolUrl(const QString &name)
{
    const auto path = Symbols::path(name);
    // An empty QUrl when Symbols knows no path for the name; otherwise "qrc" is put in front of
    // the resource path.
    return path ? QUrl(QStringLiteral("qrc") + *path) : QUrl();
}

QVariantList levelList(const std::vector<float> &levels)
{
    QVariantList list;
    list.reserve(qsizetype(levels.size()));
    for (float level : levels)
        list.append(double(level));
    return list;
}

// A waveform plays when any bar stands above the still height.
bool isPlaying(const std::vector<float> &levels)
{
    // For example {0.02, 0.05} is still, while {0.02, 0.07} plays.
    return std::any_of(levels.begin(), levels.end(), [](float level) { return level > 0.06f; });
}

// `withLevels` false leaves a waveform's levels out (the rotor hands them apart).
QVariantMap entryMap(const IdleEntry &entry, bool withLevels = true)
{
    QVariantMap map;
    map.insert(QStringLiteral("pane"), rawValue(entry.pane));
    map.insert(QStringLiteral("accent"), accentOf(entry.pane));
    // Only the usage pane carries help text; every other entry gets an empty string.
    map.insert(QStringLiteral("help"), entry.pane == PaneID::usage ? QStringLiteral("Click to see model usage") : QString());
    // The last branch catches every item type other than artwork, waveform, ring and badge, and
    // draws it as a glyph.
    std::visit(
        [&map, withLevels](const auto &item) {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, IdleArtwork>) {
                map.insert(QStringLiteral("kind"), QStringLiteral("artwork"));
                map.insert(QStringLiteral("hasImage"), item.image.has_value());
                // An empty id when the artwork has no image, alongside hasImage false.
                map.insert(QStringLiteral("imageId"), item.image ? item.image->id : QString());
            } else if constexpr (std::is_same_v<T, IdleWaveform>) {
                map.insert(QStringLiteral("kind"), QStringLiteral("waveform"));
                // Even without the levels the entry still says whether the waveform plays,
                // computed from those same levels.
                if (withLevels)
                    map.insert(QStringLiteral("levels"), levelList(item.levels));
                map.insert(QStringLiteral("isPlaying"), isPlaying(item.levels));
            } else if constexpr (std::is_same_v<T, IdleRing>) {
                map.insert(QStringLiteral("kind"), QStringLiteral("ring"));
                map.insert(QStringLiteral("progress"), unit(item.progress));
                map.insert(QStringLiteral("label"), item.label);
                map.insert(QStringLiteral("hasSpan"), item.span.has_value());
                // With no span both ends are null QDateTime values, and hasSpan is false.
                map.insert(QStringLiteral("spanStart"), item.span ? item.span->lower : QDateTime());
                map.insert(QStringLiteral("spanEnd"), item.span ? item.span->upper : QDateTime());
            } else if constexpr (std::is_same_v<T, IdleBadge>) {
                map.insert(QStringLiteral("kind"), QStringLiteral("badge"));
                map.insert(QStringLiteral("symbol"), item.symbol);
                map.insert(QStringLiteral("symbolUrl"), symbolUrl(item.symbol));
                map.insert(QStringLiteral("text"), item.text);
            } else {
                map.insert(QStringLiteral("kind"), QStringLiteral("glyph"));
                map.insert(QStringLiteral("symbol"), item.symbol);
                map.insert(QStringLiteral("symbolUrl"), symbolUrl(item.symbol));
            }
        },
        entry.item);
    return map;
}

// The artwork that travels between the bar and the open Music pane: the identity's, else the pinned one's.
std::optional<IdleArtwork> travellingArtwork(const IdleComposition &c)
{
    // Identity is checked first, so its artwork wins when both identity and pinned carry one.
    for (const auto *entry : {&c.identity, &c.pinned}) {
        if (*entry) {
            if (const auto *art = std::get_if<IdleArtwork>(&(*entry)->item))
                return *art;
        }
    }
    return std::nullopt;
}

QVariantMap optionalEntryMap(const std::optional<IdleEntry> &entry) { return entry ? entryMap(*entry) : QVariantMap(); }

const std::vector<float> *levelsOf(const IdleEntry &entry)
{
    // Null for every item that is not a waveform.
    const auto *wave = std::get_if<IdleWaveform>(&entry.item);
    return wave ? &wave->levels : nullptr;
}

} // namespace

NotchShellModel::NotchShellModel(std::vector<NotchPane *> panes, const NotchGeometry &geometry, platform::Defaults &defaults,
                                 NotchSettings &settings, PanePreferences &preferences, platform::SystemAppearance &appearance,
                                 Clock &clock, QObject *parent)
    : QObject(parent), m_geometry(geometry), m_defaults(defaults), m_settings(settings), m_preferences(preferences),
      m_appearance(appearance), m_clock(clock)
{
    // Null panes are dropped here; later ones that get destroyed show up as null QPointers and are
    // skipped where read.
    for (NotchPane *pane : panes) {
        if (pane)
            m_panes.emplace_back(pane);
    }

    // The focused pane is chosen in this order: the stored one if it is still visible, else the
    // first visible, else the first pane at all, else music. For example a stored "notes" that is
    // now hidden, with visible {music, clipboard}, gives music.
    std::vector<PaneID> visible = visibleOrder(m_preferences, idsOf(m_panes));
    const std::optional<PaneID> stored = paneFromRaw(m_defaults.string(focusedPaneKey).value_or(QString()));
    PaneID chosen = PaneID::music;
    if (stored && contains(visible, *stored))
        chosen = *stored;
    else if (!visible.empty())
        chosen = visible.front();
    else if (!m_panes.empty())
        chosen = m_panes.front()->id();
    // The order is never left empty here: with nothing visible it holds just the chosen pane.
    if (visible.empty())
        visible = {chosen};
    m_order = std::move(visible);
    m_focused = chosen;
    m_landed = chosen;

    // Any change of a pane's idle signal or content height, or of these settings, recomposes and
    // retells.
    for (const auto &pane : m_panes)
        watch(pane);
    connect(&m_settings, &NotchSettings::collapsedWidthChanged, this, &NotchShellModel::refresh);
    connect(&m_settings, &NotchSettings::collapsedHeightChanged, this, &NotchShellModel::refresh);
    connect(&m_settings, &NotchSettings::showCollapsedProgressChanged, this, &NotchShellModel::refresh);
    connect(&m_settings, &NotchSettings::expandedWidthChanged, this, &NotchShellModel::refresh);
    connect(&m_appearance, &platform::SystemAppearance::reduceMotionChanged, this, &NotchShellModel::refresh);

    // Baseline values, so the first refresh fires only what differs from them rather than every
    // notification.
    m_shown = compose();
    m_told = watchedValues();
    m_toldGeometry = m_geometry;
}

NotchShellModel::~NotchShellModel()
{
    // Wakes the sleeping rotor and pulse tasks, which then end without touching the model.
    m_life.cancel();
    // The rotor has its own token, separate from the life token that the pulse tasks wait on.
    m_rotor.cancel();
}

void NotchShellModel::watch(NotchPane *pane)
{
    connect(pane, &NotchPane::idleChanged, this, &NotchShellModel::refresh);
    connect(pane, &NotchPane::contentHeightChanged, this, &NotchShellModel::refresh);
    // A pane that goes away counts as missing from then on.
    connect(pane, &QObject::destroyed, this, &NotchShellModel::refresh, Qt::QueuedConnection);
}

// Follows the preferences' order, not the panes' order; a pane missing from preferences.order()
// never becomes visible.
std::vector<PaneID> NotchShellModel::visibleOrder(const PanePreferences &preferences, const std::set<PaneID> &available)
{
    std::vector<PaneID> visible;
    for (PaneID id : preferences.order()) {
        if (available.contains(id) && !preferences.hidden().contains(id))
            visible.push_back(id);
    }
    return visible;
}

// ---- Operations

void NotchShellModel::start()
{
    // Records the current pulse total first, so a pulse that was already there when starting still
    // bumps the scale once.
    notePulse();
    refresh();
}

void NotchShellModel::startServices()
{
    // Only a music pane that really is a MusicPane gets its services started; otherwise nothing
    // happens.
    if (auto *music = qobject_cast<MusicPane *>(pane(PaneID::music)))
        music->startServices();
}

void NotchShellModel::setPhase(NotchPhase phase)
{
    if (phase == m_phase)
        return;
    const NotchPhase old = m_phase;
    // Landing catches up with focus before opening, so the open panel shows the focused pane.
    if (phase == NotchPhase::expanded && m_landed != m_focused)
        setLanded(m_focused);
    m_phase = phase;
    // Opening activates the landed pane and leaving the expanded phase deactivates it; a change
    // between idle and proximity touches no activation.
    if (phase == NotchPhase::expanded)
        setActive(m_landed);
    else if (old == NotchPhase::expanded)
        setActive(std::nullopt);
    notePulse();
    refresh();
}

void NotchShellModel::land(PaneID id)
{
    // An id with no live pane is ignored, leaving landing and focus as they were.
    if (!pane(id))
        return;
    setLanded(id);
    focus(id);
    // While collapsed no pane is active; the landed pane is activated only once the panel opens.
    if (isExpanded())
        setActive(id);
    refresh();
}

void NotchShellModel::land(const QString &pane)
{
    // Names that are no pane's raw value are ignored.
    if (const auto id = paneFromRaw(pane))
        land(*id);
}

void NotchShellModel::setActive(std::optional<PaneID> id)
{
    // The old pane is deactivated before the new one is activated; a pane that has gone away is
    // skipped but its id is still replaced.
    if (id == m_activated)
        return;
    if (m_activated) {
        if (NotchPane *old = pane(*m_activated))
            old->deactivate();
    }
    m_activated = id;
    if (id) {
        if (NotchPane *next = pane(*id))
            next->activate();
    }
}

void NotchShellModel::syncPanePreferences()
{
    std::vector<PaneID> visible = visibleOrder(m_preferences, idsOf(m_panes));
    // Unlike the constructor this falls back to the first pane, not the focused one; with no panes
    // at all the order becomes empty.
    if (visible.empty()) {
        if (NotchPane *first = m_panes.empty() ? nullptr : m_panes.front().data())
            visible = {first->id()};
    }
    m_order = visible;
    // When the focused pane is no longer visible, focus, landing and, while open, activation all
    // move to the first visible pane.
    if (!visible.empty() && !contains(visible, m_focused)) {
        const PaneID first = visible.front();
        focus(first);
        setLanded(first);
        if (isExpanded())
            setActive(first);
    }
    refresh();
}

void NotchShellModel::focus(PaneID id)
{
    if (id == m_focused)
        return;
    m_focused = id;
    // Persisted under focusedPaneKey, which the constructor reads back on the next launch.
    m_defaults.set(focusedPaneKey, rawValue(id));
}

// Landing, unlike focus, is not persisted.
void NotchShellModel::setLanded(PaneID id) { m_landed = id; }

void NotchShellModel::setGeometry(const NotchGeometry &geometry)
{
    if (geometry == m_geometry)
        return;
    m_geometry = geometry;
    refresh();
}

void NotchShellModel::setHidesCollapsed(bool hides)
{
    if (hides == m_hidesCollapsed)
        return;
    m_hidesCollapsed = hides;
    refresh();
}

// ---- Rotor

void NotchShellModel::runRotor(int count)
{
    // Any running loop is ended before a new one starts; with fewer than two entries nothing
    // rotates and the index goes back to 0.
    m_rotor.cancel();
    if (count < 2) {
        setRotorIndex(0);
        return;
    }
    // Each loop gets a fresh token from renew(), so cancelling affects only the newest one; the
    // task runs on without being awaited.
    rotorLoop(QPointer(this), m_clock, count, m_rotor.renew());
}

void NotchShellModel::syncRotor() { runRotor(int(composition().rotor.size())); }

void NotchShellModel::cancelRotor() { m_rotor.cancel(); }

QCoro::Task<> NotchShellModel::rotorLoop(QPointer<NotchShellModel> self, Clock &clock, int count, CancelToken token)
{
    // The count is fixed when the loop starts: with 3 entries the index goes 0, 1, 2, 0 one dwell
    // apart. A rotor that changes size needs syncRotor() to restart it.
    while (!token.isCancelled()) {
        co_await clock.sleepFor(Motion::rotationDwell, token);
        // The token is checked again after waking, since the sleep ends on cancellation too, and
        // the model may be gone by then.
        if (token.isCancelled() || !self)
            co_return;
        self->setRotorIndex((self->m_rotorIndex + 1) % count);
    }
}

void NotchShellModel::setRotorIndex(int index)
{
    if (index == m_rotorIndex)
        return;
    m_rotorIndex = index;
    refresh();
}

// ---- Pulse

void NotchShellModel::notePulse()
{
    const int total = pulse();
    // Any change of the total bumps the scale, whether pulses were added or removed.
    if (total == m_lastPulse)
        return;
    m_lastPulse = total;
    setPulseScale(pulsePeak);
    // Every pulse task waits on the life token, so the destructor's cancel ends them all.
    pulseReset(QPointer(this), m_clock, m_life);
}

QCoro::Task<> NotchShellModel::pulseReset(QPointer<NotchShellModel> self, Clock &clock, CancelToken life)
{
    co_await clock.sleepFor(pulseHold, life);
    if (life.isCancelled() || !self)
        co_return;
    self->setPulseScale(1.0);
}

void NotchShellModel::setPulseScale(double scale)
{
    if (scale == m_pulseScale)
        return;
    m_pulseScale = scale;
    refresh();
}

int NotchShellModel::pulse() const
{
    // Sum of the live panes' pulse counters.
    int total = 0;
    for (const auto &pane : m_panes) {
        if (pane)
            total += pane->idle().pulse;
    }
    return total;
}

// ---- Panes

NotchPane *NotchShellModel::pane(PaneID id) const
{
    for (const auto &pane : m_panes) {
        if (pane && pane->id() == id)
            return pane;
    }
    return nullptr;
}

QObject *NotchShellModel::paneObject(const QString &name) const
{
    const auto id = paneFromRaw(name);
    NotchPane *found = id ? pane(*id) : nullptr;
    // C++ ownership keeps the JS garbage collector from deleting a pane it was handed.
    if (found)
        QJSEngine::setObjectOwnership(found, QJSEngine::CppOwnership);
    return found;
}

std::vector<NotchPane *> NotchShellModel::panes() const
{
    std::vector<NotchPane *> out;
    for (const auto &pane : m_panes) {
        if (pane)
            out.push_back(pane);
    }
    return out;
}

// ---- Composition

IdleComposition NotchShellModel::composition() const { return compose(); }

IdleComposition NotchShellModel::compose() const
{
    IdleComposition c;
    const PaneID focusedId = m_focused;
    NotchPane *focusedPane = pane(focusedId);
    // Read once up front; a missing focused pane means no identity, no focused rotating item and
    // no focused progress.
    const std::optional<IdleSignal> focused = focusedPane ? std::optional(focusedPane->idle()) : std::nullopt;

    // Each pane's signal, read once, in the panes' order.
    std::vector<std::pair<PaneID, IdleSignal>> offers;
    for (const auto &p : m_panes) {
        if (p)
            offers.emplace_back(p->id(), p->idle());
    }

    for (const auto &[id, signal] : offers) {
        // Pinned is taken from the first pane in the panes' order that offers one; the rest are
        // ignored.
        if (signal.pinnedLeading) {
            c.pinned = IdleEntry{id, *signal.pinnedLeading};
            break;
        }
    }

    if (focused && focused->identity) {
        const IdleItem &item = *focused->identity;
        const bool pinnedHere = c.pinned && c.pinned->pane == focusedId;
        const bool pinnedSame = c.pinned && c.pinned->item == item;
        // The identity is dropped when the focused pane is the one pinned, or when the pinned item
        // is the same item, so nothing shows twice.
        if (!pinnedHere && !pinnedSame)
            c.identity = IdleEntry{focusedId, item};
    }

    std::vector<IdleEntry> candidates;
    // The focused pane's rotating item of any kind comes first; other panes join only with
    // waveforms.
    if (focused && focused->rotating)
        candidates.push_back(IdleEntry{focusedId, *focused->rotating});
    for (const auto &[id, signal] : offers) {
        if (id == focusedId || !signal.rotating)
            continue;
        if (std::holds_alternative<IdleWaveform>(*signal.rotating))
            candidates.push_back(IdleEntry{id, *signal.rotating});
    }
    // Candidates equal to the pinned item, the identity or an earlier rotor entry are skipped, so
    // each item shows at most once.
    for (IdleEntry &candidate : candidates) {
        const auto sameItem = [&candidate](const IdleEntry &e) { return e.item == candidate.item; };
        if (c.pinned && sameItem(*c.pinned))
            continue;
        if (c.identity && sameItem(*c.identity))
            continue;
        if (std::any_of(c.rotor.begin(), c.rotor.end(), sameItem))
            continue;
        c.rotor.push_back(std::move(candidate));
    }

    // Progress is the focused pane's; failing that, the music pane's if it offers any. The loop
    // stops at the music pane whether or not it has progress.
    if (focused && focused->progress) {
        c.progress = focused->progress;
        c.progressPane = focusedId;
    } else {
        for (const auto &[id, signal] : offers) {
            if (id != PaneID::music)
                continue;
            if (signal.progress) {
                c.progress = signal.progress;
                c.progressPane = PaneID::music;
            }
            break;
        }
    }
    return c;
}

bool NotchShellModel::showsCollapsedProgress() const
{
    // The progress line under the bar needs both the standard collapsed height and the setting
    // turned on.
    return m_settings.collapsedHeight() == CollapsedHeight::standard && m_settings.showCollapsedProgress();
}

std::optional<NotchImage> NotchShellModel::artworkImage(const QString &id) const
{
    // Only the shown identity and pinned entries are searched; rotor entries carry no artwork
    // image.
    const IdleComposition &c = shown();
    for (const auto *entry : {&c.identity, &c.pinned}) {
        if (!*entry)
            continue;
        if (const auto *art = std::get_if<IdleArtwork>(&(*entry)->item); art && art->image && art->image->id == id)
            return art->image;
    }
    return std::nullopt;
}

// ---- Sizes

double NotchShellModel::surfaceHeight() const
{
    const double h = m_geometry.hardwareHeight;
    const bool standard = m_settings.collapsedHeight() == CollapsedHeight::standard;
    switch (m_phase) {
    // Standard height is 44 idle and 47 near; otherwise the hardware notch height, at least 1,
    // plus 3 when near.
    case NotchPhase::idle: return standard ? 44 : std::max(h, 1.0);
    case NotchPhase::proximity: return standard ? 47 : std::max(h, 1.0) + 3;
    case NotchPhase::expanded: {
        NotchPane *landed = pane(m_landed);
        // The landed pane's content plus 76 + 18 + 18 = 112 for pills and paddings: content 200
        // gives 312. A missing landed pane gives 320.
        return landed ? landed->contentHeight() + 76 + 18 + 18 : 320;
    }
    }
    // Reached only for a phase value outside the enum's cases.
    return 44;
}

std::pair<double, double> NotchShellModel::wingWidths() const
{
    const IdleComposition &c = shown();
    const bool near = isProximity();
    double leading = 0;
    // Leading width is 14 (15.5 near) plus 46 for a pinned item plus 32 for an identity: both at
    // idle give 14 + 46 + 32 = 92.
    if (c.hasLeading()) {
        leading = near ? 15.5 : 14;
        if (c.pinned)
            leading += 46;
        if (c.identity)
            leading += 32;
    }
    // Trailing width is 60 (61.5 near) whenever the rotor has entries, and 0 otherwise.
    const double trailing = c.rotor.empty() ? 0 : near ? 61.5 : 60;
    return {leading, trailing};
}

double NotchShellModel::targetWidth() const
{
    if (isExpanded())
        return m_settings.expandedWidth();
    const double w = m_geometry.hardwareWidth;
    // In notch mode the collapsed surface is exactly the hardware width, with no wings.
    if (m_settings.collapsedWidth() == CollapsedWidth::notch)
        return w;
    const auto [leading, trailing] = wingWidths();
    // Without wings the bar is still 14 (15.5 near) wider than the notch. With wings, hardware
    // width 200, leading 92 and trailing 60 give 352.
    if (leading == 0 && trailing == 0)
        return w + (isProximity() ? 15.5 : 14);
    return w + leading + trailing;
}

double NotchShellModel::surfaceShift() const
{
    if (isExpanded() || m_settings.collapsedWidth() == CollapsedWidth::notch)
        return 0;
    const auto [leading, trailing] = wingWidths();
    // Moves the surface so the notch stays between the wings: leading 92 and trailing 60 give (60
    // − 92) / 2 = −16.
    return (trailing - leading) / 2;
}

double NotchShellModel::surfaceWidth() const
{
    if (isExpanded())
        return m_settings.expandedWidth();
    // Collapsed, the surface is never narrower than the hardware notch.
    return std::max(targetWidth(), m_geometry.hardwareWidth);
}

double NotchShellModel::cornerRadius() const
{
    if (isExpanded())
        return 32;
    // 0.4 of the height rounded, at most 17: height 44 gives round(17.6) = 18, capped at 17;
    // height 32 gives 13.
    return std::min(std::round(surfaceHeight() * 0.4), 17.0);
}

double NotchShellModel::collapsedHeight() const
{
    if (m_settings.collapsedHeight() == CollapsedHeight::standard)
        return 44;
    return std::max(m_geometry.hardwareHeight, 1.0);
}

// Hiding affects only the collapsed bar; the expanded surface always stays opaque.
double NotchShellModel::surfaceOpacity() const { return m_hidesCollapsed && !isExpanded() ? 0 : 1; }

bool NotchShellModel::reduceMotion() const { return m_appearance.reduceMotion(); }

double NotchShellModel::slotHeight(PaneID id) const
{
    NotchPane *p = pane(id);
    // A missing pane still gets a slot of missingPaneHeight.
    return p ? p->contentHeight() : missingPaneHeight;
}

// ---- Values for views

QStringList NotchShellModel::orderNames() const
{
    QStringList names;
    for (PaneID id : m_order)
        names.append(rawValue(id));
    return names;
}

QVariantList NotchShellModel::pills() const
{
    QVariantList list;
    for (PaneID id : m_order) {
        list.append(QVariantMap{{QStringLiteral("pane"), rawValue(id)},
                                {QStringLiteral("title"), title(id)},
                                {QStringLiteral("caption"), title(id).toUpper()},
                                {QStringLiteral("symbol"), symbol(id)},
                                {QStringLiteral("symbolUrl"), symbolUrl(symbol(id))}});
    }
    return list;
}

int NotchShellModel::landedIndex() const
{
    const auto it = std::find(m_order.begin(), m_order.end(), m_landed);
    // 0 when the landed pane is not in the visible order.
    return it == m_order.end() ? 0 : int(it - m_order.begin());
}

double NotchShellModel::expandedWidth() const { return m_settings.expandedWidth(); }

QVariantMap NotchShellModel::contentHeights() const
{
    QVariantMap map;
    // Every id in allPanes gets a height, present or not, so views can look up any pane.
    for (PaneID id : allPanes)
        map.insert(rawValue(id), slotHeight(id));
    return map;
}

QVariantMap NotchShellModel::contentViews() const
{
    QVariantMap map;
    for (const auto &pane : m_panes) {
        // When two panes share an id, the first one's content is used.
        if (pane && !map.contains(rawValue(pane->id())))
            map.insert(rawValue(pane->id()), pane->content());
    }
    return map;
}

bool NotchShellModel::showsWings() const { return m_settings.collapsedWidth() == CollapsedWidth::compact; }

QVariantMap NotchShellModel::pinnedEntry() const { return optionalEntryMap(shown().pinned); }

QVariantMap NotchShellModel::identityEntry() const { return optionalEntryMap(shown().identity); }

QVariantList NotchShellModel::rotorEntries() const
{
    QVariantList list;
    // Levels are left out here so that levels moving alone change rotorLevels' value, not this
    // list's, unless isPlaying flips.
    for (const IdleEntry &entry : shown().rotor)
        list.append(entryMap(entry, false));
    return list;
}

QVariantList NotchShellModel::rotorLevels() const
{
    QVariantList list;
    for (const IdleEntry &entry : shown().rotor) {
        const auto *levels = levelsOf(entry);
        // A non-waveform entry gets an empty list, keeping indices aligned with rotorEntries.
        list.append(levels ? QVariant(levelList(*levels)) : QVariant(QVariantList()));
    }
    return list;
}

int NotchShellModel::shownRotorIndex() const
{
    const int n = int(shown().rotor.size());
    if (n == 0)
        return 0;
    // The rotor loop's count may be stale after the rotor shrank, so the index is clamped: index 2
    // with two entries shows entry 1.
    return std::clamp(m_rotorIndex, 0, n - 1);
}

double NotchShellModel::progressValue() const
{
    const auto progress = shown().progress;
    return progress ? unit(*progress) : 0;
}

QString NotchShellModel::progressPaneName() const
{
    const auto pane = shown().progressPane;
    return pane ? rawValue(*pane) : QString();
}

QString NotchShellModel::progressTint() const
{
    const auto pane = shown().progressPane;
    return pane ? accentOf(*pane) : QStringLiteral("ink");
}

bool NotchShellModel::showsProgressBar() const
{
    return showsWings() && showsCollapsedProgress() && shown().progress.has_value();
}

double NotchShellModel::progressInset() const
{
    // The line keeps its padding from the sides, but the outline it lies in cannot clip it here
    // (only rectangles clip on every scene graph): so it is shortened until its rounded ends lie
    // inside the outline's bottom corners, which would otherwise cut them off.
    const double cap = progressLineHeight / 2;
    const double r = cornerRadius();
    const double f = flareRadius();
    // The end cap's centre must lie within r − cap of the corner's centre.
    const double dy = r - (progressLineBottom + cap);
    double centre = f + cap;
    // When the cap's centre sits above the corner's centre (dy > 0), its distance from the side is
    // found from a circle of radius r − cap around that centre: inset = r − √((r − cap)² − dy²).
    // Otherwise the flare plus the cap's radius suffices.
    if (dy > 0 && r > cap)
        centre = f + r - std::sqrt(std::max(0.0, (r - cap) * (r - cap) - dy * dy));
    // Never less than the line's own padding.
    return std::max(progressLinePadding, centre - cap);
}

std::optional<IdleArtwork> NotchShellModel::travelArt() const { return travellingArtwork(shown()); }

std::optional<std::vector<float>> NotchShellModel::travelWave() const
{
    const IdleComposition &c = shown();
    if (c.rotor.empty())
        return std::nullopt;
    // Clamped like shownRotorIndex; the wave of the shown entry is preferred, else the first
    // waveform anywhere in the rotor.
    const int shown = std::min(int(c.rotor.size()) - 1, std::max(m_rotorIndex, 0));
    if (const auto *wave = std::get_if<IdleWaveform>(&c.rotor[size_t(shown)].item))
        return wave->levels;
    for (const IdleEntry &entry : c.rotor) {
        if (const auto *wave = std::get_if<IdleWaveform>(&entry.item))
            return wave->levels;
    }
    return std::nullopt;
}

QVariantMap NotchShellModel::travelArtwork() const
{
    const auto art = travelArt();
    if (!art)
        return {};
    return QVariantMap{{QStringLiteral("hasImage"), art->image.has_value()},
                       {QStringLiteral("imageId"), art->image ? art->image->id : QString()}};
}

QList<qreal> NotchShellModel::travelLevels() const
{
    const auto wave = travelWave();
    return wave ? QList<qreal>(wave->begin(), wave->end()) : QList<qreal>();
}

bool NotchShellModel::travelPlaying() const
{
    const auto wave = travelWave();
    return wave && isPlaying(*wave);
}

// Collapsed in notch mode nothing but the hardware notch shows.
bool NotchShellModel::hiddenAtIdle() const { return !isExpanded() && !showsWings(); }

// ---- Change notification

std::vector<QVariant> NotchShellModel::watchedValues() const
{
    // Every property this class declares (from propertyOffset, so QObject's are left out), in
    // declaration order, so that entry i is property offset + i. Properties without a notify
    // signal read as an invalid QVariant and never count as changed.
    const QMetaObject &meta = staticMetaObject;
    std::vector<QVariant> values;
    values.reserve(size_t(meta.propertyCount() - meta.propertyOffset()));
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        values.push_back(property.hasNotifySignal() ? property.read(this) : QVariant());
    }
    return values;
}

void NotchShellModel::refresh()
{
    // Stored before anything is told, so a change made by a listener is compared with the newest values.
    const IdleComposition old = std::exchange(m_shown, compose());
    const std::vector<QVariant> told = std::exchange(m_told, watchedValues());
    const IdleComposition &now = m_shown;

    const QMetaObject &meta = staticMetaObject;
    // Method indices of the notifications to fire, fired in the order they are declared (the
    // geometry's before the sizes that follow from it); several properties may share one.
    std::set<int> due;
    for (size_t i = 0; i < told.size(); ++i) {
        // A changed property names its notify signal by method index; the set merges signals
        // shared by several properties and fires them in ascending index order.
        if (told[i] != m_told[i])
            due.insert(meta.property(meta.propertyOffset() + int(i)).notifySignalIndex());
    }
    // The entries name their picture by id only: new bytes under the same id (a better cover for the
    // same track) are told too, so that the views fetch the picture again.
    const auto signalIndex = [](auto signal) { return QMetaMethod::fromSignal(signal).methodIndex(); };
    // Compared as whole entries, not through the property maps, which carry only the image id.
    if (old.identity != now.identity)
        due.insert(signalIndex(&NotchShellModel::identityChanged));
    if (old.pinned != now.pinned)
        due.insert(signalIndex(&NotchShellModel::pinnedChanged));
    if (travellingArtwork(old) != travellingArtwork(now))
        due.insert(signalIndex(&NotchShellModel::travelArtworkChanged));
    // The same for the screen the notch is on: views that follow it land their sizes at once.
    if (std::exchange(m_toldGeometry, m_geometry) != m_geometry)
        due.insert(signalIndex(&NotchShellModel::geometryChanged));

    const bool rotorMoved = old.rotor != now.rotor;
    const bool compositionMoved = old != now;
    // Each signal is invoked directly by its method index; its return value is not needed.
    for (int index : due)
        std::ignore = meta.method(index).invoke(this, Qt::DirectConnection);
    // The rotor and composition signals go out last, after every property's notification.
    if (rotorMoved)
        Q_EMIT rotorChanged();
    if (compositionMoved)
        Q_EMIT compositionChanged();
}

} // namespace tavrenhold
