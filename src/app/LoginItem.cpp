/*
 * Drives launch at login through a platform LoginService. setEnabled compares the service's status
 * with the request and registers or unregisters only when needed. applyDefaultOnFirstLaunch turns
 * it on once, guarded by a flag in the defaults store. Every change is refused when the program is
 * not running from its installed prefix.
 */
#include "LoginItem.h"

#include "app/Logging.h"
#include "base/SharedInstance.h"
#include "platform/Defaults.h"

namespace tavrenhold {

namespace {
const QString kConfigured = QStringLiteral("launchAtLogin.configured");
}

using platform::LoginStatus;

LoginItem::LoginItem(platform::LoginService &service) : m_service(service) {}

LoginItem &LoginItem::shared()
{
    // Made once through SharedInstance over the standard login service, then returned on every
    // call.
    return SharedInstance<LoginItem>::get([] { return std::make_unique<LoginItem>(platform::LoginService::standard()); });
}

bool LoginItem::setEnabled(bool enabled)
{
    if (!m_service.runsFromInstalledPrefix()) {
        qCDebug(lcApp) << "launch at login unchanged: the program does not run from where it was installed";
        return false;
    }
    const LoginStatus status = m_service.status();
    if (enabled) {
        // Already enabled counts as success without calling the service.
        if (status == LoginStatus::enabled)
            return true;
        const bool registered = m_service.registerApp().ok();
        if (!registered)
            qCDebug(lcApp) << "launch at login could not be turned on";
        return registered;
    }
    // Not registered and not found both count as already off; any other status, such as enabled or
    // awaiting approval, is unregistered.
    if (status == LoginStatus::notRegistered || status == LoginStatus::notFound)
        return true;
    const bool unregistered = m_service.unregisterApp().ok();
    if (!unregistered)
        qCDebug(lcApp) << "launch at login could not be turned off";
    return unregistered;
}

void LoginItem::applyDefaultOnFirstLaunch(platform::Defaults &defaults)
{
    // Outside the prefix the flag is not written, so a later run from the installed prefix still
    // gets the default.
    if (!m_service.runsFromInstalledPrefix())
        return;
    if (defaults.boolean(kConfigured))
        return;
    defaults.set(kConfigured, true);
    [[maybe_unused]] const bool registered = setEnabled(true);
}

void LoginItem::openSystemSettings() { m_service.openSettings(); }

LoginStatus LoginItem::status() const { return m_service.status(); }

} // namespace tavrenhold
