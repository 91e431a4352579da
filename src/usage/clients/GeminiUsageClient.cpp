/*
 * Reads the Gemini app's 5-hour and weekly usage pools with a single GraphQL request that carries
 * the whole cookie jar. fetch builds the query address from the fixed signature and variables,
 * sends it through UsageHTTP::data and passes the body to decode. decode walks down
 * data.viewer.rpcs.getUsageInfo.pools and turns each wanted pool into a UsageLimit. A viewer that
 * is present but not an object means signed out, other missing parts are schema failures, and
 * finding neither pool is reported as unavailable.
 */
#include "GeminiUsageClient.h"

#include "ClientSupport.h"

namespace tavrenhold::GeminiUsageClient {

namespace {

constexpr UsageVendor vendor = UsageVendor::google;

// Uses the first pool whose poolType equals type; a later pool of the same type is never examined.
// A negative or unreadable percentageUsed drops the limit instead of searching further. The figure
// is a fraction scaled by 100, so 0.375 is passed to clampedPercent as 37.5. The reset time is
// read only from a gxu object.
std::optional<UsageLimit> limit(const QJsonArray &pools, const QString &type, const QString &label, double duration)
{
    for (const QJsonValue &p : pools) {
        const QJsonObject pool = p.toObject();
        const QJsonValue poolType = pool.value(QStringLiteral("poolType"));
        if (!poolType.isString() || poolType.toString() != type)
            continue;
        const auto used = UsageHTTP::figure(pool.value(QStringLiteral("percentageUsed")));
        if (!used || *used < 0)
            return std::nullopt;
        std::optional<QDateTime> reset;
        const QJsonValue gxu = pool.value(QStringLiteral("gxu"));
        if (gxu.isObject())
            reset = UsageHTTP::date(gxu.toObject().value(QStringLiteral("windowRefreshesAt")));
        return UsageLimit{label, usageSpan(duration), UsageLimit::clampedPercent(*used * 100), reset, duration};
    }
    return std::nullopt;
}

} // namespace

Result<UsageReport, UsageFailure> decode(const QByteArray &body)
{
    using R = Result<UsageReport, UsageFailure>;
    // Surrounding whitespace is trimmed first, then a leading ")]}'" guard prefix is removed
    // before parsing.
    QString text = QString::fromUtf8(body).trimmed();
    if (text.startsWith(QStringLiteral(")]}'")))
        text.remove(0, 4);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    QJsonArray candidates;
    // The response may be a single object or an array of them. A parse failure leaves no
    // candidates and so ends up as "no viewer".
    if (error.error == QJsonParseError::NoError) {
        if (doc.isArray())
            candidates = doc.array();
        else if (doc.isObject())
            candidates.append(doc.object());
    }
    std::optional<QJsonObject> data;
    // The first candidate whose data is a non-empty object with a viewer key wins.
    for (const QJsonValue &c : candidates) {
        const QJsonValue d = c.toObject().value(QStringLiteral("data"));
        if (d.isObject() && !d.toObject().isEmpty() && d.toObject().contains(QStringLiteral("viewer"))) {
            data = d.toObject();
            break;
        }
    }
    if (!data)
        return R::failure(UsageFetchError::schema(vendor, QStringLiteral("no viewer")));
    const QJsonValue viewer = data->value(QStringLiteral("viewer"));
    // A viewer key whose value is not an object, such as null, is taken to mean signed out.
    if (!viewer.isObject())
        return R::failure(UsageFetchError::signedOut(vendor));
    const auto noPools = UsageFetchError::schema(vendor, QStringLiteral("no usage pools"));
    const QJsonValue rpcs = viewer.toObject().value(QStringLiteral("rpcs"));
    if (!rpcs.isObject())
        return R::failure(noPools);
    const QJsonValue usageValue = rpcs.toObject().value(QStringLiteral("getUsageInfo"));
    if (!usageValue.isObject())
        return R::failure(noPools);
    const QJsonObject usage = usageValue.toObject();
    const QJsonValue poolsValue = usage.value(QStringLiteral("pools"));
    if (!poolsValue.isArray())
        return R::failure(noPools);
    const QJsonArray pools = poolsValue.toArray();
    // Every pool must be an object; one non-object entry fails the whole decode rather than being
    // skipped.
    for (const QJsonValue &p : pools)
        if (!p.isObject())
            return R::failure(noPools);

    UsageReport report;
    report.vendor = vendor;
    // 18000 s is five hours and 604800 s is one week; usageSpan picks each limit's span from these
    // durations.
    if (auto l = limit(pools, QStringLiteral("GXU_FIVE_HOURLY"), QStringLiteral("5h"), 18000))
        report.limits.append(*l);
    if (auto l = limit(pools, QStringLiteral("GXU_WEEKLY"), QStringLiteral("Week"), 604800))
        report.limits.append(*l);
    if (report.limits.isEmpty())
        return R::failure(
            UsageFetchError::unavailable(vendor, QStringLiteral("This Google account reports no Gemini app limits.")));
    const QJsonValue tier = usage.value(QStringLiteral("subscriptionTier"));
    // Only TIER1 is named, as "Pro"; any other tier leaves the plan empty.
    if (tier.isString() && tier.toString() == u"TIER1")
        report.plan = QStringLiteral("Pro");
    return report;
}

QCoro::Task<UsageFetchResult> fetch(UsageSession cookies, UsageRequestContext context, UsageEndpoints endpoints)
{
    using R = UsageFetchResult;
    const QString address =
        endpoints.googleWeb + QStringLiteral("/_/BardChatUi/graphql/schemas/GEMINI_WEB_GRAPHQL/executeQuery?")
        + UsageHTTP::query({{QStringLiteral("query_signature"), querySignature}, {QStringLiteral("variables"), variables}});
    // The address is assembled as text with its query encoded by UsageHTTP::query, then parsed
    // strictly.
    QNetworkRequest request = endpoints.request(QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode));
    clients::setHeader(request, "Cookie", cookieHeader(cookies));
    request.setRawHeader("Accept", UsageHTTP::jsonAccept);
    request.setRawHeader("Referer", (endpoints.googleWeb + QStringLiteral("/usage")).toUtf8());
    request.setRawHeader("User-Agent", UsageHTTP::browserUserAgent.toUtf8());
    // Transport and decode failures are both passed through unchanged.
    const auto body = co_await UsageHTTP::data(request, vendor, context);
    if (!body.ok())
        co_return R::failure(body.error());
    const auto report = decode(body.value());
    if (!report.ok())
        co_return R::failure(report.error());
    co_return report.value();
}

} // namespace tavrenhold::GeminiUsageClient
