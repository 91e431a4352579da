/*
 * Fetches Cursor plan usage, turns it into a Snapshot, and from that builds a report, a per-model
 * sample and a billing window. fetch first sends the session cookie to the web usage summary. Only
 * an unauthorized answer there leads on to the RPC, which is called with the bearer token that
 * accessToken cuts out of the same cookie. Both bodies pass through parse and then decodeSummary
 * or decodePeriodUsage. These read each percent as a JSON number or, failing that, from a "You've
 * used N%" display message, and round it to a non-negative integer.
 */
#include "CursorUsageClient.h"

#include "ClientSupport.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

namespace tavrenhold {

namespace {

// 2^53 is the largest magnitude at which every integer is exact in a double, so llround on figures
// within it cannot overflow qint64.
constexpr qint64 maxPercent = qint64(1) << 53;
// Passed as the timeout to UsageHTTP::send for both the summary and the RPC request.
const auto requestTimeout = std::chrono::milliseconds(60000);

// Rounds halves away from zero and floors negatives at 0: 42.5 gives 43 and -3.2 gives 0. NaN,
// infinities and magnitudes past 2^53 give no value, so callers fall back to another source.
std::optional<qint64> roundedPercent(double figure)
{
    if (!std::isfinite(figure) || std::fabs(figure) > double(maxPercent))
        return std::nullopt; // beyond any real percentage: treated as absent
    const qint64 r = std::llround(figure);
    return r <= 0 ? 0 : r;
}

// Only a JSON number counts; a numeric string such as "42" yields none here.
std::optional<qint64> intPercent(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return roundedPercent(value.toDouble());
}

// Reads the first "You've used N%" phrase, where N may have decimals: "You've used 37.6% of ..."
// gives 38. A non-string, or text without the phrase, gives none.
std::optional<qint64> percentFromDisplay(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression pattern(QStringLiteral(R"(You've used\s+(\d+(?:\.\d+)?)%)"));
    const auto m = pattern.match(value.toString());
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double n = m.captured(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return roundedPercent(n);
}

std::optional<QDateTime> parseDate(const QJsonValue &value)
{
    // Only strings are handed to UsageHTTP::internetDateTime; numbers and other types give no
    // date.
    if (!value.isString())
        return std::nullopt;
    return UsageHTTP::internetDateTime(value.toString());
}

// The RPC's cycle bounds are milliseconds since the epoch, given as a JSON number or a numeric
// string, and the result is in UTC. The 8e18 bound keeps llround within qint64, and isValid drops
// instants QDateTime cannot hold.
std::optional<QDateTime> parseEpochMs(const QJsonValue &value)
{
    std::optional<double> ms;
    if (value.isString())
        ms = UsageHTTP::number(value);
    else if (value.isDouble())
        ms = value.toDouble();
    if (!ms || !std::isfinite(*ms) || std::fabs(*ms) > 8.0e18)
        return std::nullopt;
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(std::llround(*ms), Qt::UTC);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

// Capitalizes the first character and lowercases the rest, so "pro" and "PRO" both give "Pro".
// Empty stays empty, which window then treats as having no plan.
QString planName(const QString &membership)
{
    if (membership.isEmpty())
        return {};
    return membership.left(1).toUpper() + membership.mid(1).toLower();
}

// A body that is not JSON at all is reported as a transport error, not a schema error.
UsageFailure notJson() { return UsageTransportError{CursorUsageClient::notJsonText}; }

// *isJson separates a body that is not JSON from valid JSON whose root is not an object, such as
// an array. The decoders report these two cases as different failures.
std::optional<QJsonObject> parse(const QByteArray &body, bool *isJson)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    *isJson = error.error == QJsonParseError::NoError;
    if (!*isJson || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Only chooses the wording of the no-HTTP-response message.
enum class Which { summary, rpc };

// Maps every send failure and status onto UsageFailure. An unsafe header and a 401 or 403 status
// both become unauthorized, which fetch treats as its cue to try the RPC. Any other non-2xx status
// becomes an HTTP error carrying the code, and a 2xx returns the raw body.
QCoro::Task<Result<QByteArray, UsageFailure>> request(QNetworkRequest request, QByteArray verb, QByteArray body,
                                                      UsageRequestContext context, Which which)
{
    using R = Result<QByteArray, UsageFailure>;
    const auto sent = co_await UsageHTTP::send(std::move(request), std::move(verb), std::move(body), context, requestTimeout);
    if (!sent.ok()) {
        switch (sent.error().kind) {
        case UsageSendError::Kind::unsafeHeader: co_return R::failure(CursorClientError::unauthorized());
        case UsageSendError::Kind::notHTTP:
            co_return R::failure(CursorClientError::transport(which == Which::summary
                                                                  ? QStringLiteral("No HTTP response from Cursor.")
                                                                  : QStringLiteral("No HTTP response from Cursor RPC.")));
        case UsageSendError::Kind::cancelled: co_return R::failure(UsageCancelled{});
        case UsageSendError::Kind::transport: co_return R::failure(UsageTransportError{sent.error().message});
        }
    }
    const int status = sent.value().status;
    // Checked before the 2xx range so that refusals stay apart from other HTTP errors.
    if (status == 401 || status == 403)
        co_return R::failure(CursorClientError::unauthorized());
    if (status < 200 || status > 299)
        co_return R::failure(CursorClientError::http(status));
    co_return sent.value().body;
}

} // namespace

// A missing or empty WorkosCursorSessionToken gives no session, which upholds the never-empty rule
// of CursorSession.
std::optional<CursorSession> CursorSession::fromCookies(const UsageSession &cookies)
{
    const QString value = cookies.value(QStringLiteral("WorkosCursorSessionToken"));
    if (value.isEmpty())
        return std::nullopt;
    return CursorSession{value};
}

// Takes the text after the first "::" of the decoded value, or the whole value when there is no
// "::". It accepts the result only if it splits on '.' into at least three parts. For example,
// "user%3A%3Aaa.bb.cc" decodes to "user::aa.bb.cc" and yields "aa.bb.cc".
std::optional<QString> CursorSession::accessToken() const
{
    // Percent-decoding that fails (a stray "%" or bytes that are no UTF-8) leaves the value as it is.
    QString decoded = cookieValue;
    {
        const QByteArray raw = cookieValue.toUtf8();
        bool valid = true;
        // Every '%' must be followed by two hex digits. A single bad escape keeps the whole value
        // undecoded rather than decoding it in part.
        for (qsizetype i = 0; i < raw.size(); ++i)
            if (raw[i] == '%' && (i + 2 >= raw.size() || !isxdigit(uchar(raw[i + 1])) || !isxdigit(uchar(raw[i + 2])))) {
                valid = false;
                break;
            }
        if (valid) {
            // A stateless decoder means hasError reflects only this decode; bytes that turn out
            // not to be UTF-8 also keep the raw value.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8.decode(QByteArray::fromPercentEncoding(raw));
            if (!utf8.hasError())
                decoded = text;
        }
    }
    const qsizetype separator = decoded.indexOf(QStringLiteral("::"));
    if (separator >= 0) {
        const QString token = decoded.mid(separator + 2);
        // After "::", empty parts are skipped, so "x..y.z" counts three (x, y, z). Too few parts
        // give none, even if the whole value would have passed.
        if (token.split(u'.', Qt::SkipEmptyParts).size() >= 3)
            return token;
        return std::nullopt;
    }
    // Without a separator, empty parts are counted, so "a..b" splits into three parts and passes.
    if (decoded.split(u'.').size() >= 3)
        return decoded;
    return std::nullopt;
}

namespace CursorUsageClient {

// Plan, the unlimited flag and the cycle dates are read first, so an unlimited plan returns with
// them even when its percents are missing. A limited plan needs both the auto and the API percent,
// taken from individualUsage.plan or from the display messages. The total falls back to the larger
// of the two: auto 20 and API 65 give 65.
SnapshotResult decodeSummary(const QByteArray &body)
{
    using R = SnapshotResult;
    bool isJson = false;
    const auto root = parse(body, &isJson);
    if (!isJson)
        return R::failure(notJson());
    if (!root)
        return R::failure(CursorClientError::schema(QStringLiteral("root not object")));
    Snapshot s;
    const QJsonValue membership = root->value(QStringLiteral("membershipType"));
    s.plan = planName(membership.isString() ? membership.toString() : QString());
    const QJsonValue unlimited = root->value(QStringLiteral("isUnlimited"));
    // Only a JSON true counts; a string "true" or a missing key means the plan is limited.
    s.unlimited = unlimited.isBool() && unlimited.toBool();
    s.billingCycleStart = parseDate(root->value(QStringLiteral("billingCycleStart")));
    s.billingCycleEnd = parseDate(root->value(QStringLiteral("billingCycleEnd")));
    // Missing or non-object levels become empty objects, so each percent read below just finds
    // nothing.
    const QJsonObject plan =
        root->value(QStringLiteral("individualUsage")).toObject().value(QStringLiteral("plan")).toObject();
    auto autoPercent = intPercent(plan.value(QStringLiteral("autoPercentUsed")));
    auto apiPercent = intPercent(plan.value(QStringLiteral("apiPercentUsed")));
    const auto totalPercent = intPercent(plan.value(QStringLiteral("totalPercentUsed")));
    if (!autoPercent)
        autoPercent = percentFromDisplay(root->value(QStringLiteral("autoModelSelectedDisplayMessage")));
    if (!apiPercent)
        apiPercent = percentFromDisplay(root->value(QStringLiteral("namedModelSelectedDisplayMessage")));
    // Returning here leaves the snapshot's percents at 0, even when they were found.
    if (s.unlimited)
        return s;
    if (!autoPercent || !apiPercent)
        return R::failure(CursorClientError::schema(QStringLiteral("missing auto/api percent")));
    s.autoPercentUsed = *autoPercent;
    s.apiPercentUsed = *apiPercent;
    s.totalPercentUsed = totalPercent ? *totalPercent : std::max(*autoPercent, *apiPercent);
    return s;
}

// Uses the same fallbacks as decodeSummary but reads them under planUsage, and takes the total
// from the top-level displayMessage. The RPC body has no plan name or unlimited flag, so the
// snapshot always counts as limited. Cycle bounds come as epoch milliseconds rather than date
// strings, and either may be absent.
SnapshotResult decodePeriodUsage(const QByteArray &body)
{
    using R = SnapshotResult;
    bool isJson = false;
    const auto root = parse(body, &isJson);
    if (!isJson)
        return R::failure(notJson());
    if (!root)
        return R::failure(CursorClientError::schema(QStringLiteral("rpc root not object")));
    const QJsonObject usage = root->value(QStringLiteral("planUsage")).toObject();
    const auto missing = CursorClientError::schema(QStringLiteral("rpc missing planUsage percents"));
    auto autoPercent = intPercent(usage.value(QStringLiteral("autoPercentUsed")));
    if (!autoPercent)
        autoPercent = percentFromDisplay(root->value(QStringLiteral("autoModelSelectedDisplayMessage")));
    if (!autoPercent)
        return R::failure(missing);
    auto apiPercent = intPercent(usage.value(QStringLiteral("apiPercentUsed")));
    if (!apiPercent)
        apiPercent = percentFromDisplay(root->value(QStringLiteral("namedModelSelectedDisplayMessage")));
    if (!apiPercent)
        return R::failure(missing);
    auto totalPercent = intPercent(usage.value(QStringLiteral("totalPercentUsed")));
    if (!totalPercent)
        totalPercent = percentFromDisplay(root->value(QStringLiteral("displayMessage")));
    Snapshot s;
    s.autoPercentUsed = *autoPercent;
    s.apiPercentUsed = *apiPercent;
    s.totalPercentUsed = totalPercent ? *totalPercent : std::max(*autoPercent, *apiPercent);
    s.billingCycleStart = parseEpochMs(root->value(QStringLiteral("billingCycleStart")));
    s.billingCycleEnd = parseEpochMs(root->value(QStringLiteral("billingCycleEnd")));
    return s;
}

// An unlimited plan gets no Month limit but still keeps its breakdown and window. The duration is
// the cycle length in seconds and is set only when both bounds are known; a 30-day cycle gives
// 2592000.
UsageReport Snapshot::report() const
{
    UsageReport r;
    r.vendor = UsageVendor::cursor;
    r.plan = plan;
    if (!unlimited) {
        UsageLimit l;
        l.label = QStringLiteral("Month");
        l.span = UsageSpan::monthly;
        // Percents can reach 2^53 as qint64, so capping at INT_MAX keeps the int conversion in
        // range.
        l.percentUsed = int(std::min<qint64>(totalPercentUsed, std::numeric_limits<int>::max()));
        l.resetsAt = billingCycleEnd;
        if (billingCycleStart && billingCycleEnd)
            l.duration = double(billingCycleStart->msecsTo(*billingCycleEnd)) / 1000.0;
        r.limits.append(l);
    }
    r.breakdown = sample().models;
    r.billingWindow = window();
    return r;
}

// In each model entry, the second field is floored at 1 while the third is the capped percent: an
// auto percent of 0 gives {"Cursor Models", 1, 0}. For unlimited plans the headline percent is
// left unset.
UsageVendorSample Snapshot::sample() const
{
    auto percent = [](qint64 p) { return int(std::min<qint64>(p, std::numeric_limits<int>::max())); };
    UsageVendorSample s;
    s.vendor = UsageVendor::cursor;
    s.models = {{QStringLiteral("Cursor Models"), std::max<qint64>(autoPercentUsed, 1), percent(autoPercentUsed)},
                {QStringLiteral("Other Models"), std::max<qint64>(apiPercentUsed, 1), percent(apiPercentUsed)}};
    if (!unlimited)
        s.headlinePercentUsed = percent(totalPercentUsed);
    return s;
}

// With no end there is no window. With no start, the window begins and ends at the end instant.
// The label is "<plan> cycle", such as "Pro cycle", or "Billing period" when there is no plan.
std::optional<UsageVendorWindow> Snapshot::window() const
{
    if (!billingCycleEnd)
        return std::nullopt;
    return UsageVendorWindow{plan.isEmpty() ? QStringLiteral("Billing period") : plan + QStringLiteral(" cycle"),
                             billingCycleStart ? *billingCycleStart : *billingCycleEnd, *billingCycleEnd};
}

// The summary request carries the cookie along with Origin, Referer and a Chrome User-Agent. A 2xx
// summary is decoded and its result is returned as it stands, even when the decode fails. Every
// failure other than unauthorized is returned as well. Only unauthorized moves on to the RPC, and
// a cookie that yields no token fails as unauthorized there.
QCoro::Task<SnapshotResult> fetch(CursorSession session, UsageRequestContext context, UsageEndpoints endpoints)
{
    using R = SnapshotResult;
    // A cookie that would break the header is never sent, nor is a token cut from it.
    if (session.cookieValue.contains(u'\r') || session.cookieValue.contains(u'\n') || session.cookieValue.contains(QChar(0)))
        co_return R::failure(CursorClientError::unauthorized());
    QNetworkRequest summary = endpoints.request(clients::address(endpoints.cursorWeb, QStringLiteral("/api/usage-summary")));
    clients::setHeader(summary, "Cookie", QStringLiteral("WorkosCursorSessionToken=") + session.cookieValue);
    summary.setRawHeader("Origin", endpoints.cursorWeb.toUtf8());
    summary.setRawHeader("Referer", (endpoints.cursorWeb + QStringLiteral("/dashboard")).toUtf8());
    summary.setRawHeader("User-Agent", chromeUserAgent);
    const auto summaryBody = co_await request(summary, "GET", {}, context, Which::summary);
    if (summaryBody.ok())
        co_return decodeSummary(summaryBody.value());
    if (summaryBody.error() != UsageFailure(CursorClientError::unauthorized()))
        co_return R::failure(summaryBody.error());

    const auto token = session.accessToken();
    if (!token)
        co_return R::failure(CursorClientError::unauthorized());
    QNetworkRequest rpc = endpoints.request(
        clients::address(endpoints.cursorApi, QStringLiteral("/aiserver.v1.DashboardService/GetCurrentPeriodUsage")));
    clients::setHeader(rpc, "Authorization", QStringLiteral("Bearer ") + *token);
    // The RPC takes JSON under Connect protocol version 1, and its body is an empty JSON object.
    rpc.setRawHeader("Content-Type", "application/json");
    rpc.setRawHeader("Connect-Protocol-Version", "1");
    const auto rpcBody = co_await request(rpc, "POST", QByteArrayLiteral("{}"), context, Which::rpc);
    if (!rpcBody.ok())
        co_return R::failure(rpcBody.error());
    co_return decodePeriodUsage(rpcBody.value());
}

} // namespace CursorUsageClient
} // namespace tavrenhold
