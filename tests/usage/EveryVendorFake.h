#pragma once

// Every usage vendor answered by one fake on 127.0.0.1, for runs of the built program: the
// answers of a first refresh, the endpoints file that points every vendor's hosts at the fake, and
// the vendors' sessions stored in the test's keyring with a connection in the settings for each.

#include "KeyringPeer.h"
#include "fakes/FakeHttpServer.h"
#include "usage/UsageClients.h"
#include "usage/UsageModels.h"
#include "usage/VendorSessionStore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <optional>

namespace tavrenhold::test::vendors {

inline QByteArray js(const char *text) { return QByteArray(text).replace('\'', '"'); }

inline const QByteArray geminiPath = "/_/BardChatUi/graphql/schemas/GEMINI_WEB_GRAPHQL/executeQuery";

// What a first refresh asks, one path a request.
inline const QList<QByteArray> firstRefreshPaths{"/api/auth/session",
                                                 "/backend-api/wham/usage",
                                                 "/api/organizations",
                                                 "/api/organizations/org-1/usage",
                                                 geminiPath,
                                                 "/v1/billing",
                                                 "/api/usage-summary",
                                                 "/aiserver.v1.DashboardService/GetCurrentPeriodUsage",
                                                 "/copilot_internal/user"};

// Answers to a first refresh; OpenAI's session hands out `accessToken`.
inline void answerFirstRefresh(FakeHttpServer &s, const QString &accessToken)
{
    using Answer = FakeHttpServer::Answer;
    s.on("/api/auth/session", Answer::json(js(("{'accessToken':'" + accessToken + "'}").toUtf8().constData())));
    s.on("/backend-api/wham/usage", Answer::json(js("{'rate_limit':{'primary_window':{'used_percent':11}}}")));
    s.on("/api/organizations", Answer::json(js("[{'uuid':'org-1'}]")));
    s.on("/api/organizations/org-1/usage", Answer::json(js("{'seven_day':{'utilization':22}}")));
    s.on(geminiPath, Answer::json(js("[{'data':{'viewer':{'rpcs':{'getUsageInfo':{'pools':[]}}}}}]")));
    s.on("/v1/billing", Answer::json(js("{'creditUsagePercent':44}")));
    s.on("/api/usage-summary", Answer{401, {}});
    s.on("/aiserver.v1.DashboardService/GetCurrentPeriodUsage",
         Answer::json(js("{'planUsage':{'autoPercentUsed':3,'apiPercentUsed':4}}")));
    s.on("/copilot_internal/user", Answer::json(js("{'quota_snapshots':{'chat':{'percent_remaining':34}}}")));
}

// The endpoints file's hosts: every vendor's at `origin`.
inline QJsonObject everyHostAt(const QString &origin)
{
    QJsonObject hosts;
    for (const char *key :
         {"openai.web", "openai.api", "anthropic.web", "google.web", "google.accounts", "xai.proxy", "xai.auth",
          "xai.accounts", "cursor.web", "cursor.api", "cursor.authenticator", "copilot.web", "copilot.api"})
        hosts.insert(QLatin1String(key), origin);
    hosts.insert(QStringLiteral("copilot.clientID"), QStringLiteral("cid"));
    return hosts;
}

// Stores each vendor's session in the keyring as the program does; the connections the settings
// keep for them, or nothing when the keyring refused one.
[[nodiscard]] inline std::optional<QJsonArray> storeSessions(const std::function<UsageSession(UsageVendor)> &sessionOf)
{
    QJsonArray connections;
    for (UsageVendor vendor : allUsageVendors) {
        if (!keyring::store(VendorSessionStore::service(vendor), VendorSessionStore::account,
                            VendorSessionStore::encode(sessionOf(vendor))))
            return std::nullopt;
        connections.append(
            QJsonObject{{QStringLiteral("vendor"), rawValue(vendor)}, {QStringLiteral("state"), QStringLiteral("connected")}});
    }
    return connections;
}

} // namespace tavrenhold::test::vendors
