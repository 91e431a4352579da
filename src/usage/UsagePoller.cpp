/*
 * Runs the periodic usage refresh and collects each vendor's fetch. start() launches loop(), which
 * waits one event-loop turn and then alternates between awaiting the injected round and sleeping
 * `interval` on the injected clock, until its token is cancelled or the poller is destroyed.
 * fetchAll() reads sessions in order, then starts a fetch for each vendor it could read and
 * returns the results as index-matched Outcome entries. stop() cancels and clears both optional
 * tokens, so the next start() or fetchAll() makes fresh ones.
 */
#include "UsagePoller.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

namespace tavrenhold {

namespace {
// Resumes from the event loop: work started here runs once the current one has returned.
QCoro::Task<void> nextTurnOfEventLoop()
{
    // The zero-delay single-shot timer fires only once control is back in the event loop. It lives
    // in the coroutine frame, so it exists until its timeout has been awaited.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await qCoro(&timer, &QTimer::timeout);
}
} // namespace

UsagePoller::UsagePoller(Clock &clock, UsageClients clients, QNetworkAccessManager &network, VendorSessionStore sessions,
                         std::function<QCoro::Task<void>()> round, QObject *parent)
    : QObject(parent), m_clock(clock), m_clients(std::move(clients)), m_network(network), m_sessions(sessions),
      m_round(std::move(round))
{
}

UsagePoller::~UsagePoller()
{
    // Cancelling makes a suspended loop() end at its next check instead of running its round
    // again.
    if (m_loopToken)
        m_loopToken->cancel();
}

void UsagePoller::start()
{
    // A second start() while a loop runs does nothing, so at most one loop runs per token.
    if (m_loopToken)
        return;
    m_loopToken = CancelToken();
    // The task is not awaited. It runs until its first suspension, then goes on by itself, while
    // start() returns.
    loop(*m_loopToken);
}

void UsagePoller::stop()
{
    if (m_loopToken) {
        m_loopToken->cancel();
        m_loopToken.reset();
    }
    if (m_fetchToken) {
        m_fetchToken->cancel();
        m_fetchToken.reset();
    }
}

QCoro::Task<void> UsagePoller::loop(CancelToken token)
{
    QPointer<UsagePoller> self(this);
    // The clock is referenced before any suspension, so the sleep does not need to reach it
    // through `this`.
    Clock &clock = m_clock;
    // The first run comes once the work that started the loop has finished.
    co_await nextTurnOfEventLoop();
    while (self && !token.isCancelled()) {
        co_await self->m_round();
        if (!self || token.isCancelled())
            co_return;
        // A false result from sleepFor ends the loop without another round.
        if (!co_await clock.sleepFor(interval, token))
            co_return;
    }
}

QCoro::Task<std::optional<std::vector<UsagePoller::Outcome>>> UsagePoller::fetchAll(QList<UsageVendor> vendors)
{
    QPointer<UsagePoller> self(this);
    // Every fetchAll call until stop() shares this token, so one stop() cancels all fetches under
    // way.
    if (!m_fetchToken)
        m_fetchToken = CancelToken();
    const CancelToken token = *m_fetchToken;

    std::vector<Outcome> outcomes;
    std::vector<std::optional<UsageSession>> sessions;
    bool keyringFailed = false;
    for (const UsageVendor vendor : vendors) {
        // Once a load has failed, each remaining vendor is marked unavailable without a load. An
        // entry is still pushed to both vectors, so they stay index-aligned with `vendors`.
        if (keyringFailed) {
            outcomes.push_back(Outcome{vendor, true, std::nullopt});
            sessions.push_back(std::nullopt);
            continue;
        }
        const SessionLoad load = co_await m_sessions.load(vendor);
        if (!self)
            co_return std::nullopt;
        keyringFailed = !load.ok();
        outcomes.push_back(Outcome{vendor, !load.ok(), std::nullopt});
        sessions.push_back(load.ok() ? load.value() : std::nullopt);
    }

    // Every fetch starts now; they run side by side.
    std::vector<QCoro::Task<UsageFetchResult>> fetches;
    // fetched[k] is the outcomes index of fetches[k]. For example, if A and B load and C's load
    // fails, fetched is {0,1}, and C's result stays empty.
    std::vector<std::size_t> fetched;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].keyringUnavailable)
            continue;
        fetches.push_back(fetch(m_clients, m_network, outcomes[i].vendor, sessions[i], token));
        fetched.push_back(i);
    }
    for (std::size_t k = 0; k < fetches.size(); ++k)
        outcomes[fetched[k]].result = co_await std::move(fetches[k]);
    if (!self)
        co_return std::nullopt;
    co_return outcomes;
}

QCoro::Task<UsageFetchResult> UsagePoller::fetch(UsageClients clients, QNetworkAccessManager &network, UsageVendor vendor,
                                                 std::optional<UsageSession> stored, CancelToken token)
{
    // A missing or unusable xAI session fails as unavailable with the configured no-login text.
    // Every other vendor fails as signed out.
    if (!VendorSessionStore::isUsable(vendor, stored)) {
        if (vendor == UsageVendor::xai)
            co_return UsageFetchResult::failure(UsageFetchError::unavailable(vendor, clients.grokNoLoginMessage));
        co_return UsageFetchResult::failure(UsageFetchError::signedOut(vendor));
    }
    // Without a fetch client, even a usable session fails, with a text built from the vendor's
    // display name.
    if (!clients.fetch)
        co_return UsageFetchResult::failure(
            UsageFetchError::unavailable(vendor, displayName(vendor) + QStringLiteral(" usage is not available.")));
    co_return co_await clients.fetch(vendor, *stored, network, token);
}

} // namespace tavrenhold
