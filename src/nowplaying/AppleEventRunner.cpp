/*
 * Runs script texts through a script host one at a time and turns each outcome into a result
 * value. runText and runVoid wrap the generic run with a fixed transform. run awaits execute,
 * which waits its turn on the serial queue, takes a kept script object or makes a new one, and
 * executes it. Any error information goes to classify, which maps a numeric error to one failure
 * case.
 */
#include "AppleEventRunner.h"

#include "base/SharedInstance.h"
#include "platform/MprisScriptHost.h"

#include <cmath>
#include <limits>

namespace tavrenhold {

AppleEventRunner &AppleEventRunner::shared()
{
    // The factory builds a runner that owns its MPRIS host, bound to the session bus and the music
    // bus name read from the environment.
    return SharedInstance<AppleEventRunner>::get([] {
        return std::make_unique<AppleEventRunner>(std::make_unique<platform::MprisScriptHost>(
            QDBusConnection::sessionBus(), platform::MprisScriptHost::musicBusNameFromEnvironment()));
    });
}

QCoro::Task<AppleEventResult<QString>> AppleEventRunner::runText(QString source, bool reuse)
{
    // A reply without text still succeeds, with the empty string.
    auto work = run<QString>(std::move(source), reuse, [](const AppleEventReply &reply) { return reply.textOrEmpty(); });
    co_return co_await work;
}

QCoro::Task<Status<AppleEventFailure>> AppleEventRunner::runVoid(QString source, bool reuse)
{
    auto work = run<Ok>(std::move(source), reuse, [](const AppleEventReply &) { return Ok{}; });
    co_return co_await work;
}

QCoro::Task<AppleEventResult<platform::ScriptHost::Reply>> AppleEventRunner::execute(QString source, bool reuse)
{
    using Outcome = AppleEventResult<platform::ScriptHost::Reply>;
    // One script at a time, in the order the callers came.
    auto turn = co_await m_queue.enter();

    platform::ScriptHost::ScriptPtr script;
    // With reuse the script is looked up by its full text; a miss leaves script null and falls
    // through to making one.
    if (reuse)
        script = m_compiled.value(source);
    if (!script) {
        script = m_host->makeScript(source);
        // A host that cannot make a script gives other(0) and nothing is kept, so the next reuse
        // run of that text tries to make it again.
        if (!script)
            co_return Outcome::failure(AppleEventFailure::other(0));
        if (reuse)
            m_compiled.insert(source, script);
    }

    // The turn taken above stays in scope across this await, so the queue stays held through the
    // whole execution.
    auto running = m_host->execute(script);
    auto outcome = co_await running;
    // The outcome holds either error information or a reply; only the error information is
    // classified.
    if (const auto *info = std::get_if<platform::ScriptHost::ErrorInfo>(&outcome))
        co_return Outcome::failure(classify(*info));
    co_return Outcome(std::get<platform::ScriptHost::Reply>(std::move(outcome)));
}

AppleEventFailure AppleEventRunner::classify(const platform::ScriptHost::ErrorInfo &info)
{
    const auto found = info.constFind(platform::ScriptHost::errorNumberKey);
    if (found == info.constEnd())
        return AppleEventFailure::other(0);
    // Only a number counts: a text that happens to hold digits does not.
    switch (found->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float: break;
    default: return AppleEventFailure::other(0);
    }
    // The value must be finite and within int range before the cast: NaN or 3e10 gives other(0). A
    // fractional -1712.7 passes and int() truncates it to -1712, giving timedOut.
    bool ok = false;
    const double value = found->toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < double(std::numeric_limits<int>::min())
        || value > double(std::numeric_limits<int>::max()))
        return AppleEventFailure::other(0);
    // Several numbers share a case. Any number not listed is kept inside other, and two other
    // failures compare equal only when they carry the same number.
    switch (const int number = int(value)) {
    case -600:
    case -609:
    case -10814: return AppleEventFailure::notRunning();
    case -1743:
    case -10004: return AppleEventFailure::denied();
    case -1728:
    case -1719: return AppleEventFailure::noTrack();
    case -1712: return AppleEventFailure::timedOut();
    default: return AppleEventFailure::other(number);
    }
}

} // namespace tavrenhold
