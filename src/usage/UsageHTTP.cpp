/*
 * Sends HTTP requests for usage fetches and turns the answers into bodies or typed failures.
 * send() checks the headers, then starts a timeout watch and a cancel hook that share an Exchange
 * with exchangeAll. exchangeAll sends each hop itself: it follows redirects manually, caps body
 * size, unpacks compressed bodies and drops credentials when a redirect leaves the origin. data()
 * wraps send with the standard timeout, maps send errors to fetch failures, and hands HTTP answers
 * to judge(). The rest parses loosely typed JSON numbers and dates, percent-encodes query strings,
 * and builds a Cookie header from a session.
 */
#include "UsageHTTP.h"

#include "usage/Logging.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <memory>

#include <zlib.h>

namespace tavrenhold {

namespace {

// A CR, LF or NUL in any header name or value would let it split the request, so such a request is
// never sent.
bool unsafeHeaders(const QNetworkRequest &request)
{
    auto unsafe = [](const QByteArray &b) { return b.contains('\r') || b.contains('\n') || b.contains('\0'); };
    for (const QByteArray &name : request.rawHeaderList())
        if (unsafe(name) || unsafe(request.rawHeader(name)))
            return true;
    return false;
}

struct Origin {
    QString scheme;
    QString host;
    int port = -1;
    bool operator==(const Origin &) const = default;
};

Origin originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return {scheme, url.host().toLower(), url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1)};
}

// Turns a Qt network error into a sentence for the user. Any code not listed gets the general
// text.
QString transportText(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError: return QStringLiteral("The server could not be found.");
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("Could not connect to the server.");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("The network connection was lost.");
    case QNetworkReply::TimeoutError: return UsageHTTP::timedOutText;
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("A secure connection to the server could not be made.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("The network connection appears to be offline.");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError: return QStringLiteral("The proxy server could not be reached.");
    default: return QStringLiteral("The request failed.");
    }
}

// Errors below HTTP: the answer, if any, is not to be judged.
bool isTransportError(QNetworkReply::NetworkError error) { return error != QNetworkReply::NoError && int(error) < 200; }

// What unpacking an answer's body gave.
enum class Inflated { whole, tooLarge, broken };

// Inflates `in` (gzip or zlib data, told apart by their headers; raw deflate data with negative
// `windowBits`) into `out`, never past maxBodyBytes. Gzip members that follow one another are
// unpacked one after the other.
Inflated inflateBounded(const QByteArray &in, int windowBits, QByteArray &out)
{
    out.clear();
    z_stream stream{};
    // MAX_WBITS + 32 makes zlib detect a gzip or zlib header by itself. A negative value reads raw
    // deflate with no header.
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return Inflated::broken;
    // The body is at most maxBodyBytes, well within zlib's counts.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = uInt(in.size());
    // Output comes in 64 KiB chunks, and the bound is checked after each one.
    std::array<char, 64 * 1024> chunk{};
    Inflated result = Inflated::broken;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(chunk.size() - stream.avail_out);
        // The chunk that would cross the bound is dropped, so out never holds more than
        // maxBodyBytes.
        if (out.size() + produced > UsageHTTP::maxBodyBytes) {
            result = Inflated::tooLarge;
            break;
        }
        out.append(chunk.data(), produced);
        if (status == Z_OK)
            continue;
        if (status != Z_STREAM_END)
            break; // damaged data, or the body ended inside the stream
        // Only bytes that begin with the gzip magic count as another member. Any other trailing
        // bytes are ignored, and the body is taken as whole.
        const bool nextMember = stream.avail_in >= 2 && stream.next_in[0] == 0x1f && stream.next_in[1] == 0x8b;
        if (!nextMember) {
            result = Inflated::whole;
            break;
        }
        // inflateReset keeps the window setting, so the next member is detected the same way, and
        // out keeps growing across members.
        if (inflateReset(&stream) != Z_OK)
            break;
    }
    // Every exit from the loop passes through here, so zlib's state is always freed.
    inflateEnd(&stream);
    return result;
}

// The body as the server meant it: unpacked when it came gzip- or deflate-encoded, else as it is.
// An unpacked body is held to maxBodyBytes like any other, so a small answer that unpacks to
// gigabytes takes no more memory than the bound.
Result<QByteArray, QString> unpackedBody(const QByteArray &body, const QByteArray &contentEncoding)
{
    using R = Result<QByteArray, QString>;
    // For example, " GZip " becomes "gzip". A list of several encodings such as "gzip, br" matches
    // none of the names and is reported as unreadable.
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return body;
    if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate")
        return R::failure(UsageHTTP::unreadableText);
    QByteArray out;
    Inflated inflated = inflateBounded(body, MAX_WBITS + 32, out);
    // Some servers send "deflate" without the zlib wrapper.
    if (inflated == Inflated::broken && encoding == "deflate" && out.isEmpty())
        inflated = inflateBounded(body, -MAX_WBITS, out);
    // A body that is broken even after the raw-deflate retry is reported as unreadable. The retry
    // runs only when the first attempt gave no output, so a zlib stream damaged partway is not
    // read a second time as raw deflate.
    switch (inflated) {
    case Inflated::whole: return out;
    case Inflated::tooLarge: return R::failure(UsageHTTP::tooLargeText);
    case Inflated::broken: break;
    }
    return R::failure(UsageHTTP::unreadableText);
}

// Applied again to every hop. With manual redirects, exchangeAll can check each target itself.
// Manual cookies, cache and authentication mean that only the headers the caller set go out, and
// no answer is stored.
QNetworkRequest prepared(QNetworkRequest request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(0); // our own timer decides
    // Compressed answers are unpacked here, within the body's bound, not by Qt, which unpacks
    // a whole network read at once and reports an answer it gave up on as a shortened body.
    if (!request.hasRawHeader("Accept-Encoding"))
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
    return request;
}

// The request for a redirect target in another origin: the address, how it is sent, Accept and
// User-Agent; no credential header.
QNetworkRequest strangerRequest(const QNetworkRequest &from, const QUrl &to)
{
    QNetworkRequest request(to);
    // The SSL configuration goes along, so CA certificates added through UsageEndpoints still
    // apply on the other origin. Every other header, such as Authorization or Cookie, is left
    // behind.
    request.setSslConfiguration(from.sslConfiguration());
    for (const QByteArray &name : {QByteArrayLiteral("Accept"), QByteArrayLiteral("User-Agent")})
        if (from.hasRawHeader(name))
            request.setRawHeader(name, from.rawHeader(name));
    return request;
}

// Shared by send, the timeout watch, the cancel hook and exchangeAll. reply is the reply of the
// hop in flight, and the two flags record why it was aborted.
struct Exchange {
    QPointer<QNetworkReply> reply;
    bool timedOut = false;
    bool cancelled = false;
};

// If the sleep ends without elapsing, the watch does nothing. Otherwise it marks the timeout and
// aborts the current reply. One watch covers the whole exchange, redirects included.
QCoro::Task<> watchTimeout(Clock &clock, Millis timeout, CancelToken stop, std::shared_ptr<Exchange> exchange)
{
    const bool elapsed = co_await clock.sleepFor(timeout, stop);
    if (!elapsed)
        co_return;
    exchange->timedOut = true;
    if (exchange->reply)
        exchange->reply->abort();
}

// Ten redirects are followed. If the reply at hop 10 is still a redirect, it fails with "Too many
// redirects."
constexpr int maxRedirects = 10;

QCoro::Task<Result<UsageResponse, UsageSendError>> exchangeAll(QNetworkRequest request, QByteArray verb, QByteArray body,
                                                               UsageRequestContext context, std::shared_ptr<Exchange> exchange)
{
    using R = Result<UsageResponse, UsageSendError>;
    using K = UsageSendError::Kind;
    for (int hop = 0;; ++hop) {
        // deleteLater frees each hop's reply from the event loop rather than inside one of its own
        // signals, whether the loop moves on or the coroutine returns.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
            context.network.sendCustomRequest(prepared(request), verb, body), [](QNetworkReply *r) { r->deleteLater(); });
        // Lets the timeout watch and the cancel hook abort this hop's reply.
        exchange->reply = reply.get();
        // The body is held by the reply until it ends: past the bound (or a declared length past
        // it) the answer is given up at once, from the event loop rather than inside Qt's signal.
        auto tooLarge = std::make_shared<bool>(false);
        // Trips when the buffered bytes pass the bound, or when Content-Length declares more than
        // the bound. A too-large declared length therefore aborts before any body arrives. The
        // flag keeps the abort from being queued twice.
        const auto guardSize = [reply = reply.get(), tooLarge] {
            if (*tooLarge)
                return;
            const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
            if (reply->bytesAvailable() <= UsageHTTP::maxBodyBytes
                && !(declared.isValid() && declared.toLongLong() > UsageHTTP::maxBodyBytes))
                return;
            *tooLarge = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        };
        // The reply is also the context object, so both connections end when it is deleted.
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), guardSize);
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), guardSize);
        // A reply that has already finished, for example one that failed at once, is not waited
        // on.
        if (!reply->isFinished())
            co_await qCoro(reply.get()).waitForFinished();
        // Cleared so that a late timeout or cancel never aborts a reply that has already finished.
        exchange->reply = nullptr;

        // Cancellation, the size guard and the timeout all end in an aborted reply. Checking their
        // flags before the error code tells which one caused it. An OperationCanceledError with no
        // flag set is reported as a timeout.
        if (exchange->cancelled || context.token.isCancelled())
            co_return R::failure({K::cancelled, {}});
        if (*tooLarge)
            co_return R::failure({K::transport, UsageHTTP::tooLargeText});
        if (exchange->timedOut)
            co_return R::failure({K::transport, UsageHTTP::timedOutText});
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::OperationCanceledError)
            co_return R::failure({K::transport, UsageHTTP::timedOutText});
        if (isTransportError(error))
            co_return R::failure({K::transport, transportText(error)});
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A reply with no HTTP status at all becomes notHTTP.
        if (!statusAttribute.isValid())
            co_return R::failure({K::notHTTP, {}});
        const int status = statusAttribute.toInt();

        // Only these five statuses are followed, and only when they carry a Location. A redirect
        // status without a Location is returned as an ordinary answer.
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const QByteArray location = reply->rawHeader("Location");
        if (!redirect || location.isEmpty()) {
            // A body that ended at once with the last bytes may not have met the guard yet.
            if (reply->bytesAvailable() > UsageHTTP::maxBodyBytes)
                co_return R::failure({K::transport, UsageHTTP::tooLargeText});
            auto body = unpackedBody(reply->readAll(), reply->rawHeader("Content-Encoding"));
            if (body.ok())
                co_return UsageResponse{status, std::move(body).value()};
            // Only a successful answer needs its body; for any other the status says enough.
            if (body.error() == UsageHTTP::unreadableText && (status < 200 || status > 299))
                co_return UsageResponse{status, {}};
            co_return R::failure({K::transport, body.error()});
        }

        if (hop + 1 > maxRedirects)
            co_return R::failure({K::transport, QStringLiteral("Too many redirects.")});
        const QUrl from = request.url();
        // A relative Location is resolved against the current URL. fromEncoded takes the bytes as
        // already encoded.
        const QUrl to = from.resolved(QUrl::fromEncoded(location));
        const QString toScheme = to.scheme().toLower();
        // Moving from https to http is refused, moving from http to https is allowed, and any
        // other scheme is refused.
        if (!to.isValid() || (toScheme != u"https" && toScheme != u"http")
            || (from.scheme().toLower() == u"https" && toScheme != u"https"))
            co_return R::failure({K::transport, QStringLiteral("The server redirected to an insecure address.")});

        const bool sameOrigin = originOf(from) == originOf(to);
        // A redirect within the same origin keeps every header, credentials included.
        QNetworkRequest next = sameOrigin ? request : strangerRequest(request, to);
        next.setUrl(to);
        // 303, and 301/302 after a POST, turn into a GET without a body, as browsers do.
        if (status == 303 || ((status == 301 || status == 302) && verb == "POST")) {
            if (verb != "HEAD")
                verb = "GET";
            body.clear();
            // Content-Type is cleared both as a known header and as a raw header, so neither form
            // of it reaches the GET.
            next.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            next.setRawHeader("Content-Type", QByteArray());
        }
        // What was sent to one origin (a form with codes, a token) never goes on to another.
        if (!sameOrigin && !body.isEmpty())
            co_return R::failure({K::transport, UsageHTTP::redirectedDataText});
        request = next;
    }
}

} // namespace

namespace UsageHTTP {

QCoro::Task<Result<UsageResponse, UsageSendError>> send(QNetworkRequest request, QByteArray verb, QByteArray body,
                                                        UsageRequestContext context, Millis timeout)
{
    using R = Result<UsageResponse, UsageSendError>;
    using K = UsageSendError::Kind;
    // A request that fails either check touches neither the network nor the timer.
    if (unsafeHeaders(request))
        co_return R::failure({K::unsafeHeader, {}});
    if (context.token.isCancelled())
        co_return R::failure({K::cancelled, {}});

    auto exchange = std::make_shared<Exchange>();
    CancelToken stopTimer;
    auto timer = watchTimeout(context.clock, timeout, stopTimer, exchange);
    // Marks the cancellation before aborting, so exchangeAll reports it as cancelled rather than
    // as a transport error.
    const auto cancelConnection = context.token.onCancel([exchange] {
        exchange->cancelled = true;
        if (exchange->reply)
            exchange->reply->abort();
    });
    auto outcome = co_await exchangeAll(std::move(request), std::move(verb), std::move(body), context, exchange);
    // After this, a late cancellation of the token no longer reaches this exchange.
    QObject::disconnect(cancelConnection);
    // The watch ends at once once stopped; waiting for it keeps its frame from outliving ours.
    stopTimer.cancel();
    co_await std::move(timer);
    co_return outcome;
}

// 401 and 403 mean signed out, and any other status outside 2xx is an HTTP failure. A 2xx body
// whose first non-whitespace byte is '<' is taken as an HTML page, which counts as signed out. An
// empty or blank body passes.
Result<QByteArray, UsageFailure> judge(const UsageResponse &response, UsageVendor vendor)
{
    using R = Result<QByteArray, UsageFailure>;
    if (response.status < 200 || response.status > 299)
        qCDebug(lcUsage) << rawValue(vendor) << "answered HTTP" << response.status;
    if (response.status == 401 || response.status == 403)
        return R::failure(UsageFetchError::signedOut(vendor));
    if (response.status < 200 || response.status > 299)
        return R::failure(UsageFetchError::http(vendor, response.status));
    for (char c : response.body) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '<') {
            qCDebug(lcUsage) << rawValue(vendor) << "answered with a page, not data: taken as signed out";
            return R::failure(UsageFetchError::signedOut(vendor));
        }
        break;
    }
    return response.body;
}

// Every failure becomes a UsageFailure. An unsafe header is treated as signed out, because the
// header values come from the session. An answer that is not HTTP means the service is
// unavailable. Cancellation and transport errors keep their own kinds.
QCoro::Task<Result<QByteArray, UsageFailure>> data(QNetworkRequest request, UsageVendor vendor, UsageRequestContext context,
                                                   QByteArray verb, QByteArray body)
{
    using R = Result<QByteArray, UsageFailure>;
    auto sent = co_await send(std::move(request), std::move(verb), std::move(body), context, requestTimeout);
    if (!sent.ok()) {
        switch (sent.error().kind) {
        case UsageSendError::Kind::unsafeHeader:
            qCDebug(lcUsage) << "request to" << rawValue(vendor) << "not sent: a session value is unfit for a header";
            break;
        case UsageSendError::Kind::notHTTP:
            qCDebug(lcUsage) << "request to" << rawValue(vendor) << "had no HTTP answer";
            break;
        case UsageSendError::Kind::cancelled: break;
        case UsageSendError::Kind::transport:
            qCDebug(lcUsage) << "request to" << rawValue(vendor) << "failed:" << sent.error().message;
            break;
        }
        switch (sent.error().kind) {
        case UsageSendError::Kind::unsafeHeader: co_return R::failure(UsageFetchError::signedOut(vendor));
        case UsageSendError::Kind::notHTTP:
            co_return R::failure(
                UsageFetchError::unavailable(vendor, QStringLiteral("No response from ") + displayName(vendor) + u'.'));
        case UsageSendError::Kind::cancelled: co_return R::failure(UsageCancelled{});
        case UsageSendError::Kind::transport: co_return R::failure(UsageTransportError{sent.error().message});
        }
    }
    co_return judge(sent.value(), vendor);
}

// Accepts booleans as 1 or 0, finite JSON numbers, and strings that are entirely one C-locale
// number. For example, "12.5" gives 12.5, but " 12", "12px" and "1,5" give none. strtod also takes
// "inf" and "nan"; figure drops those.
std::optional<double> number(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool() ? 1.0 : 0.0;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return d;
    }
    case QJsonValue::String: {
        const QByteArray text = value.toString().toUtf8();
        // A NUL inside the text would stop strtod early.
        if (text.isEmpty() || text.contains('\0'))
            return std::nullopt;
        const unsigned char first = static_cast<unsigned char>(text.front());
        // strtod would skip leading whitespace, so it is refused here instead.
        if (first == ' ' || (first >= '\t' && first <= '\r'))
            return std::nullopt;
        // Created once. The C locale keeps '.' as the decimal point, whatever the user's locale
        // is.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        char *end = nullptr;
        const double d = strtod_l(text.constData(), &end, cLocale);
        if (end != text.constData() + text.size())
            return std::nullopt;
        return d;
    }
    default: return std::nullopt;
    }
}

// Like number, but a string such as "inf" or "nan" also gives none.
std::optional<double> figure(const QJsonValue &value)
{
    const auto n = number(value);
    if (!n || !std::isfinite(*n))
        return std::nullopt;
    return n;
}

// Values above 10,000,000,000 are taken as milliseconds and the rest as seconds: 1,500,000,000 is
// read as seconds and 1,500,000,000,000 as milliseconds. Zero, negative values and NaN give none.
std::optional<QDateTime> epochDate(double n)
{
    if (!std::isfinite(n) || !(n > 0))
        return std::nullopt;
    const double seconds = n > 10'000'000'000.0 ? n / 1000.0 : n;
    const double ms = std::round(seconds * 1000.0);
    // Well inside QDateTime's range and a 64-bit millisecond count.
    if (ms > 8.0e15 * 1000.0)
        return std::nullopt;
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

namespace {

// Accepts only the full "YYYY-MM-DDThh:mm:ss[.fraction](Z|±hh:mm)" form and returns the time in
// UTC.
std::optional<QDateTime> strictDateTime(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fraction = m.captured(7);
    // The fraction is padded or cut to three digits: ".5" gives 500 ms, ".12" gives 120 and
    // ".123456" gives 123.
    const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    // Group 8 is the "Z". When it is empty, the numeric offset groups are present. An offset hour
    // above 23 or minute above 59 is refused.
    if (m.captured(8).isEmpty()) {
        const int h = m.captured(10).toInt(), min = m.captured(11).toInt();
        if (h > 23 || min > 59)
            return std::nullopt;
        offset = (h * 3600 + min * 60) * (m.captured(9) == u"-" ? -1 : 1);
    }
    const QDateTime t = QDateTime(day, time, Qt::OffsetFromUTC, offset).toUTC();
    if (!t.isValid())
        return std::nullopt;
    return t;
}

// A bare date is taken as midnight UTC on that day.
std::optional<QDateTime> fullDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!day.isValid())
        return std::nullopt;
    return QDateTime(day, QTime(0, 0), Qt::UTC);
}

} // namespace

std::optional<QDateTime> internetDateTime(const QString &text) { return strictDateTime(text); }

// A string is tried first as a date-time, then as a date, then as an epoch number. JSON numbers
// and booleans go straight to epochDate, so true becomes one second after the epoch.
std::optional<QDateTime> date(const QJsonValue &value)
{
    if (value.isString()) {
        const QString text = value.toString();
        if (auto t = strictDateTime(text))
            return t;
        if (auto t = fullDate(text))
            return t;
    }
    const auto n = number(value);
    if (!n)
        return std::nullopt;
    return epochDate(*n);
}

// Percent-encodes each code point, keeping letters, marks, numbers and "-._~". Every other code
// point becomes its UTF-8 bytes in upper-case %XX form, so "a b" becomes "a%20b" while "é" stays
// as it is. Pairs keep their order and are joined as name=value with '&'.
QString query(const QList<QPair<QString, QString>> &pairs)
{
    auto encode = [](const QString &text) -> QString {
        QString out;
        for (auto it = text.cbegin(); it != text.cend(); ++it) {
            char32_t c = it->unicode();
            // A valid surrogate pair is read as one code point, so an emoji turns into four %XX
            // bytes rather than two broken halves.
            if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) {
                c = QChar::surrogateToUcs4(*it, *(it + 1));
                ++it;
            } else if (it->isSurrogate()) {
                return text; // the encoder refuses broken UTF-16: the text goes as it is
            }
            const auto category = QChar::category(c);
            const bool kept = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
                              || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other) || c == U'-'
                              || c == U'.' || c == U'_' || c == U'~';
            if (kept) {
                out.append(QString::fromUcs4(&c, 1));
                continue;
            }
            const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
            for (unsigned char b : utf8)
                out.append(u'%').append(QString::asprintf("%02X", b));
        }
        return out;
    };
    QStringList parts;
    for (const auto &[name, value] : pairs)
        parts << encode(name) + u'=' + encode(value);
    return parts.join(u'&');
}

} // namespace UsageHTTP

// Entries whose key starts with the program's reserved prefix are left out. The rest are sorted by
// name and joined as "name=value" with "; ", so the same session always gives the same header.
// Names and values are sent without encoding.
QString cookieHeader(const UsageSession &session)
{
    QList<QPair<QString, QString>> entries;
    for (auto it = session.cbegin(); it != session.cend(); ++it)
        if (!it.key().startsWith(QStringLiteral("__tavrenhold")))
            entries.append({it.key(), it.value()});
    // By Unicode scalar values (QString compares UTF-16 code units, which differ above U+FFFF).
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.first.toUcs4() < b.first.toUcs4(); });
    QStringList parts;
    for (const auto &[name, value] : entries)
        parts << name + u'=' + value;
    return parts.join(QStringLiteral("; "));
}

} // namespace tavrenhold
