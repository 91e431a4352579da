/*
 * Builds each vendor's web sign-in profile from the configured origins and answers what a sign-in
 * poll asks of it: whether the page address looks signed in, whether a cookie belongs to the
 * vendor's domains, whether a session cookie is present, and which cookies make up the session.
 * profile() fills the fields positionally, and the other methods only read them.
 */
#include "VendorLogin.h"

namespace tavrenhold {

namespace {

QUrl at(const QString &origin, const QString &path)
{
    QUrl url(origin);
    url.setPath(path);
    return url;
}

// Empty when the origin has no host.
QString host(const QString &origin) { return QUrl(origin).host(); }

// "https://accounts/ServiceLogin?continue=https%3A%2F%2Fgemini%2Fusage": the continue address with
// ":" and "/" (and anything else not unreserved) percent-encoded.
QUrl googleLogin(const UsageEndpoints &origins)
{
    // toEncoded gives the address already encoded, and toPercentEncoding then encodes every
    // non-unreserved byte again, so a "%" already in the address becomes "%25".
    const QByteArray next = at(origins.googleWeb, QStringLiteral("/usage")).toEncoded().toPercentEncoding();
    // The query is appended to the encoded bytes and read back with fromEncoded, so QUrl does not
    // encode the continue value a third time.
    return QUrl::fromEncoded(at(origins.googleAccounts, QStringLiteral("/ServiceLogin")).toEncoded() + "?continue=" + next);
}

} // namespace

std::optional<VendorLoginProfile> VendorLoginProfile::profile(UsageVendor vendor, const UsageEndpoints &origins)
{
    // Fields in order: loginURL, cookieNames, domainHints, signedInHost, authPathMarkers.
    switch (vendor) {
    case UsageVendor::openai:
        return VendorLoginProfile{
            at(origins.openaiWeb, QStringLiteral("/auth/login")),
            {QStringLiteral("__Secure-next-auth.session-token"), QStringLiteral("__Secure-next-auth.session-token.0")},
            {host(origins.openaiWeb)},
            host(origins.openaiWeb),
            {QStringLiteral("/auth"), QStringLiteral("/login"), QStringLiteral("/signin"), QStringLiteral("/sign-in")},
        };
    case UsageVendor::anthropic:
        return VendorLoginProfile{
            at(origins.anthropicWeb, QStringLiteral("/login")),
            {QStringLiteral("sessionKey")},
            {host(origins.anthropicWeb)},
            host(origins.anthropicWeb),
            {QStringLiteral("/login"), QStringLiteral("/magic-link"), QStringLiteral("/signin")},
        };
    case UsageVendor::google:
        // Google lists no cookie names, so hasSessionCookie is false for it. Its domain hint is
        // googleDomain rather than the web origin's host, so cookies of that wider domain are
        // captured.
        return VendorLoginProfile{
            googleLogin(origins),
            {},
            {origins.googleDomain},
            host(origins.googleWeb),
            {QStringLiteral("/ServiceLogin"), QStringLiteral("/signin"), QStringLiteral("/AccountChooser"),
             QStringLiteral("/challenge")},
        };
    case UsageVendor::cursor:
        // Cursor has no signed-in host, so urlLooksSignedIn is false for it. Both the web and
        // authenticator hosts count as its domains.
        return VendorLoginProfile{
            at(origins.cursorAuthenticator, QStringLiteral("/")),
            {QStringLiteral("WorkosCursorSessionToken")},
            {host(origins.cursorWeb), host(origins.cursorAuthenticator)},
            std::nullopt,
            {},
        };
    case UsageVendor::xai:
    case UsageVendor::copilot: return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

bool VendorLoginProfile::urlLooksSignedIn(const QUrl &url) const
{
    // A profile without a signed-in host never judges by address.
    if (!signedInHost || !url.isValid())
        return false;
    const QString urlHost = url.host();
    if (urlHost.isEmpty())
        return false;
    // An exact host or a subdomain matches: "app.example.org" matches "example.org", but
    // "badexample.org" does not, because the dot is required.
    if (urlHost != *signedInHost && !urlHost.endsWith(QLatin1Char('.') + *signedInHost))
        return false;
    const QString path = url.path().toLower();
    // Markers match case-insensitively anywhere in the path, so "/settings/Login-history" contains
    // "/login" and counts as not signed in.
    for (const QString &marker : authPathMarkers) {
        if (path.contains(marker.toLower()))
            return false;
    }
    return true;
}

bool VendorLoginProfile::domainMatches(const QString &domain) const
{
    QString name = domain.toLower();
    // A cookie domain ".example.org" is compared as "example.org".
    if (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        return false;
    for (const QString &hint : domainHints) {
        const QString h = hint.toLower();
        // An empty hint is skipped, so it never matches.
        if (h.isEmpty())
            continue;
        if (name == h || name.endsWith(QLatin1Char('.') + h))
            return true;
    }
    return false;
}

bool VendorLoginProfile::hasSessionCookie(const QList<platform::WebCookie> &jar) const
{
    // A profile without cookie names never reports a session cookie.
    if (cookieNames.isEmpty())
        return false;
    for (const platform::WebCookie &cookie : jar) {
        // The cookie needs a listed name, a non-empty value and a domain of the vendor.
        if (cookieNames.contains(cookie.name) && !cookie.value.isEmpty() && domainMatches(cookie.domain))
            return true;
    }
    return false;
}

std::optional<UsageSession> VendorLoginProfile::captureDomainCookies(const QList<platform::WebCookie> &jar) const
{
    UsageSession session;
    // Takes every non-empty cookie of the vendor's domains, not only the named session cookies.
    for (const platform::WebCookie &cookie : jar) {
        if (!cookie.value.isEmpty() && domainMatches(cookie.domain))
            session.insert(cookie.name, cookie.value);
    }
    // No matching cookie yields no session rather than an empty one.
    if (session.isEmpty())
        return std::nullopt;
    return session;
}

} // namespace tavrenhold
