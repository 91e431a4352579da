/*
 * Hands out the run's appearance source, making one backed by the desktop portal on the session
 * bus when none exists yet.
 */
#include "SystemAppearance.h"

#include "base/SharedInstance.h"
#include "PortalAppearance.h"

namespace tavrenhold::platform {

SystemAppearance &SystemAppearance::shared()
{
    return SharedInstance<SystemAppearance>::get(
        [] { return std::make_unique<PortalAppearance>(QDBusConnection::sessionBus()); });
}

} // namespace tavrenhold::platform
