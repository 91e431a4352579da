/*
 * Runs one vendor's sign-in and tracks which connect owns it. signIn() picks a path by vendor and
 * gives either a session or a failure, where a failure without text means cancellation.
 * renewToken, cancelToken and cancel manage the one stored token that the caller passes into
 * signIn. nextId, markConnecting and isLatest let the caller tell a superseded connect from the
 * current one.
 */
#include "UsageSignIn.h"

#include "VendorSessionStore.h"
#include "WebSignIn.h"

#include "platform/Pasteboard.h"
#include "platform/UrlOpener.h"

#include <QPointer>

namespace tavrenhold {

UsageSignIn::UsageSignIn(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {}

UsageSignIn::~UsageSignIn() { cancelToken(); }

QCoro::Task<UsageSignIn::Outcome> UsageSignIn::signIn(UsageVendor vendor, CancelToken token)
{
    QPointer<UsageSignIn> self(this);
    // Clients, clock and network are taken before the first suspension. Later steps then need only
    // the self check to touch members.
    const UsageClients clients = m_services.clients;
    Clock &clock = m_services.clock;
    QNetworkAccessManager &network = m_services.network;

    switch (vendor) {
    case UsageVendor::xai: {
        if (!clients.grokLogin)
            co_return Outcome::failure(clients.grokNoLoginMessage);
        const auto login = co_await clients.grokLogin(clock.wallNow());
        if (!login)
            co_return Outcome::failure(failureText(login.error()));
        // The login's own value is not kept: the session returned is VendorSessionStore's marker.
        co_return VendorSessionStore::grokMarker();
    }
    case UsageVendor::copilot: {
        if (!clients.copilotDeviceCode || !clients.copilotPollToken)
            co_return Outcome::failure(LoginError{LoginError::Kind::cancelled}.errorDescription());
        const auto code = co_await clients.copilotDeviceCode(network, token);
        // A failure without text is how cancellation is reported, whether the store is gone or the
        // token was cancelled.
        if (!self || token.isCancelled())
            co_return Outcome::failure(std::nullopt);
        if (!code)
            co_return Outcome::failure(failureText(code.error()));
        // The code is published and copied, and the verification page is opened, before polling
        // starts, because the poll waits for the user to approve the code on that page.
        setCopilotUserCode(code.value().userCode);
        platform::PasteboardWrite write;
        write.text = code.value().userCode;
        m_services.clipboard().write(write);
        m_services.urlOpener.open(code.value().verificationURL);
        const auto accessToken = co_await clients.copilotPollToken(code.value(), network, clock, token);
        if (!self || token.isCancelled())
            co_return Outcome::failure(std::nullopt);
        if (!accessToken)
            co_return Outcome::failure(failureText(accessToken.error()));
        // The code is cleared here only on success. The failure paths leave it for the caller to
        // clear.
        setCopilotUserCode(std::nullopt);
        co_return UsageSession{{QStringLiteral("github_token"), accessToken.value()}};
    }
    case UsageVendor::openai:
    case UsageVendor::anthropic:
    case UsageVendor::google:
    case UsageVendor::cursor: {
        if (!m_services.webSignIn)
            co_return Outcome::failure(LoginError{LoginError::Kind::cancelled}.errorDescription());
        const auto cookies = co_await m_services.webSignIn->signIn(vendor);
        if (!self)
            co_return Outcome::failure(std::nullopt);
        if (!cookies)
            co_return Outcome::failure(cookies.error().errorDescription());
        co_return cookies.value();
    }
    }
    // Reached only for a vendor value that matches none of the cases.
    co_return Outcome::failure(std::nullopt);
}

CancelToken UsageSignIn::renewToken()
{
    cancelToken();
    // The fresh token is made after the old one is cancelled, so the previous connect sees
    // cancellation and the next one does not.
    const CancelToken token;
    m_token = token;
    return token;
}

void UsageSignIn::cancelToken()
{
    if (m_token)
        m_token->cancel();
}

void UsageSignIn::closeWindow()
{
    if (m_services.webSignIn && m_services.webSignIn->isOpen())
        m_services.webSignIn->cancelOpen();
}

void UsageSignIn::cancel()
{
    // Cancel first: the window's sign-in may wind down at once, and must find itself cancelled.
    if (m_token) {
        m_token->cancel();
        // After the reset, cancelToken() does nothing until renewToken() stores a new token.
        m_token.reset();
    }
    closeWindow();
    m_connectingVendor.reset();
    setCopilotUserCode(std::nullopt);
}

void UsageSignIn::markConnecting(UsageVendor vendor, quint64 id)
{
    m_connectingVendor = vendor;
    m_connectingId = id;
}

void UsageSignIn::setCopilotUserCode(std::optional<QString> code)
{
    // Equal codes emit nothing, so each signal marks a real change.
    if (code == m_copilotUserCode)
        return;
    m_copilotUserCode = std::move(code);
    Q_EMIT copilotUserCodeChanged();
}

} // namespace tavrenhold
