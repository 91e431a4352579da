/*
 * Maps the usage enums to and from their raw texts and display names, and derives the figures the
 * pane shows from reports and samples. A report's headline picks the highest limit among the
 * viewed period's spans, and its window falls back from the billing window to one rebuilt from the
 * headline's reset time and duration, which shortRange formats through ICU. UsageMix totals tokens
 * with saturating sums and turns them into fractions of the whole and of each vendor. The failure
 * structs and helpers turn a UsageFailure into the user's text, keeping cancellations silent.
 */
#include "UsageModels.h"

#include <QCollator>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tavrenhold {

QString rawValue(UsageVendor vendor)
{
    switch (vendor) {
    case UsageVendor::openai: return QStringLiteral("openai");
    case UsageVendor::anthropic: return QStringLiteral("anthropic");
    case UsageVendor::google: return QStringLiteral("google");
    case UsageVendor::xai: return QStringLiteral("xai");
    case UsageVendor::cursor: return QStringLiteral("cursor");
    case UsageVendor::copilot: return QStringLiteral("copilot");
    }
    // Each switch names every enumerator, so the empty text is reached only for a value outside
    // the enum, such as one cast from an integer.
    return {};
}

QString displayName(UsageVendor vendor)
{
    switch (vendor) {
    case UsageVendor::openai: return QStringLiteral("OpenAI");
    case UsageVendor::anthropic: return QStringLiteral("Anthropic");
    case UsageVendor::google: return QStringLiteral("Google");
    case UsageVendor::xai: return QStringLiteral("xAI");
    case UsageVendor::cursor: return QStringLiteral("Cursor");
    case UsageVendor::copilot: return QStringLiteral("Copilot");
    }
    return {};
}

std::optional<UsageVendor> usageVendorFromRaw(const QString &raw)
{
    // The six raw texts are distinct, so the first match is the only one.
    for (UsageVendor v : allUsageVendors)
        if (rawValue(v) == raw)
            return v;
    return std::nullopt;
}

QList<UsageVendor> alphabeticalUsageVendors()
{
    // The collator is case-insensitive, and the sort is stable, so vendors that compare equal keep
    // their declaration order.
    QList<UsageVendor> vendors(allUsageVendors.begin(), allUsageVendors.end());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(vendors.begin(), vendors.end(), [&collator](UsageVendor a, UsageVendor b) {
        return collator.compare(displayName(a), displayName(b)) < 0;
    });
    return vendors;
}

UsageSpan usageSpan(double windowSeconds)
{
    // The bounds are 6 h, 36 h and 8 days in seconds: a 5-hour window (18000) is session, a 7-day
    // one (604800) is weekly, a 30-day one monthly. A NaN fails every test and lands in monthly.
    if (windowSeconds < 21600)
        return UsageSpan::session;
    if (windowSeconds < 129600)
        return UsageSpan::daily;
    if (windowSeconds < 691200)
        return UsageSpan::weekly;
    return UsageSpan::monthly;
}

QString rawValue(UsagePeriod period)
{
    switch (period) {
    case UsagePeriod::today: return QStringLiteral("today");
    case UsagePeriod::week: return QStringLiteral("week");
    case UsagePeriod::month: return QStringLiteral("month");
    case UsagePeriod::vendor: return QStringLiteral("vendor");
    }
    return {};
}

QString title(UsagePeriod period)
{
    switch (period) {
    case UsagePeriod::today: return QStringLiteral("Today");
    case UsagePeriod::week: return QStringLiteral("7 Days");
    case UsagePeriod::month: return QStringLiteral("Month");
    case UsagePeriod::vendor: return QStringLiteral("Period");
    }
    return {};
}

QList<UsageSpan> headlineSpans(UsagePeriod period)
{
    switch (period) {
    case UsagePeriod::today: return {UsageSpan::session, UsageSpan::daily};
    case UsagePeriod::week: return {UsageSpan::weekly};
    case UsagePeriod::month: return {UsageSpan::monthly};
    case UsagePeriod::vendor: return {};
    }
    return {};
}

std::optional<UsagePeriod> usagePeriodFromRaw(const QString &raw)
{
    for (UsagePeriod p : allUsagePeriods)
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

QString rawValue(UsageAuthState state)
{
    switch (state) {
    case UsageAuthState::disconnected: return QStringLiteral("disconnected");
    case UsageAuthState::connecting: return QStringLiteral("connecting");
    case UsageAuthState::connected: return QStringLiteral("connected");
    }
    return {};
}

std::optional<UsageAuthState> usageAuthStateFromRaw(const QString &raw)
{
    // There is no array constant for auth states, so the three cases are listed here in
    // declaration order.
    for (UsageAuthState s : {UsageAuthState::disconnected, UsageAuthState::connecting, UsageAuthState::connected})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QJsonValue UsageConnection::toJson() const
{
    return QJsonObject{{QStringLiteral("vendor"), rawValue(vendor)}, {QStringLiteral("state"), rawValue(state)}};
}

std::optional<UsageConnection> UsageConnection::fromJson(const QJsonValue &value)
{
    // Each step returns none at its first failure: not an object, a key missing or not a string,
    // or a text that names no case.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue v = o.value(QStringLiteral("vendor"));
    const QJsonValue s = o.value(QStringLiteral("state"));
    if (!v.isString() || !s.isString())
        return std::nullopt;
    const auto vendor = usageVendorFromRaw(v.toString());
    const auto state = usageAuthStateFromRaw(s.toString());
    if (!vendor || !state)
        return std::nullopt;
    return UsageConnection{*vendor, *state};
}

int UsageLimit::clampedPercent(double figure)
{
    // Comparisons with NaN are false, so NaN takes this branch too. Otherwise it rounds after
    // capping: 0.4 gives 0, 99.5 gives 100, 150 gives 100.
    if (!(figure > 0)) // also NaN
        return 0;
    return int(std::round(std::min(figure, 100.0)));
}

std::optional<UsageLimit> UsageReport::headline(UsagePeriod period) const
{
    const QList<UsageSpan> spans = headlineSpans(period);
    const UsageLimit *best = nullptr;
    // The strict comparison keeps the earliest limit on a tie.
    for (const UsageLimit &l : limits)
        if (spans.contains(l.span) && (!best || l.percentUsed > best->percentUsed))
            best = &l;
    // The vendor period has no spans, and a report may hold no limit of the period's spans; either
    // way the highest limit overall is taken. An empty limits list gives none.
    if (!best)
        for (const UsageLimit &l : limits)
            if (!best || l.percentUsed > best->percentUsed)
                best = &l;
    if (!best)
        return std::nullopt;
    return *best;
}

std::optional<UsageVendorWindow> UsageReport::window(UsagePeriod period) const
{
    // A billing window wins whatever the period.
    if (billingWindow)
        return billingWindow;
    const auto h = headline(period);
    if (!h || !h->resetsAt || !h->duration || !std::isfinite(*h->duration))
        return std::nullopt;
    // Durations come from real windows; one beyond QDateTime's range gives no window.
    const double ms = std::round(*h->duration * 1000);
    if (std::fabs(ms) > 1e17)
        return std::nullopt;
    const QDateTime start = h->resetsAt->addMSecs(-qint64(ms));
    // A start before QDateTime's range comes back invalid and gives no window.
    if (!start.isValid())
        return std::nullopt;
    return UsageVendorWindow{h->label, start, *h->resetsAt};
}

namespace {

// QString and ICU both hold UTF-16 code units, so the buffer is copied across without conversion,
// in both directions.
QString fromIcu(const icu::UnicodeString &s) { return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length()); }

icu::UnicodeString toIcu(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(s.utf16()), int32_t(s.size()));
}

} // namespace

QString UsageVendorWindow::shortRange() const
{
    // The system locale's name (such as "en_US") serves as the ICU locale name.
    QByteArray zone = QTimeZone::systemTimeZoneId();
    return shortRange(QLocale::system().name().toUtf8(), zone);
}

QString UsageVendorWindow::shortRange(const QByteArray &localeName, const QByteArray &timeZone) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.constData());
    // Any ICU failure along the way yields an empty text rather than a partial one.
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return {};
    // The skeleton "MMMd" asks for an abbreviated month and a day; the generator orders them as
    // the locale writes them, such as "Dec 9" in English.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"MMMd"), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    // With an empty zone the formatter keeps ICU's default zone; otherwise the formatter takes
    // ownership of the created zone.
    if (!timeZone.isEmpty())
        format.adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(timeZone))));
    auto text = [&format](const QDateTime &t) {
        icu::UnicodeString out;
        format.format(UDate(t.toMSecsSinceEpoch()), out);
        return fromIcu(out);
    };
    // U+2013 is the en dash, with no spaces around it.
    return text(start) + QChar(0x2013) + text(end);
}

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t r;
    // On overflow the true sum lies beyond the range on the side of b's sign, so it clamps to the
    // maximum when b is positive and to the minimum otherwise.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t tokenSum(const QList<UsageModelSlice> &slices)
{
    std::int64_t sum = 0;
    for (const UsageModelSlice &s : slices)
        sum = saturatingAdd(sum, s.tokens);
    return sum;
}

} // namespace

QList<UsageShare> UsageMix::shares(const QList<UsageVendorSample> &samples)
{
    // The total over all samples is the denominator for every vendor's fraction.
    std::int64_t total = 0;
    for (const UsageVendorSample &s : samples)
        total = saturatingAdd(total, tokenSum(s.models));

    QList<UsageShare> result;
    result.reserve(samples.size());
    for (const UsageVendorSample &s : samples) {
        UsageShare share;
        share.vendor = s.vendor;
        share.headlinePercentUsed = s.headlinePercentUsed;
        share.tokens = tokenSum(s.models);
        // Example: samples of 300 and 100 tokens give fractions 0.75 and 0.25. A total of 0 gives
        // every share a fraction of 0 instead of a division by zero.
        share.fraction = total > 0 ? double(share.tokens) / double(total) : 0.0;
        share.models = s.models;
        // A model is ranked by its own percentUsed when it has one, else by its token count,
        // highest first, with ties kept in input order.
        auto key = [](const UsageModelSlice &m) -> std::int64_t { return m.percentUsed ? *m.percentUsed : m.tokens; };
        std::stable_sort(share.models.begin(), share.models.end(),
                         [&key](const UsageModelSlice &a, const UsageModelSlice &b) { return key(a) > key(b); });
        result.append(share);
    }
    // Stable, so vendors with equal tokens keep the order of the samples.
    std::stable_sort(result.begin(), result.end(),
                     [](const UsageShare &a, const UsageShare &b) { return a.tokens > b.tokens; });
    return result;
}

QList<UsageModelFraction> UsageMix::modelFractions(const UsageShare &share)
{
    QList<UsageModelFraction> result;
    result.reserve(share.models.size());
    for (const UsageModelSlice &m : share.models)
        result.append({m, share.tokens > 0 ? double(m.tokens) / double(share.tokens) : 0.0});
    return result;
}

QString UsageFetchError::errorDescription() const
{
    const QString name = displayName(vendor);
    switch (kind) {
    // U+203A is a single right-pointing angle quote, used as a menu separator.
    case Kind::signedOut: return name + QStringLiteral(" session expired. Sign in again in Settings \u203A AI Usage.");
    case Kind::http: return name + QStringLiteral(" usage returned HTTP ") + QString::number(status) + u'.';
    case Kind::schema: return name + QStringLiteral(" usage response changed: ") + text;
    // An unavailable failure shows its message alone, without the vendor's name.
    case Kind::unavailable: return text;
    }
    return {};
}

QString CursorClientError::errorDescription() const
{
    switch (kind) {
    case Kind::http: return QStringLiteral("Cursor usage API HTTP ") + QString::number(status) + u'.';
    case Kind::schema: return QStringLiteral("Cursor usage response unexpected: ") + text;
    case Kind::transport: return text;
    case Kind::unauthorized: return QStringLiteral("Cursor session expired. Sign in again from Settings \u203A AI Usage.");
    }
    return {};
}

QString describe(const UsageFailure &failure)
{
    // std::visit needs a call for every alternative of the variant; a cancellation yields an empty
    // text.
    struct Visitor {
        QString operator()(const UsageFetchError &e) const { return e.errorDescription(); }
        QString operator()(const CursorClientError &e) const { return e.errorDescription(); }
        QString operator()(const UsageTransportError &e) const { return e.message; }
        QString operator()(const UsageCancelled &) const { return {}; }
    };
    return std::visit(Visitor{}, failure);
}

bool refusesSession(const UsageFailure &failure)
{
    // Only these two kinds count as a refused session; transport failures and cancellations never
    // do.
    if (const auto *e = std::get_if<UsageFetchError>(&failure))
        return e->kind == UsageFetchError::Kind::signedOut;
    if (const auto *e = std::get_if<CursorClientError>(&failure))
        return e->kind == CursorClientError::Kind::unauthorized;
    return false;
}

bool isCancellation(const UsageFailure &failure) { return std::holds_alternative<UsageCancelled>(failure); }

std::optional<QString> failureText(const UsageFailure &failure)
{
    // A cancellation gives none, while another failure with an empty message, such as unavailable
    // with no text, still gives an empty text.
    if (isCancellation(failure))
        return std::nullopt;
    return describe(failure);
}

} // namespace tavrenhold
