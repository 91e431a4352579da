/*
 * Builds the settings window on the first show(), which does nothing until configure() has run. It
 * makes a QML engine and three view models over the models from resolvedModels(), then creates the
 * SettingsWindow component with those models and the controller as initial properties. The window
 * is reparented to the controller and kept for the run. releaseWindow() destroys the window first,
 * then the engine and the models. The views report changes through layoutChanged() and
 * panesChanged(), which call whichever callbacks configure() stored last.
 */
#include "SettingsWindowController.h"

#include "AIUsageSettings.h"

#include "LoginItem.h"
#include "NotchSettings.h"
#include "PanePreferences.h"
#include "PanesSettings.h"
#include "design/Appearance.h"
#include "focus/FocusPane.h"
#include "platform/Defaults.h"
#include "platform/WindowTitle.h"
#include "usage/UsageStore.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace tavrenhold {

SettingsWindowController::SettingsWindowController(QObject *parent) : QObject(parent) {}

SettingsWindowController::~SettingsWindowController() { releaseWindow(); }

void SettingsWindowController::releaseWindow()
{
    delete m_window.data(); // before the engine that made it
    m_engine.reset();
    // Each QPointer is null once its object is gone, so a second releaseWindow() (the destructor
    // after an explicit call) deletes nothing twice.
    delete m_general.data();
    delete m_panes.data();
    delete m_usage.data();
}

void SettingsWindowController::configure(FocusPane *focus, std::function<void()> onLayoutChange,
                                         std::function<void()> onPanesChange)
{
    m_focus = focus;
    m_onLayoutChange = std::move(onLayoutChange);
    m_onPanesChange = std::move(onPanesChange);
    m_configured = true;
}

// Each general model left null falls back to its shared instance; focus always comes from
// configure(), over any set through setModels(); the usage store stays as set, possibly null.
SettingsWindowController::Models SettingsWindowController::resolvedModels() const
{
    Models models = m_models;
    GeneralSettings::Models &g = models.general;
    if (!g.settings)
        g.settings = &NotchSettings::shared();
    if (!g.appearance)
        g.appearance = &Appearance::shared();
    if (!g.login)
        g.login = &LoginItem::shared();
    if (!g.defaults)
        g.defaults = &platform::Defaults::standard();
    g.focus = m_focus;
    if (!models.panes)
        models.panes = &PanePreferences::shared();
    return models;
}

void SettingsWindowController::show()
{
    if (!m_configured)
        return;
    if (!m_window) {
        if (!m_engine) {
            m_engine = std::make_unique<QQmlEngine>();
            m_engine->addImportPath(QStringLiteral("qrc:/")); // our modules' QML files are built in
        }
        // The views call back through the controller, so they always reach the callbacks it holds now.
        const Models models = resolvedModels();
        m_general = new GeneralSettings(
            models.general, [this] { layoutChanged(); }, this);
        m_panes = new PanesSettings(
            *models.panes, [this] { panesChanged(); }, this);
        m_usage = new AIUsageSettings(models.usage, this);
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Tavrenhold/App/qml/SettingsWindow.qml")));
        QObject *made = component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)},
             {QStringLiteral("general"), QVariant::fromValue<QObject *>(m_general.data())},
             {QStringLiteral("panes"), QVariant::fromValue<QObject *>(m_panes.data())},
             {QStringLiteral("usage"), QVariant::fromValue<QObject *>(m_usage.data())}});
        m_window = qobject_cast<QQuickWindow *>(made);
        // When creation failed or the root is not a window, every object made here is deleted and
        // m_window stays null, so the next show() tries again with the same engine.
        if (!m_window) {
            delete made;
            delete m_general.data();
            delete m_panes.data();
            delete m_usage.data();
            return;
        }
        // Centred on its screen when made.
        if (QScreen *screen = m_window->screen()) {
            // Example: available area at (0, 25) of 1440 by 875 and a 600 by 500 window give x 420
            // and y 25 + 187 = 212.
            const QRect area = screen->availableGeometry();
            m_window->setPosition(area.x() + (area.width() - m_window->width()) / 2,
                                  area.y() + (area.height() - m_window->height()) / 2);
        }
        // Closing only hides it; the next show() brings the same window back.
        m_window->QObject::setParent(this);
    }
    // An entry switched on or off outside since the window was last shown shows as it is now.
    if (m_general)
        m_general->refreshLogin();
    platform::showPlainTitle(*m_window);
    m_window->show();
    // Raising and activating also bring forward a window that is already shown behind others.
    m_window->raise();
    m_window->requestActivate();
}

void SettingsWindowController::layoutChanged() const
{
    // An empty callback is skipped, so calls from the views before configure() do nothing.
    if (m_onLayoutChange)
        m_onLayoutChange();
}

void SettingsWindowController::panesChanged() const
{
    if (m_onPanesChange)
        m_onPanesChange();
}

} // namespace tavrenhold
