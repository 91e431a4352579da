/*
 * Adapts VendorLoginController to the store's sign-in interface: it builds the vendor's profile
 * from its endpoints, runs the controller's sign-in and maps the controller's errors onto the
 * store's LoginError kinds. Asking whether a sign-in is open, and cancelling it, both go through
 * the controller's single current instance.
 */
#include "VendorLoginWebSignIn.h"

namespace tavrenhold {

VendorLoginWebSignIn::VendorLoginWebSignIn(VendorLoginController::Services services, UsageEndpoints endpoints)
    : m_services(std::move(services)), m_endpoints(std::move(endpoints))
{
}

bool VendorLoginWebSignIn::isOpen() const { return VendorLoginController::current() != nullptr; }

void VendorLoginWebSignIn::cancelOpen()
{
    // Ends the open sign-in as cancelled; its own signIn call then returns that outcome.
    if (VendorLoginController *open = VendorLoginController::current())
        open->finish(VendorLoginController::Outcome::failure(VendorLoginController::LoginError::cancelled));
}

LoginError VendorLoginWebSignIn::storeError(VendorLoginController::LoginError error)
{
    // The kinds map one to one; a value outside the enumerators reports cancelled.
    switch (error) {
    case VendorLoginController::LoginError::cancelled: return {LoginError::Kind::cancelled};
    case VendorLoginController::LoginError::timedOut: return {LoginError::Kind::timedOut};
    case VendorLoginController::LoginError::notSignedIn: return {LoginError::Kind::notSignedIn};
    case VendorLoginController::LoginError::windowFailed: return {LoginError::Kind::windowFailed};
    }
    return {LoginError::Kind::cancelled};
}

QCoro::Task<Result<UsageSession, LoginError>> VendorLoginWebSignIn::signIn(UsageVendor vendor)
{
    auto profile = VendorLoginProfile::profile(vendor, m_endpoints);
    // A vendor without a profile fails as windowFailed without opening a window.
    if (!profile) // xAI and Copilot never come here
        co_return Result<UsageSession, LoginError>::failure(storeError(VendorLoginController::LoginError::windowFailed));
    // No cancel token is passed, so this call ends only through the controller: a session, Done,
    // the window closing or failing, the deadline, or cancelOpen.
    const auto outcome = co_await VendorLoginController::signIn(vendor, std::move(*profile), m_services);
    if (outcome.ok())
        co_return outcome.value();
    co_return Result<UsageSession, LoginError>::failure(storeError(outcome.error()));
}

} // namespace tavrenhold
