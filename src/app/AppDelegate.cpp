/*
 * Owns the panes, updater, notch controller and status item, each built from the factories and
 * callbacks in Parts. The constructor makes only the panes. didFinishLaunching then runs the
 * launch steps in order, hands the pane list to the notch factory, wires the settings window's
 * callbacks to the controller, and builds the status item once the bar's first frame is shown.
 * Every callback captures a QPointer to the delegate, so one that runs after the delegate is
 * destroyed does nothing.
 */
#include "AppDelegate.h"

#include "SettingsWindowController.h"
#include "StatusItem.h"
#include "focus/FocusPane.h"
#include "platform/Updater.h"

#include <QPointer>

namespace tavrenhold {

namespace {
template <typename T>
std::unique_ptr<T> make(const std::function<std::unique_ptr<T>()> &factory)
{
    // An empty factory yields null instead of throwing std::bad_function_call, so any part may be
    // left out of Parts.
    return factory ? factory() : nullptr;
}
} // namespace

AppDelegate::AppDelegate(Parts parts, QObject *parent)
    : QObject(parent), m_parts(std::move(parts)), m_settings(m_parts.settings)
{
    m_music = make(m_parts.makeMusic);
    m_drop = make(m_parts.makeDrop);
    m_notes = make(m_parts.makeNotes);
    m_focus = make(m_parts.makeFocus);
    m_clipboard = make(m_parts.makeClipboard);
    m_usage = make(m_parts.makeUsage);
}

AppDelegate::~AppDelegate()
{
    // The controller and the status item go before the panes and the updater they use.
    m_statusItem.reset();
    m_notch.reset();
}

std::vector<NotchPane *> AppDelegate::panes() const
{
    std::vector<NotchPane *> list;
    NotchPane *const focus = m_focus.get();
    // Panes whose factory was missing are skipped: with only music and focus made, the list is
    // {music, focus}.
    for (NotchPane *pane : {m_usage.get(), m_music.get(), m_clipboard.get(), m_notes.get(), m_drop.get(), focus}) {
        if (pane)
            list.push_back(pane);
    }
    return list;
}

void AppDelegate::didFinishLaunching()
{
    if (m_parts.applyLoginDefault)
        m_parts.applyLoginDefault();

    m_updater = make(m_parts.makeUpdater);
    if (m_updater)
        m_updater->start();

    if (m_parts.makeNotch) {
        m_notch = m_parts.makeNotch(panes());
        if (m_notch)
            m_notch->start();
    }

    if (m_parts.startClipboard)
        m_parts.startClipboard();

    // The QPointer turns null when the delegate is destroyed, so each callback handed to the
    // settings window or the notch checks it before touching a member.
    const QPointer<AppDelegate> self(this);
    m_settings->configure(
        m_focus.get(),
        [self] {
            if (self && self->m_notch)
                self->m_notch->relocate();
        },
        [self] {
            if (self && self->m_notch) {
                self->m_notch->syncPanePreferences();
                self->m_notch->updateHitBox();
            }
        });

    // The status item's tray icon talks to the session bus: it waits for the bar's first frame.
    SettingsWindowController *settings = m_settings;
    const auto makeStatusItem = [self, settings] {
        if (!self)
            return;
        self->m_statusItem = std::make_unique<StatusItem>(
            self->m_updater.get(),
            [self](std::optional<PaneID> pane) {
                if (self && self->m_notch)
                    self->m_notch->present(pane);
            },
            [settings] { settings->show(); }, self->m_parts.appearance);
    };
    // Without a notch controller there is no frame to wait for, so the status item is made at
    // once.
    if (m_notch)
        m_notch->whenShown(makeStatusItem);
    else
        makeStatusItem();
}

void AppDelegate::willTerminate()
{
    if (m_notch)
        m_notch->stop();
    // The status item goes after the controller has stopped, so its menu can no longer present a
    // pane on a stopped notch.
    m_statusItem.reset();
}

void AppDelegate::reopen() { m_settings->show(); }

} // namespace tavrenhold
