/*
 * Builds the launcher's state and play scripts, each wrapped in a timeout and a tell block
 * addressed by bundle identifier, and drives the launch loop. The workspace opens the application
 * if needed, then the runner asks for the state and sends play between clock sleeps, stopping when
 * the player answers "playing" or the checks run out.
 */
#include "PlayerLauncher.h"

#include "AppleEventRunner.h"
#include "PlayerCatalog.h"

// Every co_await below awaits a named local: g++ 12 can destroy temporaries of a co_await expression
// twice.

namespace tavrenhold {

namespace {

QString framed(PlayerKind kind, int timeoutSeconds, const QString &body)
{
    // Both strings go into one two-argument arg call, so a "%" inside the bundle identifier is not
    // scanned again as a placeholder.
    return QStringLiteral("with timeout of %1 seconds\ntell application id \"%2\"\n%3\nend tell\nend timeout")
        .arg(timeoutSeconds)
        .arg(bundleIdentifier(kind), body);
}

QString playingWord() { return QStringLiteral("playing"); }

} // namespace

// The state question gets 3 seconds and the play command 5.
QString MusicLauncher::stateScript(PlayerKind kind) { return framed(kind, 3, QStringLiteral("return player state as text")); }

QString MusicLauncher::playScript(PlayerKind kind) { return framed(kind, 5, QStringLiteral("play")); }

QCoro::Task<> MusicLauncher::launchAndPlay(PlayerKind kind)
{
    auto run = launchAndPlay(kind, Clock::system(), AppleEventRunner::shared(), PlayerWorkspace::shared());
    co_await run;
}

QCoro::Task<> MusicLauncher::launchAndPlay(PlayerKind kind, Clock &clock, AppleEventRunner &runner, PlayerWorkspace &workspace)
{
    const QString bundleID = bundleIdentifier(kind);
    // An application that is not installed ends the run before any check or sleep.
    if (!workspace.isRunning(bundleID)) {
        const auto url = workspace.urlForApplication(bundleID);
        if (!url)
            co_return;
        // Opened in the background; whether that worked shows in the checks.
        auto open = workspace.openApplication(bundleID, *url, false);
        co_await open;
    }

    const QString state = stateScript(kind);
    const QString play = playScript(kind);
    auto firstSleep = clock.sleepFor(firstCheckDelay);
    co_await firstSleep;
    for (int check = 0;; ++check) {
        if (workspace.isRunning(bundleID)) {
            auto ask = runner.runText(state, true);
            const auto answer = co_await ask;
            // An error or an empty answer sends nothing and waits for the next check. Any other
            // answer, such as "paused", sends play, and the next check confirms whether it took.
            if (answer.ok() && !answer.value().isEmpty()) {
                if (answer.value() == playingWord())
                    co_return;
                auto start = runner.runVoid(play, true);
                const auto ignored = co_await start;
                Q_UNUSED(ignored);
            }
        }
        // Checks count from 0, so with 30 checks the last is check 29 and no sleep follows it: at
        // most 0.2 + 29 × 0.6 = 17.6 s of sleeping, plus the time the scripts take.
        if (check == maximumChecks - 1)
            co_return;
        auto sleep = clock.sleepFor(checkInterval);
        co_await sleep;
    }
}

} // namespace tavrenhold
