// labels: mpris dbus
// The MPRIS script host against a real player: mpv with mpv-mpris on a private session bus, standing
// in for Music (its MPRIS name given the way TAVRENHOLD_MUSIC_MPRIS_NAME gives it), on tones made here.
#include "PrivateBus.h"

#include "nowplaying/PlayerScripts.h"
#include "peers/PrivateHome.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace tavrenhold;
using namespace tavrenhold::test;
using namespace std::chrono_literals;

namespace {

// Fixed install path of the mpv-mpris plugin. initTestCase fails when it is absent, and launchMpv
// hands it to mpv through --script.
const QString mprisPlugin = QStringLiteral("/usr/lib/mpv-mpris/mpris.so");
// Bus name that mpv-mpris claims. property() and callPlayer() address it directly, and
// missingPlayerIsNotRunning waits for it to leave the bus.
const QString mpvName = QStringLiteral("org.mpris.MediaPlayer2.mpv");
const QString playerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");

// Wraps a bare script body for the Music player kind, so the runner can take it like a whole
// script.
QString music(const QString &body) { return PlayerScripts::wrap(body, PlayerKind::appleMusic); }

// Builds a script in the launcher's shape: a timeout block of `seconds` around a tell block for
// Music's application id, with `body` in the middle. For example, (3, "play") gives five lines:
// "with timeout of 3 seconds", the tell line, "play", "end tell" and "end timeout".
QString launcherScript(int seconds, const QString &body)
{
    return QStringLiteral("with timeout of %1 seconds\ntell application id \"com.apple.Music\"\n%2\nend tell\nend timeout")
        .arg(seconds)
        .arg(body);
}

} // namespace

// init and cleanup give each test a fresh private bus, script host, runner and mpv process playing
// the two tones. The tones themselves are made once, in initTestCase. m_clock drives the host's
// timers, so script time-outs pass only when a test advances the clock.
class MpvPlayerTest : public QObject {
    Q_OBJECT

private:
    // Holds first.flac and second.flac for the whole run, since initTestCase writes them once.
    QTemporaryDir m_tones;
    // Supplies the base environment that mpv is started with.
    PrivateHome m_home;
    PrivateBus m_bus;
    QProcess m_mpv;
    ManualClock m_clock;
    // Rebuilt in every init. cleanup resets m_runner before m_host because the runner is built
    // over the host.
    std::unique_ptr<platform::MprisScriptHost> m_host;
    std::unique_ptr<AppleEventRunner> m_runner;

    // Reads one Player property straight from mpv through org.freedesktop.DBus.Properties.Get,
    // without going through the script host, and blocks for up to 2000 ms. An error or time-out
    // reply yields an invalid QVariant, so status() then gives an empty string and
    // positionSeconds() gives 0.
    QVariant property(const QString &name) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            mpvName, mprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << playerIface << name;
        const QDBusMessage reply = m_bus.connection().call(get, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        // The Get reply carries one argument, a D-Bus variant, which is unwrapped to reach the
        // value itself.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QString status() const { return property(QStringLiteral("PlaybackStatus")).toString(); }
    QString title() const
    {
        // Metadata travels as a D-Bus dict of variants, and QtDBus returns it as a QDBusArgument.
        // It is demarshalled into a QVariantMap before xesam:title is read, and the result is
        // empty when mpv gives no answer.
        const QVariant metadata = property(QStringLiteral("Metadata"));
        if (!metadata.isValid())
            return {};
        return qdbus_cast<QVariantMap>(metadata.value<QDBusArgument>()).value(QStringLiteral("xesam:title")).toString();
    }
    // MPRIS Position is in microseconds; for example, 20500000 becomes 20.5 seconds.
    double positionSeconds() const { return property(QStringLiteral("Position")).toLongLong() / 1e6; }
    // Calls a Player method such as Next or Pause directly on mpv. True only means a normal reply
    // came back within 2000 ms; the player's state may change a little later, so callers poll
    // afterwards.
    bool callPlayer(const QString &method)
    {
        const QDBusMessage call = QDBusMessage::createMethodCall(mpvName, mprisPath, playerIface, method);
        return m_bus.connection().call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
    }

    // Starts mpv on the private bus with both tones queued, paused if asked, and returns true once
    // its MPRIS metadata carries the first tone's tag title, within 8000 ms.
    bool launchMpv(bool paused)
    {
        QProcessEnvironment env = m_home.environment();
        // Points the mpris plugin at the private bus rather than the session bus the test process
        // runs under.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        // With no DISPLAY, plus --no-video and --ao=null, mpv opens no window and plays no sound.
        // --no-config keeps any user mpv configuration out of the test.
        env.remove(QStringLiteral("DISPLAY"));
        m_mpv.setProcessEnvironment(env);
        m_mpv.setStandardOutputFile(QProcess::nullDevice());
        m_mpv.setStandardErrorFile(QProcess::nullDevice());
        QStringList args{QStringLiteral("--no-config"), QStringLiteral("--no-video"), QStringLiteral("--ao=null"),
                         QStringLiteral("--no-terminal"), QStringLiteral("--script=") + mprisPlugin};
        if (paused)
            args << QStringLiteral("--pause");
        args << m_tones.filePath(QStringLiteral("first.flac")) << m_tones.filePath(QStringLiteral("second.flac"));
        m_mpv.start(QStringLiteral("mpv"), args);
        // Returns false if mpv cannot start within 5 s; init turns that into a failed test.
        if (!m_mpv.waitForStarted(5000))
            return false;
        // mpv shows the file name first, then the tags.
        return QTest::qWaitFor([&] { return title() == QLatin1String("Script Tone"); }, 8000);
    }

    // Runs `text` to completion on the fixture's runner. Only paused_seekLands passes reuse as
    // false.
    std::optional<AppleEventResult<QString>> run(const QString &text, bool reuse = true)
    {
        return runToEnd(*m_runner, text, reuse);
    }

private Q_SLOTS:
    // Fails early, with a message, if mpv, sox, dbus-daemon or the plugin is missing, and then
    // makes both tones.
    void initTestCase()
    {
        for (const char *tool : {"mpv", "sox", "dbus-daemon"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing (scripts/bootstrap installs it)").arg(QLatin1String(tool))));
        QVERIFY2(QFile::exists(mprisPlugin), "mpv-mpris is missing (scripts/bootstrap installs it)");
        QVERIFY(m_tones.isValid() && m_home.isValid());
        // Each tone gets its own title tag. The tests tell which of the two tones is current by
        // comparing titles.
        const struct {
            const char *file, *title;
        } tones[] = {{"first.flac", "Script Tone"}, {"second.flac", "Second Tone"}};
        for (const auto &t : tones) {
            QProcess sox;
            // "-n" gives sox a null input, and "synth 40 sine 440" makes 40 seconds of a 440 Hz
            // sine at 8000 Hz mono, tagged with title, artist and album. The 40-second length is
            // the duration that stateScriptReadsTheTrackInMusicUnits expects.
            sox.start(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                       QStringLiteral("1"), QStringLiteral("--comment"), QStringLiteral("TITLE=") + QLatin1String(t.title),
                       QStringLiteral("--add-comment"), QStringLiteral("ARTIST=Test Artist"), QStringLiteral("--add-comment"),
                       QStringLiteral("ALBUM=Tones"), m_tones.filePath(QLatin1String(t.file)), QStringLiteral("synth"),
                       QStringLiteral("40"), QStringLiteral("sine"), QStringLiteral("440")});
            QVERIFY(sox.waitForFinished(10000));
            // sox's stderr becomes the failure message.
            QVERIFY2(sox.exitCode() == 0, sox.readAllStandardError().constData());
        }
    }

    void init()
    {
        // The bus is started under a label that includes the current test function.
        QVERIFY(m_bus.start(QStringLiteral("scripthost-mpv-%1").arg(QLatin1String(QTest::currentTestFunction()))));
        // Music is whatever MPRIS player the user names; here, mpv.
        qputenv("TAVRENHOLD_MUSIC_MPRIS_NAME", "mpv");
        m_host = std::make_unique<platform::MprisScriptHost>(
            m_bus.connection(), platform::MprisScriptHost::musicBusNameFromEnvironment(), clockTimers(m_clock));
        qunsetenv("TAVRENHOLD_MUSIC_MPRIS_NAME");
        m_runner = std::make_unique<AppleEventRunner>(*m_host);
        // The start state is chosen by prefix, on either the test function name or the data row
        // tag. For example, row "paused, play" starts mpv paused, while row "pause" does not,
        // because "pause" lacks the trailing "d".
        const bool paused = QByteArray(QTest::currentTestFunction()).startsWith("paused")
                            || (QTest::currentDataTag() && QByteArray(QTest::currentDataTag()).startsWith("paused"));
        QVERIFY2(launchMpv(paused), "mpv did not come up on the bus");
        // Confirms that mpv is in the expected start state before the test body runs.
        QCOMPARE(status(), paused ? QStringLiteral("Paused") : QStringLiteral("Playing"));
    }

    // mpv is stopped first so it leaves the bus. The runner goes before the host it was built
    // over, and the bus is stopped last.
    void cleanup()
    {
        stopProcess(m_mpv);
        m_runner.reset();
        m_host.reset();
        m_bus.stop();
    }

    // The state script answers with eight fields joined by the separator, checked by position:
    // status word, track id, title, artist, album, duration in seconds, elapsed seconds, and an
    // empty eighth field. parse then yields a playing status, the same id and duration, and no
    // artwork URL.
    void stateScriptReadsTheTrackInMusicUnits()
    {
        const auto result = run(PlayerScripts::stateScript(PlayerKind::appleMusic));
        QVERIFY(result && result->ok());
        const QStringList fields = result->value().split(PlayerScripts::separator);
        QCOMPARE(fields.size(), 8);
        QCOMPARE(fields.at(0), QStringLiteral("playing"));
        QCOMPARE(fields.at(1), QStringLiteral("/0"));
        QCOMPARE(fields.at(2), QStringLiteral("Script Tone"));
        QCOMPARE(fields.at(3), QStringLiteral("Test Artist"));
        QCOMPARE(fields.at(4), QStringLiteral("Tones"));
        QVERIFY2(qAbs(fields.at(5).toDouble() - 40.0) < 0.1, qPrintable(fields.at(5))); // seconds
        // Elapsed time should still be early in the 40 s tone, under 10 s, because mpv started
        // just before the test.
        QVERIFY2(fields.at(6).toDouble() >= 0 && fields.at(6).toDouble() < 10, qPrintable(fields.at(6)));
        QCOMPARE(fields.at(7), QString());

        // Parsed with no earlier snapshot (nullopt), against the manual clock.
        const PlayerSnapshot reading = PlayerScripts::parse(result->value(), PlayerKind::appleMusic, std::nullopt, m_clock);
        QCOMPARE(reading.status, PlaybackStatus::playing);
        QVERIFY(reading.track);
        QCOMPARE(reading.track->id, QStringLiteral("/0"));
        QVERIFY(qAbs(reading.track->duration - 40.0) < 0.1);
        QVERIFY(!reading.track->artworkURL);
    }

    // positionBody answers two fields, a state word and elapsed seconds. The launcher-style state
    // query is then checked before and after mpv is paused.
    void positionAndStateWords()
    {
        const auto position = run(music(PlayerScripts::positionBody()));
        QVERIFY(position && position->ok());
        const QStringList fields = position->value().split(PlayerScripts::separator);
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields.at(0), QStringLiteral("playing"));
        bool ok = false;
        QVERIFY(fields.at(1).toDouble(&ok) >= 0 && ok);

        const auto word = run(launcherScript(3, QStringLiteral("return player state as text")));
        QVERIFY(word && word->ok());
        QCOMPARE(word->value(), QStringLiteral("playing"));
        // Pause goes straight to mpv, outside the host, so the second answer shows a change the
        // host did not make itself.
        QVERIFY(callPlayer(QStringLiteral("Pause")));
        QVERIFY(QTest::qWaitFor([&] { return status() == QLatin1String("Paused"); }, 3000));
        const auto paused = run(launcherScript(3, QStringLiteral("return player state as text")));
        QVERIFY(paused && paused->ok());
        QCOMPARE(paused->value(), QStringLiteral("paused"));
    }

    // Tests and rows whose name begins with "paused" start mpv paused.
    void transportMovesThePlayer_data()
    {
        // Columns per row: the script to run, whether to move to the second tone first, and the
        // status and title expected afterwards. init reads the row name, so "playpause" starts
        // playing and ends Paused, while "paused, playpause" starts paused and ends Playing.
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("fromSecond");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        const QString first = QStringLiteral("Script Tone");
        const QString second = QStringLiteral("Second Tone");
        auto body = [](const TransportCommand &c) { return music(PlayerScripts::commandBody(c)); };
        QTest::newRow("pause") << body(TransportCommand::pause()) << false << QStringLiteral("Paused") << first;
        QTest::newRow("paused, play") << body(TransportCommand::play()) << false << QStringLiteral("Playing") << first;
        QTest::newRow("playpause") << body(TransportCommand::toggle()) << false << QStringLiteral("Paused") << first;
        QTest::newRow("paused, playpause") << body(TransportCommand::toggle()) << false << QStringLiteral("Playing") << first;
        QTest::newRow("next track") << body(TransportCommand::next()) << false << QStringLiteral("Playing") << second;
        // "previous track" sets fromSecond so that there is a track to step back to.
        QTest::newRow("previous track") << body(TransportCommand::previous()) << true << QStringLiteral("Playing") << first;
        QTest::newRow("paused, launcher's play")
            << launcherScript(5, QStringLiteral("play")) << false << QStringLiteral("Playing") << first;
    }
    void transportMovesThePlayer()
    {
        QFETCH(QString, script);
        QFETCH(bool, fromSecond);
        QFETCH(QString, status);
        QFETCH(QString, title);
        // Next is sent directly to mpv, and the test waits for the second title, so the script
        // under test starts from the second tone.
        if (fromSecond) {
            QVERIFY(callPlayer(QStringLiteral("Next")));
            QVERIFY(QTest::qWaitFor([&] { return this->title() == QLatin1String("Second Tone"); }, 5000));
        }
        const auto result = run(script);
        QVERIFY(result && result->ok());
        QCOMPARE(result->value(), QString()); // commands answer nothing
        // Both status and title are polled because mpv applies commands after the script returns.
        // On failure, the message shows the status/title last seen.
        QVERIFY2(QTest::qWaitFor([&] { return this->status() == status && this->title() == title; }, 5000),
                 qPrintable(this->status() + QLatin1Char('/') + this->title()));
    }

    // The name starts with "paused", so mpv starts paused and the position holds still after the
    // seek to 20.5 s. It is checked twice, within 0.3 s each time: once through MPRIS microseconds
    // and once through the state script's seconds.
    void paused_seekLands()
    {
        const auto result = run(music(PlayerScripts::commandBody(TransportCommand::seek(20.5))), false);
        QVERIFY(result && result->ok());
        QVERIFY2(QTest::qWaitFor([&] { return qAbs(positionSeconds() - 20.5) < 0.3; }, 5000),
                 qPrintable(QString::number(positionSeconds())));
        // The state script reads the new position back, in seconds.
        const auto state = run(PlayerScripts::stateScript(PlayerKind::appleMusic));
        QVERIFY(state && state->ok());
        const PlayerSnapshot reading = PlayerScripts::parse(state->value(), PlayerKind::appleMusic, std::nullopt, m_clock);
        QCOMPARE(reading.status, PlaybackStatus::paused);
        QVERIFY2(qAbs(reading.elapsed - 20.5) < 0.3, qPrintable(QString::number(reading.elapsed)));
    }

    void unrecognisedTextDoesNotCompile()
    {
        // "stop" is not text the host accepts, so the run fails with other(-2741). The 200 ms wait
        // gives any stray command time to reach mpv, and the status check shows it still plays.
        const auto result = run(music(QStringLiteral("stop")));
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error(), AppleEventFailure::other(-2741));
        QTest::qWait(200);
        QCOMPARE(status(), QStringLiteral("Playing"));
    }

    void favouritesAndReveal()
    {
        // The favourite check tries "favorited", then "loved", and falls back to returning
        // "false". Against mpv the answer is "false". The reveal sits inside a try, and the script
        // still succeeds and leaves mpv playing.
        const QString check = QStringLiteral("with timeout of 3 seconds\ntell application id \"com.apple.Music\"\ntry\n"
                                             "\treturn (favorited of current track) as text\non error\n\ttry\n"
                                             "\t\treturn (loved of current track) as text\n\tend try\nend try\n"
                                             "return \"false\"\nend tell\nend timeout");
        const auto answer = run(check);
        QVERIFY(answer && answer->ok());
        QCOMPARE(answer->value(), QStringLiteral("false"));

        const QString reveal = QStringLiteral("with timeout of 5 seconds\ntell application id \"com.apple.Music\"\ntry\n"
                                              "\treveal current track\nend try\nactivate\nend tell\nend timeout");
        const auto revealed = run(reveal);
        QVERIFY(revealed && revealed->ok());
        QCOMPARE(status(), QStringLiteral("Playing"));
    }

    // A host given an empty Music bus name, with its own runner, reports notRunning even though
    // mpv is on the bus.
    void missingPlayerIsNotRunning()
    {
        // Music without an MPRIS name is no player at all, even while mpv plays.
        platform::MprisScriptHost unmapped(m_bus.connection(), QString(), clockTimers(m_clock));
        AppleEventRunner unmappedRunner(unmapped);
        const auto none = runToEnd(unmappedRunner, PlayerScripts::stateScript(PlayerKind::appleMusic));
        QVERIFY(none && !none->ok());
        QCOMPARE(none->error(), AppleEventFailure::notRunning());
        // Nobody claims Spotify's name here.
        const auto spotify = run(PlayerScripts::stateScript(PlayerKind::spotify));
        QVERIFY(spotify && !spotify->ok());
        QCOMPARE(spotify->error(), AppleEventFailure::notRunning());

        // Once mpv is stopped and its name has left the bus, three script shapes are checked: the
        // full state script, a wrapped command and a launcher query. Each of them fails with
        // notRunning.
        stopProcess(m_mpv);
        QVERIFY(QTest::qWaitFor([&] { return !m_bus.hasName(mpvName); }, 5000));
        for (const QString &text : {PlayerScripts::stateScript(PlayerKind::appleMusic), music(QStringLiteral("play")),
                                    launcherScript(3, QStringLiteral("return player state as text"))}) {
            const auto result = run(text);
            QVERIFY(result && !result->ok());
            QCOMPARE(result->error(), AppleEventFailure::notRunning());
        }
    }

    // A player that stops answering fails the script when the script's own time-out has passed, and
    // the scripts queued behind it run afterwards.
    void hungPlayerTimesOut()
    {
        ::kill(pid_t(m_mpv.processId()), SIGSTOP);
        // SIGSTOP freezes mpv so it answers no D-Bus call. The state script starts, and a pause
        // script is queued behind it. Short real-time waits let queued events run between clock
        // steps.
        const auto state = startScript(*m_runner, PlayerScripts::stateScript(PlayerKind::appleMusic));
        const auto behind = startScript(*m_runner, music(QStringLiteral("pause")));
        QTest::qWait(300);
        // After 7900 ms of manual time the state script has no result yet. One more 100 ms step,
        // 8000 ms in all, makes it fail with timedOut.
        m_clock.advance(7900ms);
        QTest::qWait(100);
        QVERIFY(!state->out);
        m_clock.advance(100ms);
        QVERIFY(QTest::qWaitFor([&] { return state->out.has_value(); }, 2000));
        QVERIFY(!state->out->ok());
        QCOMPARE(state->out->error(), AppleEventFailure::timedOut());

        ::kill(pid_t(m_mpv.processId()), SIGCONT);
        // SIGCONT resumes mpv. The queued pause then runs and succeeds, and mpv reports Paused.
        QVERIFY(QTest::qWaitFor([&] { return behind->out.has_value(); }, 5000));
        QVERIFY(behind->out->ok());
        QVERIFY(QTest::qWaitFor([&] { return status() == QLatin1String("Paused"); }, 3000));
    }
};

// A GUI-less main is enough, since this test draws nothing.
QTEST_GUILESS_MAIN(MpvPlayerTest)
#include "tst_mpvplayer.moc"
