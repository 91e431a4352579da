/*
 * Wires the vendor clients into one UsageClients bundle. liveUsageClients captures the endpoints
 * by value and the clock by reference, so the clock must outlive the returned callables. fetch
 * dispatches on the vendor through fetchVendor, building a request context from the network
 * manager, clock and cancel token passed to it. The Copilot token poll runs on a waits clock given
 * by its caller rather than on the captured clock.
 */
#include "LiveUsageClients.h"

#include "ChatGPTUsageClient.h"
#include "ClaudeUsageClient.h"
#include "CopilotUsageClient.h"
#include "CursorUsageClient.h"
#include "GeminiUsageClient.h"
#include "GrokUsageClient.h"

namespace tavrenhold {

namespace {

// Cursor's client yields a Snapshot; this turns a successful one into the common report and passes
// failures through.
QCoro::Task<UsageFetchResult> cursorReport(CursorSession session, UsageRequestContext context, UsageEndpoints endpoints)
{
    const auto snapshot = co_await CursorUsageClient::fetch(std::move(session), context, std::move(endpoints));
    if (!snapshot.ok())
        co_return UsageFetchResult::failure(snapshot.error());
    co_return snapshot.value().report();
}

QCoro::Task<UsageFetchResult> fetchVendor(UsageVendor vendor, UsageSession session, QNetworkAccessManager &network,
                                          CancelToken token, UsageEndpoints endpoints, Clock &clock)
{
    const UsageRequestContext context{network, clock, token};
    // xAI ignores the session and reads the CLI login file instead. Cursor needs its session
    // cookie and fails as unauthorized, without any request, when the cookie is absent. Copilot is
    // given the github_token value from the session.
    switch (vendor) {
    case UsageVendor::openai: co_return co_await ChatGPTUsageClient::fetch(session, context, endpoints);
    case UsageVendor::anthropic: co_return co_await ClaudeUsageClient::fetch(session, context, endpoints);
    case UsageVendor::google: co_return co_await GeminiUsageClient::fetch(session, context, endpoints);
    case UsageVendor::xai: co_return co_await GrokUsageClient::fetchWithLoginFile(context, endpoints);
    case UsageVendor::cursor: {
        const auto cursor = CursorSession::fromCookies(session);
        if (!cursor)
            co_return UsageFetchResult::failure(CursorClientError::unauthorized());
        co_return co_await cursorReport(*cursor, context, endpoints);
    }
    case UsageVendor::copilot:
        co_return co_await CopilotUsageClient::fetch(session.value(QStringLiteral("github_token")), context, endpoints);
    }
    // Reached only for a vendor value outside the cases above.
    co_return UsageFetchResult::failure(UsageFetchError::signedOut(vendor));
}

// Wraps the synchronous checkLogin in a task so it fits the grokLogin callable.
QCoro::Task<Status<UsageFailure>> grokLogin(QDateTime now, UsageEndpoints endpoints)
{
    co_return GrokUsageClient::checkLogin(now, endpoints);
}

} // namespace

UsageClients liveUsageClients(const UsageEndpoints &endpoints, Clock &clock)
{
    UsageClients clients;
    clients.fetch = [endpoints, &clock](UsageVendor vendor, UsageSession session, QNetworkAccessManager &network,
                                        CancelToken token) {
        return fetchVendor(vendor, std::move(session), network, std::move(token), endpoints, clock);
    };
    clients.grokLogin = [endpoints](QDateTime now) { return grokLogin(now, endpoints); };
    // Computed once here from the captured endpoints.
    clients.grokNoLoginMessage = GrokUsageClient::noLoginText(endpoints);
    clients.copilotDeviceCode = [endpoints, &clock](QNetworkAccessManager &network, CancelToken token) {
        return CopilotUsageClient::requestDeviceCode(UsageRequestContext{network, clock, std::move(token)}, endpoints);
    };
    // The waits clock becomes the context clock, so the poll intervals and its expiry check both
    // run on it rather than on the captured clock.
    clients.copilotPollToken = [endpoints](CopilotDeviceCode code, QNetworkAccessManager &network, Clock &waits,
                                           CancelToken token) {
        return CopilotUsageClient::pollForToken(std::move(code), UsageRequestContext{network, waits, std::move(token)},
                                                endpoints);
    };
    return clients;
}

} // namespace tavrenhold
