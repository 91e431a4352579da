// labels: unit
// The MPRIS script host recognises exactly the scripts the program sends: on a connection that
// reaches no bus, every text it knows fails as "not running" (-600), every other text as a script
// that does not compile (-2741), and a player without an MPRIS name as "no application" (-10814).
#include "fakes/ManualClock.h"
#include "nowplaying/AppleEventRunner.h"
#include "nowplaying/NowPlayingCoordinator.h"
#include "nowplaying/PlayerLauncher.h"
#include "nowplaying/PlayerScripts.h"
#include "platform/MprisScriptHost.h"

#include <QTest>

// Each test builds an MprisScriptHost on a connection from noBus(), gives it the MPRIS name to use
// for the music player, and sends it one script text through errorNumberOf. That helper drives the
// host's coroutine to completion and returns the error number it ended with, which the test then
// compares. Texts come from two places: the literal copies below, and the builders in
// PlayerScripts, MusicLauncher and NowPlayingCoordinator, so a change on either side breaks a row.
// The other cases exercise pieces of the host on their own: reading the music bus name from the
// environment, mapping D-Bus error types through AppleEventRunner::classify, and turning reply
// values into text.
Q_DECLARE_METATYPE(tavrenhold::AppleEventFailure)

using namespace tavrenhold;
using platform::MprisScriptHost;
using platform::ScriptHost;

namespace {

// The coordinator's scripts and the launcher's, as they are sent.
const QString revealScript = QStringLiteral("with timeout of 5 seconds\n"
                                            "tell application id \"com.apple.Music\"\n"
                                            "try\n"
                                            "\treveal current track\n"
                                            "end try\n"
                                            "activate\n"
                                            "end tell\n"
                                            "end timeout");
// The tab indentation and the nesting depth are part of the text being compared;
// coordinatorScriptsAreTheLengthsSent pins this literal at 272 characters.
const QString favouriteScript = QStringLiteral("with timeout of 5 seconds\n"
                                               "tell application id \"com.apple.Music\"\n"
                                               "try\n"
                                               "\tset favorited of current track to true\n"
                                               "on error\n"
                                               "\ttry\n"
                                               "\t\tset loved of current track to true\n"
                                               "\ton error\n"
                                               "\t\ttry\n"
                                               "\t\t\tduplicate current track to playlist \"Favorites\"\n"
                                               "\tend try\n"
                                               "\tend try\n"
                                               "end try\n"
                                               "end tell\n"
                                               "end timeout");
// This one has a 3-second timeout, like the launcher's state query, whereas the reveal and
// favourite scripts use 5 seconds; its length is pinned at 221.
const QString favouriteCheckScript = QStringLiteral("with timeout of 3 seconds\n"
                                                    "tell application id \"com.apple.Music\"\n"
                                                    "try\n"
                                                    "\treturn (favorited of current track) as text\n"
                                                    "on error\n"
                                                    "\ttry\n"
                                                    "\t\treturn (loved of current track) as text\n"
                                                    "\tend try\n"
                                                    "end try\n"
                                                    "return \"false\"\n"
                                                    "end tell\n"
                                                    "end timeout");
// Rebuilds the launcher's state query for a bundle identifier as five lines joined by single line
// feeds, with no line feed after the final end timeout.
QString launcherState(const QString &bundle)
{
    return QStringLiteral("with timeout of 3 seconds\ntell application id \"") + bundle
           + QStringLiteral("\"\nreturn player state as text\nend tell\nend timeout");
}
// Uses the same frame with a 5-second timeout and the single command play. It is also called with
// bundle identifiers that belong to no player kind, to reach noApplicationError.
QString launcherPlay(const QString &bundle)
{
    return QStringLiteral("with timeout of 5 seconds\ntell application id \"") + bundle
           + QStringLiteral("\"\nplay\nend tell\nend timeout");
}

// The socket path does not exist, so the returned connection never reaches a bus, and every call
// the host makes over it fails. The rows then see the host's error mapping, not a real player.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tavrenhold-no-bus"),
                                         QStringLiteral("tavrenhold-no-bus"));
}

// The error number a text ends with on the host, or 0 when it replied.
int errorNumberOf(MprisScriptHost &host, const QString &text)
{
    // The markers 1 and 2 tell a failed comparison which stage went wrong: building the script, or
    // waiting for its outcome.
    auto script = host.makeScript(text);
    if (!script)
        return 1;
    std::optional<ScriptHost::Outcome> out;
    // The immediately invoked lambda coroutine awaits the task and copies the outcome into out,
    // because this function is not a coroutine. Both tasks are held in named locals so they live
    // until qWaitFor sees the value.
    auto running = host.execute(script);
    auto storing = [](QCoro::Task<ScriptHost::Outcome> &t, std::optional<ScriptHost::Outcome> &o) -> QCoro::Task<> {
        o.emplace(co_await t);
    }(running, out);
    // qWaitFor spins the event loop until the outcome is stored, allowing up to 5000 ms.
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 5000))
        return 2;
    // Only the ErrorInfo alternative of the outcome carries a number, stored under errorNumberKey;
    // any other alternative counts as a reply and gives 0.
    if (const auto *info = std::get_if<ScriptHost::ErrorInfo>(&*out))
        return info->value(ScriptHost::errorNumberKey).toInt();
    return 0;
}

} // namespace

// Each slot is a Qt Test case; a slot ending in _data fills the rows that QFETCH reads in the slot
// of the same name without the suffix.
class AppleScriptHostTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins the literal scripts' lengths, so an edit to their wording or whitespace fails here as a
    // plain size difference.
    void coordinatorScriptsAreTheLengthsSent()
    {
        QCOMPARE(revealScript.size(), 127);
        QCOMPARE(favouriteScript.size(), 272);
        QCOMPARE(favouriteCheckScript.size(), 221);
    }

    // Builds every script the program can send for each player kind: state, position and artwork
    // queries, each transport command, and the launcher's state and play scripts. The launcher
    // scripts appear twice, once from the literal rebuild and once from MusicLauncher itself. Row
    // names start with the kind's raw value, so a failing row names its player.
    void knownScriptsAreRecognised_data()
    {
        QTest::addColumn<QString>("text");
        for (const PlayerKind kind : allPlayerKinds) {
            const QByteArray k = rawValue(kind).toUtf8();
            QTest::newRow(k + " state") << PlayerScripts::stateScript(kind);
            QTest::newRow(k + " position") << PlayerScripts::wrap(PlayerScripts::positionBody(), kind);
            QTest::newRow(k + " artwork") << PlayerScripts::wrap(PlayerScripts::artworkBody(), kind);
            // The seeks cover zero, a fraction (75.25) and a value with many digits (123456.789),
            // so the host must accept whatever number format commandBody prints for each.
            for (const auto &command : {TransportCommand::play(), TransportCommand::pause(), TransportCommand::toggle(),
                                        TransportCommand::next(), TransportCommand::previous(), TransportCommand::seek(0),
                                        TransportCommand::seek(75.25), TransportCommand::seek(123456.789)})
                QTest::newRow(k + " " + PlayerScripts::commandBody(command).toUtf8())
                    << PlayerScripts::wrap(PlayerScripts::commandBody(command), kind);
            QTest::newRow(k + " launcher state") << launcherState(bundleIdentifier(kind));
            QTest::newRow(k + " launcher play") << launcherPlay(bundleIdentifier(kind));
            // As the launcher builds them.
            QTest::newRow(k + " launcher's own state") << MusicLauncher::stateScript(kind);
            QTest::newRow(k + " launcher's own play") << MusicLauncher::playScript(kind);
        }
        QTest::newRow("reveal") << revealScript;
        QTest::newRow("favourite") << favouriteScript;
        QTest::newRow("favourite check") << favouriteCheckScript;
        // As the coordinator builds them.
        QTest::newRow("coordinator's reveal") << NowPlayingCoordinator::revealScript();
        QTest::newRow("coordinator's favourite") << NowPlayingCoordinator::favoriteScript();
        QTest::newRow("coordinator's favourite check") << NowPlayingCoordinator::favoriteCheckScript();
    }
    // Every row must end in notRunningError.
    void knownScriptsAreRecognised()
    {
        QFETCH(QString, text);
        // The mpv name maps the appleMusic kind, so its rows also reach the bus instead of
        // stopping at noApplicationError.
        MprisScriptHost host(noBus(), QStringLiteral("org.mpris.MediaPlayer2.mpv"));
        QCOMPARE(errorNumberOf(host, text), int(ScriptHost::notRunningError));
    }

    // Each near miss differs from a recognised text in a single detail. The details are: a
    // trailing line feed, CRLF line ends, addressing by name, a zero timeout, an unknown or
    // doubled command, a changed or re-indented state line, and a seek written with a comma, nan,
    // an exponent or no number. The empty string and a shell command are rows too.
    void otherTextsDoNotCompile_data()
    {
        QTest::addColumn<QString>("text");
        const QString state = PlayerScripts::stateScript(PlayerKind::spotify);
        QTest::newRow("empty") << QString();
        QTest::newRow("body without frame") << QStringLiteral("play");
        QTest::newRow("line feed after the last line")
            << PlayerScripts::wrap(QStringLiteral("play"), PlayerKind::spotify) + QLatin1Char('\n');
        QTest::newRow("carriage returns") << PlayerScripts::wrap(QStringLiteral("play"), PlayerKind::spotify)
                                                 .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        QTest::newRow("addressed by name") << QStringLiteral(
            "with timeout of 8 seconds\ntell application \"Spotify\"\nplay\nend tell\nend timeout");
        QTest::newRow("no time-out") << QStringLiteral(
            "with timeout of 0 seconds\ntell application id \"com.spotify.client\"\nplay\nend tell\nend timeout");
        QTest::newRow("unknown command") << PlayerScripts::wrap(QStringLiteral("stop"), PlayerKind::spotify);
        QTest::newRow("two commands") << PlayerScripts::wrap(QStringLiteral("play\npause"), PlayerKind::spotify);
        // QString(state) makes a modifiable copy, because state is const and replace edits the
        // string in place.
        QTest::newRow("state with a changed line")
            << QString(state).replace(QStringLiteral("set thePosition to 0"), QStringLiteral("set thePosition to 1"));
        QTest::newRow("state indented with blanks") << QString(state).replace(QLatin1Char('\t'), QStringLiteral("    "));
        QTest::newRow("seek with a decimal comma")
            << PlayerScripts::wrap(QStringLiteral("set player position to 1,5"), PlayerKind::spotify);
        QTest::newRow("seek to nan") << PlayerScripts::wrap(QStringLiteral("set player position to nan"), PlayerKind::spotify);
        QTest::newRow("seek with an exponent")
            << PlayerScripts::wrap(QStringLiteral("set player position to 1e3"), PlayerKind::spotify);
        QTest::newRow("seek to nothing") << PlayerScripts::wrap(QStringLiteral("set player position to "),
                                                                PlayerKind::spotify);
        QTest::newRow("shell in the body") << PlayerScripts::wrap(QStringLiteral("do shell script \"rm -rf ~\""),
                                                                  PlayerKind::spotify);
    }
    // The same text is first checked on the host directly, then through AppleEventRunner.
    void otherTextsDoNotCompile()
    {
        QFETCH(QString, text);
        MprisScriptHost host(noBus(), QStringLiteral("org.mpris.MediaPlayer2.mpv"));
        QCOMPARE(errorNumberOf(host, text), int(ScriptHost::doesNotCompileError));

        // Through the runner: a failure with that number, kept or not.
        AppleEventRunner runner(host);
        // Both values of reuse must yield the same failure, so that argument does not change how a
        // compile error is reported.
        for (const bool reuse : {true, false}) {
            std::optional<AppleEventResult<QString>> out;
            auto running = runner.runText(text, reuse);
            auto storing = [](QCoro::Task<AppleEventResult<QString>> &t,
                              std::optional<AppleEventResult<QString>> &o) -> QCoro::Task<> { o.emplace(co_await t); }(running,
                                                                                                                       out);
            QVERIFY(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
            QVERIFY(!out->ok());
            // This is doesNotCompileError as a raw number; the runner passes it through inside
            // other() rather than mapping it to a named failure.
            QCOMPARE(out->error(), AppleEventFailure::other(-2741));
        }
    }

    // An empty music name leaves appleMusic unmapped, so its scripts end in noApplicationError,
    // while a mapped name lets them reach the bus and end in notRunningError. PlayerKind::spotify
    // texts reach the bus even with no mapping. A launcher script for an unknown bundle, or for a
    // known one in different letter case, ends in noApplicationError even when a mapping exists,
    // so bundles are matched with case.
    void playersWithoutAnMprisName_data()
    {
        QTest::addColumn<QString>("musicName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        const QString musicState = PlayerScripts::stateScript(PlayerKind::appleMusic);
        QTest::newRow("music unmapped") << QString() << musicState << int(ScriptHost::noApplicationError);
        QTest::newRow("music mapped") << QStringLiteral("org.mpris.MediaPlayer2.mpv") << musicState
                                      << int(ScriptHost::notRunningError);
        QTest::newRow("spotify needs no mapping")
            << QString() << PlayerScripts::stateScript(PlayerKind::spotify) << int(ScriptHost::notRunningError);
        QTest::newRow("unknown bundle") << QStringLiteral("org.mpris.MediaPlayer2.mpv")
                                        << launcherPlay(QStringLiteral("org.videolan.vlc"))
                                        << int(ScriptHost::noApplicationError);
        QTest::newRow("bundle in another case")
            << QStringLiteral("org.mpris.MediaPlayer2.mpv") << launcherPlay(QStringLiteral("com.apple.music"))
            << int(ScriptHost::noApplicationError);
    }
    void playersWithoutAnMprisName()
    {
        QFETCH(QString, musicName);
        QFETCH(QString, text);
        QFETCH(int, number);
        MprisScriptHost host(noBus(), musicName);
        QCOMPARE(errorNumberOf(host, text), number);
    }

    // An unset or empty variable gives an empty name, and a full name is kept as it is. A bare
    // element such as vlc gets the org.mpris.MediaPlayer2. prefix, and surrounding whitespace is
    // trimmed. A value that is not a valid bus name (a semicolon, an element starting with a
    // digit, or an empty element) gives an empty name, not a partial one.
    void musicNameFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value"); // "-": unset
        QTest::addColumn<QString>("name");
        QTest::newRow("unset") << QByteArray("-") << QString();
        QTest::newRow("empty") << QByteArray("") << QString();
        QTest::newRow("full name") << QByteArray("org.mpris.MediaPlayer2.mpv") << QStringLiteral("org.mpris.MediaPlayer2.mpv");
        QTest::newRow("short name") << QByteArray("vlc") << QStringLiteral("org.mpris.MediaPlayer2.vlc");
        QTest::newRow("instance") << QByteArray("mpv.instance4242")
                                  << QStringLiteral("org.mpris.MediaPlayer2.mpv.instance4242");
        QTest::newRow("blanks around") << QByteArray("  mpv \n") << QStringLiteral("org.mpris.MediaPlayer2.mpv");
        QTest::newRow("not a bus name") << QByteArray("mpv; rm") << QString();
        QTest::newRow("element starting with a digit") << QByteArray("mpv.4") << QString();
        QTest::newRow("empty element") << QByteArray("org.mpris.MediaPlayer2..mpv") << QString();
    }
    void musicNameFromTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, name);
        // The variable's value and whether it was set are both saved. The original state is
        // restored before comparing, because a failing QCOMPARE returns from the slot and would
        // otherwise leave the variable changed for later rows.
        const QByteArray before = qgetenv("TAVRENHOLD_MUSIC_MPRIS_NAME");
        const bool had = qEnvironmentVariableIsSet("TAVRENHOLD_MUSIC_MPRIS_NAME");
        if (value == "-")
            qunsetenv("TAVRENHOLD_MUSIC_MPRIS_NAME");
        else
            qputenv("TAVRENHOLD_MUSIC_MPRIS_NAME", value);
        const QString read = MprisScriptHost::musicBusNameFromEnvironment();
        if (had)
            qputenv("TAVRENHOLD_MUSIC_MPRIS_NAME", before);
        else
            qunsetenv("TAVRENHOLD_MUSIC_MPRIS_NAME");
        QCOMPARE(read, name);
    }

    // Each row pushes a D-Bus error type through errorNumberFor and then classify. That pins both
    // steps together: a missing service or bus reads as not running, no reply as timed out, and
    // unknown methods or properties as other(-1708).
    void busErrorsBecomeScriptErrors_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<AppleEventFailure>("failure");
        QTest::newRow("player gone") << int(QDBusError::ServiceUnknown) << AppleEventFailure::notRunning();
        QTest::newRow("no bus") << int(QDBusError::Disconnected) << AppleEventFailure::notRunning();
        QTest::newRow("denied") << int(QDBusError::AccessDenied) << AppleEventFailure::denied();
        QTest::newRow("no reply") << int(QDBusError::NoReply) << AppleEventFailure::timedOut();
        QTest::newRow("timed out") << int(QDBusError::TimedOut) << AppleEventFailure::timedOut();
        QTest::newRow("unknown method") << int(QDBusError::UnknownMethod) << AppleEventFailure::other(-1708);
        QTest::newRow("unknown property") << int(QDBusError::UnknownProperty) << AppleEventFailure::other(-1708);
        QTest::newRow("player failed") << int(QDBusError::Failed) << AppleEventFailure::other(-2700);
    }
    void busErrorsBecomeScriptErrors()
    {
        QFETCH(int, type);
        QFETCH(AppleEventFailure, failure);
        // The column holds an int, so it is cast back to QDBusError::ErrorType before lookup.
        const int number = MprisScriptHost::errorNumberFor(QDBusError::ErrorType(type));
        QCOMPARE(AppleEventRunner::classify(ScriptHost::errorInfo(number)), failure);
    }

    // replyText turns a one-element reply into text. A string passes through, an empty string
    // stays empty, true gives "true" and 12.5 gives "12.5". An invalid QVariant gives nullopt,
    // which keeps a missing value apart from an empty one.
    void repliesAsText()
    {
        MprisScriptHost host(noBus(), QString());
        QCOMPARE(host.replyText({QVariant(QStringLiteral("playing"))}), QStringLiteral("playing"));
        QCOMPARE(host.replyText({QVariant(QString())}), QString());
        QCOMPARE(host.replyText({QVariant(true)}), QStringLiteral("true"));
        QCOMPARE(host.replyText({QVariant(12.5)}), QStringLiteral("12.5"));
        QCOMPARE(host.replyText({QVariant()}), std::nullopt);
    }
};

// QTEST_GUILESS_MAIN supplies the QCoreApplication whose event loop qWaitFor spins while the
// host's coroutines finish.
QTEST_GUILESS_MAIN(AppleScriptHostTest)
#include "tst_applescripthost.moc"
