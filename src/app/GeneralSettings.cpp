/*
 * Backs the General tab of the settings window. Each picker name maps to a fixed list of options:
 * labels() gives their texts, and index() gives the position of the current value read from the
 * notch settings, the appearance or the focus timer. choose() checks the index, writes the model,
 * and calls the layout callback for the screen, expanded width and collapsed height only when the
 * value really changed; setShowProgress does the same. Changes made anywhere to the watched models
 * re-emit changed, so QML re-reads indices and the derived flags, while login and haptics keep
 * their own cached flags and signals.
 */
#include "GeneralSettings.h"

#include "LoginItem.h"
#include "NotchHaptics.h"
#include "NotchSettings.h"
#include "design/Appearance.h"
#include "focus/FocusPane.h"
#include "platform/Defaults.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavrenhold {

namespace {
// Each array lists the enum values in the same order as the matching label list in labels(), so an
// index names the same option in both.
constexpr std::array screens{NotchScreen::builtIn, NotchScreen::main, NotchScreen::cursor};
constexpr std::array themes{ThemeMode::automatic, ThemeMode::light, ThemeMode::dark};
constexpr std::array materials{MaterialMode::liquidGlass, MaterialMode::gradient, MaterialMode::solid};
constexpr std::array collapsedWidths{CollapsedWidth::notch, CollapsedWidth::compact};
constexpr std::array collapsedHeights{CollapsedHeight::notch, CollapsedHeight::standard};

// The four timer lengths the Focus section edits, with their options.
struct FocusField {
    // The name under which this picker appears in pickers and in both maps.
    const char *picker;
    // Member pointer into FocusSettings, so one code path reads and writes any of the four
    // lengths.
    std::int64_t FocusSettings::*field;
    // The allowed values, taken from FocusSettings so that index() and choose() use the same list.
    std::span<const std::int64_t> options;
    QString (*label)(std::int64_t);
};
const std::array focusFields{
    FocusField{"focusLength", &FocusSettings::workMinutes, FocusSettings::workOptions, &GeneralSettings::minutesLabel},
    FocusField{"shortBreak", &FocusSettings::shortBreakMinutes, FocusSettings::shortBreakOptions,
               &GeneralSettings::minutesLabel},
    FocusField{"longBreak", &FocusSettings::longBreakMinutes, FocusSettings::longBreakOptions, &GeneralSettings::minutesLabel},
    FocusField{"longBreakAfter", &FocusSettings::roundsBeforeLong, FocusSettings::roundsOptions,
               &GeneralSettings::roundsLabel},
};

// Linear search over the four entries; any other name gives null, which index() and choose() treat
// as an unknown picker.
const FocusField *focusField(const QString &picker)
{
    for (const FocusField &f : focusFields) {
        if (picker == QLatin1String(f.picker))
            return &f;
    }
    return nullptr;
}

template <typename Range, typename Value>
int indexIn(const Range &range, const Value &value)
{
    const auto it = std::find(std::begin(range), std::end(range), value);
    // The position of the first equal element, or -1 when none matches; looking up dark in themes
    // gives 2.
    return it == std::end(range) ? -1 : int(it - std::begin(range));
}

template <typename Range>
bool inRange(const Range &range, int index)
{
    // Guards every array access in choose(): a -1 from a picker with nothing selected, or an index
    // past the end, is rejected.
    return index >= 0 && index < int(std::size(range));
}
} // namespace

GeneralSettings::GeneralSettings(Models models, std::function<void()> onLayoutChange, QObject *parent)
    : QObject(parent), m_models(models), m_focus(models.focus), m_onLayoutChange(std::move(onLayoutChange))
{
    auto *settings = m_models.settings;
    // Each of these six layout signals re-emits changed, which makes QML re-read indices,
    // showProgress, progressEnabled and resetRoundsTitle.
    for (auto signal : {&NotchSettings::screenChanged, &NotchSettings::expandedWidthChanged,
                        &NotchSettings::collapsedWidthChanged, &NotchSettings::collapsedHeightChanged,
                        &NotchSettings::showCollapsedProgressChanged, &NotchSettings::proximityRadiusChanged})
        connect(settings, signal, this, &GeneralSettings::changed);
    connect(m_models.appearance, &Appearance::themeChanged, this, &GeneralSettings::changed);
    connect(m_models.appearance, &Appearance::materialChanged, this, &GeneralSettings::changed);
    // The focus pane is optional; without it the four focus pickers report -1 and choose() ignores
    // them.
    if (m_focus)
        connect(m_focus, &FocusPane::stateChanged, this, &GeneralSettings::changed);
    // Haptics is read once here, from the given store or else the no-argument default; later
    // changes arrive only through setHaptics.
    m_haptics = m_models.defaults ? NotchHaptics::isEnabled(*m_models.defaults) : NotchHaptics::isEnabled();
    // Replaces the false defaults with the login service's status, emitting loginChanged if either
    // flag differs.
    refreshLogin();
}

QVariantMap GeneralSettings::labels() const
{
    // Maps each option through the label function, so a label's position in the list is its
    // option's index.
    const auto list = [](auto &&range, auto &&label) {
        QStringList out;
        for (const auto &v : range)
            out << label(v);
        return out;
    };
    QVariantMap map;
    map[QStringLiteral("screen")] = QStringList{QStringLiteral("Built-in Display"), QStringLiteral("Main Display"),
                                                QStringLiteral("Display Under Cursor")};
    map[QStringLiteral("theme")] = QStringList{QStringLiteral("Auto"), QStringLiteral("Light"), QStringLiteral("Dark")};
    map[QStringLiteral("material")] =
        QStringList{QStringLiteral("Liquid Glass"), QStringLiteral("Gradient"), QStringLiteral("Solid")};
    map[QStringLiteral("expandedWidth")] =
        list(NotchSettings::expandedWidthOptions, [](double v) { return pointsLabel(std::int64_t(v)); });
    map[QStringLiteral("collapsedWidth")] = QStringList{QStringLiteral("Notch Only"), QStringLiteral("Compact")};
    map[QStringLiteral("collapsedHeight")] = QStringList{QStringLiteral("Notch Only"), QStringLiteral("Standard")};
    map[QStringLiteral("hoverZone")] = list(NotchSettings::proximityRadiusOptions, &hoverLabel);
    for (const FocusField &f : focusFields)
        map[QLatin1String(f.picker)] = list(f.options, f.label);
    return map;
}

int GeneralSettings::index(const QString &picker) const
{
    const NotchSettings &s = *m_models.settings;
    if (picker == QLatin1String("screen"))
        return indexIn(screens, s.screen());
    if (picker == QLatin1String("theme"))
        return indexIn(themes, m_models.appearance->theme());
    if (picker == QLatin1String("material"))
        return indexIn(materials, m_models.appearance->material());
    if (picker == QLatin1String("expandedWidth"))
        return indexIn(NotchSettings::expandedWidthOptions, s.expandedWidth());
    if (picker == QLatin1String("collapsedWidth"))
        return indexIn(collapsedWidths, s.collapsedWidth());
    if (picker == QLatin1String("collapsedHeight"))
        return indexIn(collapsedHeights, s.collapsedHeight());
    if (picker == QLatin1String("hoverZone"))
        return indexIn(NotchSettings::proximityRadiusOptions, s.proximityRadius());
    if (const FocusField *f = focusField(picker))
        return m_focus ? indexIn(f->options, m_focus->state().settings.*(f->field)) : -1;
    return -1;
}

QVariantMap GeneralSettings::indices() const
{
    QVariantMap map;
    // One entry per known picker name, each -1 when its stored value is none of its options.
    for (const QString &picker : pickers)
        map[picker] = index(picker);
    return map;
}

void GeneralSettings::layoutChangedIf(bool changed) const
{
    // Called with false when a setter stored the same value again, so the shell does not lay out
    // again for nothing.
    if (changed && m_onLayoutChange)
        m_onLayoutChange();
}

void GeneralSettings::choose(const QString &picker, int i)
{
    NotchSettings &s = *m_models.settings;
    if (picker == QLatin1String("screen") && inRange(screens, i)) {
        // The comparison is taken before the setter, because afterwards the stored value always
        // equals the new one.
        const bool changed = s.screen() != screens[i];
        s.setScreen(screens[i]);
        layoutChangedIf(changed);
    } else if (picker == QLatin1String("theme") && inRange(themes, i)) {
        m_models.appearance->setTheme(themes[i]);
    } else if (picker == QLatin1String("material") && inRange(materials, i)) {
        m_models.appearance->setMaterial(materials[i]);
    } else if (picker == QLatin1String("expandedWidth") && inRange(NotchSettings::expandedWidthOptions, i)) {
        const bool changed = s.expandedWidth() != NotchSettings::expandedWidthOptions[i];
        s.setExpandedWidth(NotchSettings::expandedWidthOptions[i]);
        layoutChangedIf(changed);
    } else if (picker == QLatin1String("collapsedWidth") && inRange(collapsedWidths, i)) {
        // Collapsed width, theme, material and hover zone do not call layoutChangedIf; their model
        // signals still reach QML through changed.
        s.setCollapsedWidth(collapsedWidths[i]);
    } else if (picker == QLatin1String("collapsedHeight") && inRange(collapsedHeights, i)) {
        const bool changed = s.collapsedHeight() != collapsedHeights[i];
        s.setCollapsedHeight(collapsedHeights[i]);
        layoutChangedIf(changed);
    } else if (picker == QLatin1String("hoverZone") && inRange(NotchSettings::proximityRadiusOptions, i)) {
        s.setProximityRadius(NotchSettings::proximityRadiusOptions[i]);
    } else if (const FocusField *f = focusField(picker); f && m_focus && inRange(f->options, i)) {
        focusBinding(*m_focus, f->field, f->options, f->options[std::size_t(i)]);
    }
}

bool GeneralSettings::showProgress() const { return m_models.settings->showCollapsedProgress(); }

bool GeneralSettings::progressEnabled() const { return m_models.settings->collapsedHeight() != CollapsedHeight::notch; }

void GeneralSettings::setShowProgress(bool show)
{
    // The value is stored even when unchanged; the layout callback runs only when it flipped.
    const bool changed = showProgress() != show;
    m_models.settings->setShowCollapsedProgress(show);
    layoutChangedIf(changed);
}

QString GeneralSettings::resetRoundsTitle() const
{
    if (!m_focus)
        return resetRoundsTitle(0);
    // Counts the rounds at the reference time for the clock's current wall time; with no focus
    // pane the title carries no count.
    return resetRoundsTitle(m_focus->state().rounds(referenceSeconds(m_focus->clock().wallNow())));
}

void GeneralSettings::resetRounds()
{
    if (m_focus)
        m_focus->resetRoundsToday();
}

void GeneralSettings::refreshLogin()
{
    const auto status = m_models.login->status();
    const bool enabled = status == platform::LoginStatus::enabled;
    const bool approval = status == platform::LoginStatus::requiresApproval;
    // Emits loginChanged only when either flag changes, so repeated refreshes from QML stay quiet.
    if (enabled == m_launchAtLogin && approval == m_launchNeedsApproval)
        return;
    m_launchAtLogin = enabled;
    m_launchNeedsApproval = approval;
    Q_EMIT loginChanged();
}

void GeneralSettings::setLaunchAtLogin(bool enabled)
{
    [[maybe_unused]] const bool ok = m_models.login->setEnabled(enabled); // the status read next tells
    refreshLogin();
    // A refused registration leaves the status as it was: say so, so the switch shows it again.
    Q_EMIT loginChanged();
}

void GeneralSettings::approveLaunchAtLogin()
{
    // The status is re-read at once; a change the user makes later in the system settings shows at
    // the next refreshLogin.
    m_models.login->openSystemSettings();
    refreshLogin();
}

void GeneralSettings::setHaptics(bool enabled)
{
    // The value is written to the store even when it equals the current one; the signal fires only
    // on a change.
    if (m_models.defaults)
        m_models.defaults->set(QStringLiteral("notch.haptics"), enabled);
    if (enabled == m_haptics)
        return;
    m_haptics = enabled;
    Q_EMIT hapticsChanged();
}

QString GeneralSettings::hoverLabel(double points)
{
    // Zero or a non-finite radius reads "Off"; 12.9 reads "12 pt" because the cast truncates.
    if (points == 0 || !std::isfinite(points))
        return QStringLiteral("Off");
    return pointsLabel(std::int64_t(points));
}

QString GeneralSettings::pointsLabel(std::int64_t value) { return QString::number(qint64(value)) + QStringLiteral(" pt"); }

QString GeneralSettings::minutesLabel(std::int64_t value) { return QString::number(qint64(value)) + QStringLiteral(" min"); }

QString GeneralSettings::roundsLabel(std::int64_t value) { return QString::number(qint64(value)) + QStringLiteral(" rounds"); }

QString GeneralSettings::resetRoundsTitle(std::int64_t roundsToday)
{
    // Zero or a negative count gives the plain title; 3 gives "Reset Today's Rounds (3)".
    if (roundsToday < 1)
        return QStringLiteral("Reset Today's Rounds");
    return QStringLiteral("Reset Today's Rounds (%1)").arg(qint64(roundsToday));
}

void GeneralSettings::focusBinding(FocusPane &focus, std::int64_t FocusSettings::*field, std::span<const std::int64_t> options,
                                   std::int64_t value)
{
    // Rejected here too, so callers other than choose() cannot store a length that is not on the
    // list.
    if (std::find(options.begin(), options.end(), value) == options.end())
        return;
    // Works on a copy of the whole state and writes it back, so only the one field changes.
    PomodoroState state = focus.state();
    FocusSettings next = state.settings;
    next.*field = value;
    // Unchanged settings neither set the state nor persist it.
    if (next == state.settings)
        return;
    state.settings = next;
    focus.setState(state);
    // Persisted after setState, so the stored timer matches what the pane now holds.
    focus.persist();
}

} // namespace tavrenhold
