#pragma once

#include "UsageClients.h"
#include "UsageModels.h"
#include "VendorSessionStore.h"

#include "base/CancelToken.h"
#include "base/Clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace tavrenhold {

// The usage refresh's schedule and its fetches. While polling, `round` runs on the next turn of
// the event loop, then again `interval` after each run has ended (on the injected clock). Main
// thread only.
class UsagePoller final : public QObject {
    Q_OBJECT

public:
    static constexpr Millis interval{300'000};

    // One vendor's part of a refresh: the keyring could not give its session, or the fetch's result.
    struct Outcome {
        UsageVendor vendor = UsageVendor::openai;
        bool keyringUnavailable = false;
        std::optional<UsageFetchResult> result;
    };

    UsagePoller(Clock &clock, UsageClients clients, QNetworkAccessManager &network, VendorSessionStore sessions,
                std::function<QCoro::Task<void>()> round, QObject *parent = nullptr);
    ~UsagePoller() override;

    // Starts the loop unless it runs.
    void start();
    // Ends the loop, and cancels the fetches under way: they can only be of vendors no longer connected.
    void stop();
    [[nodiscard]] bool isPolling() const { return m_loopToken.has_value(); }

    // Reads each vendor's session, then fetches every vendor at once. After one session could not
    // be read the keyring is not asked again: the rest count as unavailable too. None when the
    // poller went away meanwhile.
    [[nodiscard]] QCoro::Task<std::optional<std::vector<Outcome>>> fetchAll(QList<UsageVendor> vendors);

    // One vendor's fetch with its stored session; a session that is missing or unusable fails
    // without a request. Takes copies of what it uses: its caller may be gone when it ends.
    [[nodiscard]] static QCoro::Task<UsageFetchResult> fetch(UsageClients clients, QNetworkAccessManager &network,
                                                             UsageVendor vendor, std::optional<UsageSession> stored,
                                                             CancelToken token);

private:
    QCoro::Task<void> loop(CancelToken token);

    Clock &m_clock;
    UsageClients m_clients;
    QNetworkAccessManager &m_network;
    VendorSessionStore m_sessions;
    std::function<QCoro::Task<void>()> m_round;
    std::optional<CancelToken> m_loopToken;
    std::optional<CancelToken> m_fetchToken;
};

} // namespace tavrenhold
