/*
 * Holds the pomodoro timer's arithmetic and its stored form. Times are doubles of seconds since
 * 2001-01-01 UTC, converted to QDateTime with a range check. PomodoroState works out what is left
 * of a phase and how far along it is, and moves the run between idle, running and paused. complete
 * advances the phase and counts work rounds per local day, and rollForward completes a deadline
 * already passed. encodePomodoro writes the record as JSON by hand in a fixed key order, and
 * decodePomodoro reads it back, refusing values the arithmetic could not survive.
 */
#include "PomodoroState.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tavrenhold {

namespace {
// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double referenceEpoch = 978307200.0;
// The longest phase a record may ask for, in minutes: far beyond any offered length, and small
// enough that a deadline stays a valid date.
constexpr std::int64_t maxMinutes = 1000000;
// Timestamps must convert to milliseconds in a qint64, as QDateTime keeps them.
constexpr double maxTimestamp = 9.0e15;

double minutesFor(const FocusSettings &settings, FocusPhase phase)
{
    switch (phase) {
    case FocusPhase::work: return double(settings.workMinutes);
    case FocusPhase::shortBreak: return double(settings.shortBreakMinutes);
    case FocusPhase::longBreak: return double(settings.longBreakMinutes);
    }
    return 0;
}

// These strings must match the ones decodePomodoro accepts for "phase".
const char *phaseName(FocusPhase phase)
{
    switch (phase) {
    case FocusPhase::work: return "work";
    case FocusPhase::shortBreak: return "shortBreak";
    case FocusPhase::longBreak: return "longBreak";
    }
    return "work";
}

// The shortest text that reads back to the same double, never with an exponent.
bool appendNumber(QByteArray &out, double value)
{
    // JSON has no NaN or infinity, so the whole encode fails rather than writing one.
    if (!std::isfinite(value))
        return false;
    // Fixed notation of any finite double needs fewer than 330 characters: the largest has 309
    // integer digits, and the smallest subnormal about 325 characters.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return false;
    out.append(buffer, end - buffer);
    return true;
}

void appendInteger(QByteArray &out, std::int64_t value) { out.append(QByteArray::number(qint64(value))); }

using Failure = QString;

std::optional<Failure> readInteger(const QJsonObject &object, const char *key, std::int64_t &out)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined())
        return QStringLiteral("No value associated with key \"%1\".").arg(QLatin1String(key));
    // A non-number turns into NaN here and is refused by the isfinite check.
    const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
    // Refuses non-numbers, fractions such as 2.5, and magnitudes beyond 9e18, which stays under
    // the int64 limit of about 9.22e18.
    if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18)
        return QStringLiteral("Expected to decode an integer for \"%1\".").arg(QLatin1String(key));
    // toInteger returns the stored whole number where it has one, with the already checked double
    // as its fallback.
    out = std::int64_t(v.toInteger(qint64(d)));
    return std::nullopt;
}

std::optional<Failure> readNumber(const QJsonValue &v, const char *key, double &out)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return QStringLiteral("Expected to decode a number for \"%1\".").arg(QLatin1String(key));
    out = v.toDouble();
    // A duration that no date could be reached by is as unusable as one that is not a number.
    if (std::fabs(out) > maxTimestamp / 1000.0 / 4)
        return QStringLiteral("The value for \"%1\" is out of range.").arg(QLatin1String(key));
    return std::nullopt;
}

std::optional<Failure> readTimestamp(const QJsonValue &v, const char *key, double &out)
{
    if (auto failure = readNumber(v, key, out))
        return failure;
    // The first test bounds the Unix seconds to 9e12, which is 9e15 ms. The second test also needs
    // QDateTime to accept the moment.
    if (std::fabs(out + referenceEpoch) > maxTimestamp / 1000.0 || !fromReferenceSeconds(out).isValid())
        return QStringLiteral("The date for \"%1\" is out of range.").arg(QLatin1String(key));
    return std::nullopt;
}

std::optional<Failure> readOptional(const QJsonObject &object, const char *key, bool isTimestamp, std::optional<double> &out)
{
    const QJsonValue v = object.value(QLatin1String(key));
    // An absent key and a null value both mean no value.
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return std::nullopt;
    }
    double value = 0;
    if (auto failure = isTimestamp ? readTimestamp(v, key, value) : readNumber(v, key, value))
        return failure;
    out = value;
    return std::nullopt;
}

std::optional<Failure> readRun(const QJsonValue &v, FocusRunState &out)
{
    if (!v.isObject())
        return QStringLiteral("Expected to decode a dictionary for \"run\".");
    const QJsonObject run = v.toObject();
    const bool idle = run.contains(QLatin1String("idle"));
    const bool running = run.contains(QLatin1String("running"));
    const bool paused = run.contains(QLatin1String("paused"));
    // Exactly one case key is allowed. For example, {"idle":{},"running":{…}} fails.
    if (int(idle) + int(running) + int(paused) != 1)
        return QStringLiteral("Invalid number of keys found, expected one.");
    if (idle) {
        if (!run.value(QLatin1String("idle")).isObject())
            return QStringLiteral("Expected to decode a dictionary for \"idle\".");
        out = FocusIdle{};
        return std::nullopt;
    }
    const char *caseKey = running ? "running" : "paused";
    const char *fieldKey = running ? "deadline" : "remaining";
    const QJsonValue payload = run.value(QLatin1String(caseKey));
    if (!payload.isObject())
        return QStringLiteral("Expected to decode a dictionary for \"%1\".").arg(QLatin1String(caseKey));
    const QJsonValue field = payload.toObject().value(QLatin1String(fieldKey));
    if (field.isUndefined())
        return QStringLiteral("No value associated with key \"%1\".").arg(QLatin1String(fieldKey));
    double value = 0;
    // A running run stores an absolute deadline and so gets the date check. A paused run stores a
    // duration, which only needs to be a number in range and may be negative.
    if (running) {
        if (auto failure = readTimestamp(field, fieldKey, value))
            return failure;
        out = FocusRunning{value};
    } else {
        if (auto failure = readNumber(field, fieldKey, value))
            return failure;
        out = FocusPaused{value};
    }
    return std::nullopt;
}
} // namespace

// For example, 2001-01-01T00:00:01Z is 978307201000 ms, which gives 978307201.0 − 978307200 = 1.0.
double referenceSeconds(const QDateTime &time) { return double(time.toMSecsSinceEpoch()) / 1000.0 - referenceEpoch; }

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounds to whole milliseconds. A non-finite or out-of-range value gives an invalid QDateTime.
    const double ms = std::round((seconds + referenceEpoch) * 1000.0);
    if (!std::isfinite(ms) || std::fabs(ms) > maxTimestamp)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

double startOfDay(double timestamp)
{
    const QDateTime time = fromReferenceSeconds(timestamp);
    if (!time.isValid())
        return timestamp;
    // The day starts at local midnight, so the same UTC moment can fall on different days in
    // different time zones.
    return referenceSeconds(time.toLocalTime().date().startOfDay());
}

// For example, 25 work minutes give 1500 seconds.
double PomodoroState::phaseLength() const { return minutesFor(settings, phase) * 60.0; }

// The length stored when a fresh run started wins over the settings, so editing the settings
// mid-run leaves that run's length alone.
double PomodoroState::runLength() const { return runDuration.value_or(phaseLength()); }

double PomodoroState::remaining(double now) const
{
    if (const auto *running = std::get_if<FocusRunning>(&run)) {
        const double left = running->deadline - now;
        return left > 0 ? left : 0; // also 0 when not a number
    }
    // A stored run length below 0 shows as nothing left, never as a negative time.
    const double length = runLength() > 0 ? runLength() : 0.0;
    if (const auto *paused = std::get_if<FocusPaused>(&run))
        return std::min(length, paused->remaining > 0 ? paused->remaining : 0.0);
    return length;
}

double PomodoroState::progress(double now) const
{
    const double length = runLength();
    // The negated test also catches NaN.
    if (!(length > 0))
        return 0;
    // For example, a length of 1500 with 600 left gives 900 elapsed and a progress of 0.6.
    double elapsed = length - remaining(now);
    if (!(elapsed > 0))
        elapsed = 0;
    const double result = elapsed / length;
    if (!(result > 0))
        return 0;
    return result > 1 ? 1 : result;
}

std::optional<FocusSpan> PomodoroState::span() const
{
    const auto *running = std::get_if<FocusRunning>(&run);
    const double length = runLength();
    if (!running || !(length > 0))
        return std::nullopt;
    // The start is the deadline minus the length. After a pause and resume the deadline moves
    // later, and the start moves with it.
    return FocusSpan{running->deadline - length, running->deadline};
}

// Rounds count only on the local day they were recorded for. A later day reads 0 until complete
// resets it.
std::int64_t PomodoroState::rounds(double date) const { return roundsDay && *roundsDay == startOfDay(date) ? roundsToday : 0; }

void PomodoroState::pause(double now)
{
    // A deadline already past leaves 0 remaining, never a negative time.
    if (const auto *running = std::get_if<FocusRunning>(&run))
        run = FocusPaused{std::max(running->deadline - now, 0.0)};
}

void PomodoroState::toggle(double now)
{
    if (isRunning()) {
        pause(now);
    } else if (const auto *paused = std::get_if<FocusPaused>(&run)) {
        // runDuration is kept, so progress goes on from where the pause left it.
        run = FocusRunning{now + std::max(paused->remaining, 0.0)};
    } else {
        // A fresh start records its length, which runLength then prefers over later settings.
        const double length = phaseLength();
        runDuration = length;
        run = FocusRunning{now + length};
    }
}

void PomodoroState::complete(double moment)
{
    if (phase == FocusPhase::work) {
        // The day comes from the moment passed in, which rollForward gives as the deadline. A
        // round is therefore counted on the day it ended, even when noticed later.
        const double day = startOfDay(moment);
        if (roundsDay != day) {
            roundsDay = day;
            roundsToday = 0;
        }
        roundsToday += 1;
        // A record with no sensible round count never gets here (the decoder refuses it); guard
        // the division all the same.
        const std::int64_t every = std::max<std::int64_t>(settings.roundsBeforeLong, 1);
        // With roundsBeforeLong 4, rounds 1 to 3 lead to a short break and round 4 leads to a long
        // one.
        phase = roundsToday % every == 0 ? FocusPhase::longBreak : FocusPhase::shortBreak;
    } else {
        phase = FocusPhase::work;
    }
    // Every completion leaves the run idle, so the next phase waits for toggle.
    run = FocusIdle{};
    runDuration.reset();
}

void PomodoroState::rollForward(double now)
{
    // complete always leaves the run idle, so this loop completes at most one run.
    while (const auto *running = std::get_if<FocusRunning>(&run)) {
        // A deadline equal to now counts as reached.
        if (running->deadline > now)
            break;
        complete(running->deadline);
    }
}

std::optional<QByteArray> encodePomodoro(const PomodoroState &state)
{
    QByteArray out;
    out.reserve(200);
    // Integers go through QByteArray::number, and keys keep the order written here.
    out.append("{\"settings\":{\"workMinutes\":");
    appendInteger(out, state.settings.workMinutes);
    out.append(",\"shortBreakMinutes\":");
    appendInteger(out, state.settings.shortBreakMinutes);
    out.append(",\"longBreakMinutes\":");
    appendInteger(out, state.settings.longBreakMinutes);
    out.append(",\"roundsBeforeLong\":");
    appendInteger(out, state.settings.roundsBeforeLong);
    out.append("},\"phase\":\"");
    out.append(phaseName(state.phase));
    out.append("\",\"run\":");
    if (const auto *running = std::get_if<FocusRunning>(&state.run)) {
        out.append("{\"running\":{\"deadline\":");
        // A non-finite deadline makes the whole encode return nullopt, with no partial record.
        if (!appendNumber(out, running->deadline))
            return std::nullopt;
        out.append("}}");
    } else if (const auto *paused = std::get_if<FocusPaused>(&state.run)) {
        out.append("{\"paused\":{\"remaining\":");
        if (!appendNumber(out, paused->remaining))
            return std::nullopt;
        out.append("}}");
    } else {
        out.append("{\"idle\":{}}");
    }
    out.append(",\"roundsToday\":");
    appendInteger(out, state.roundsToday);
    // Empty optionals are left out, and the decoder reads an absent key as empty.
    if (state.roundsDay) {
        out.append(",\"roundsDay\":");
        if (!appendNumber(out, *state.roundsDay))
            return std::nullopt;
    }
    if (state.runDuration) {
        out.append(",\"runDuration\":");
        if (!appendNumber(out, *state.runDuration))
            return std::nullopt;
    }
    out.append('}');
    return out;
}

Result<PomodoroState, QString> decodePomodoro(const QByteArray &json, std::optional<double> now)
{
    using R = Result<PomodoroState, QString>;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return R::failure(QStringLiteral("The data isn't valid JSON: %1.").arg(parseError.errorString()));
    if (!document.isObject())
        return R::failure(QStringLiteral("Expected to decode a dictionary."));
    const QJsonObject object = document.object();

    PomodoroState state;
    const QJsonValue settingsValue = object.value(QLatin1String("settings"));
    if (!settingsValue.isObject())
        return R::failure(QStringLiteral("Expected to decode a dictionary for \"settings\"."));
    const QJsonObject settings = settingsValue.toObject();
    // Fields are read in this order, and the first failure's message ends decoding.
    for (auto [key, field] : {std::pair{"workMinutes", &state.settings.workMinutes},
                              std::pair{"shortBreakMinutes", &state.settings.shortBreakMinutes},
                              std::pair{"longBreakMinutes", &state.settings.longBreakMinutes},
                              std::pair{"roundsBeforeLong", &state.settings.roundsBeforeLong}}) {
        if (auto failure = readInteger(settings, key, *field))
            return R::failure(*failure);
    }

    const QJsonValue phase = object.value(QLatin1String("phase"));
    // Only these exact strings are accepted. A non-string value compares unequal and fails.
    if (phase == QJsonValue(QStringLiteral("work")))
        state.phase = FocusPhase::work;
    else if (phase == QJsonValue(QStringLiteral("shortBreak")))
        state.phase = FocusPhase::shortBreak;
    else if (phase == QJsonValue(QStringLiteral("longBreak")))
        state.phase = FocusPhase::longBreak;
    else
        return R::failure(QStringLiteral("Cannot initialize FocusPhase from the stored \"phase\"."));

    // This is checked separately so that a missing run gets its own message, while a run of the
    // wrong type gets readRun's message.
    if (!object.contains(QLatin1String("run")))
        return R::failure(QStringLiteral("No value associated with key \"run\"."));
    if (auto failure = readRun(object.value(QLatin1String("run")), state.run))
        return R::failure(*failure);
    if (auto failure = readInteger(object, "roundsToday", state.roundsToday))
        return R::failure(*failure);
    if (auto failure = readOptional(object, "roundsDay", true, state.roundsDay))
        return R::failure(*failure);
    if (auto failure = readOptional(object, "runDuration", false, state.runDuration))
        return R::failure(*failure);

    // Lengths and round counts that would divide by zero or overflow a deadline.
    const FocusSettings &s = state.settings;
    if (s.roundsBeforeLong < 1)
        return R::failure(QStringLiteral("\"roundsBeforeLong\" must be at least 1."));
    for (std::int64_t minutes : {s.workMinutes, s.shortBreakMinutes, s.longBreakMinutes}) {
        // Phase lengths must be 1 to 1000000 minutes, which is at most 6e7 seconds.
        if (minutes < 1 || minutes > maxMinutes)
            return R::failure(QStringLiteral("A phase length is out of range."));
    }
    // A run never ends later than its longest possible length from now.
    if (const auto *running = std::get_if<FocusRunning>(&state.run); running && now) {
        // The bound is the longest configured phase in seconds, raised to a stored runDuration
        // capped at 6e7 s. For example, with settings 25/5/15 it is 1500 s: a deadline 2000 s
        // ahead fails, unless runDuration is 3000.
        double longest = double(std::max({s.workMinutes, s.shortBreakMinutes, s.longBreakMinutes})) * 60;
        if (state.runDuration)
            longest = std::max(longest, std::min(*state.runDuration, double(maxMinutes) * 60));
        // A deadline already past passes this check.
        if (running->deadline - *now > longest)
            return R::failure(QStringLiteral("The deadline lies farther ahead than a phase lasts."));
    }
    return state;
}

} // namespace tavrenhold
