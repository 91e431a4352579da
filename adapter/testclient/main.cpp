// MediaRemoteAdapterTestClient: exits 0 when the session bus answers and the helper works end to end
// (its self-test passes and "get" either reports a player or says there is none).
//
//   MediaRemoteAdapterTestClient [test] [--helper=<path of the helper>]
//
// Without --helper it tests MediaRemoteAdapter.framework/MediaRemoteAdapter next to itself.

#include "Lifeline.h"
#include "Options.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <csignal>

using namespace tavrenhold::adapter;

namespace {

// 2 s bounds the bus ping. 4 s bounds each helper run, once for starting and again for finishing.
constexpr int kBusTimeoutMs = 2000;
constexpr int kHelperTimeoutMs = 4000;

// The bus counts as answering only if it is connected and GetId brings a real reply within the
// timeout; an error reply or a timeout counts as no answer.
bool busAnswers()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    return bus.call(ping, QDBus::Block, kBusTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

// The default status of -1 stands for a run that never ended normally.
struct Run {
    int status = -1;
    QByteArray out;
};

// Stderr is discarded, and stdin reads from the null device, so the helper sees end of input at
// once. A helper that fails to start, times out (it is killed and given 1 s more), or crashes
// yields the default Run.
Run runHelper(const QString &helper, const QStringList &args)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(helper, args);
    if (!process.waitForStarted(kHelperTimeoutMs))
        return {};
    if (!process.waitForFinished(kHelperTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput()};
}

} // namespace

int main(int argc, char *argv[])
{
    // When tieToParent fails, the program ends with the status a shell reports for a process ended
    // by SIGTERM.
    if (!tieToParent())
        return 128 + SIGTERM;
    QCoreApplication app(argc, argv);
    Lifeline lifeline;

    QString helper = QDir(QCoreApplication::applicationDirPath())
                         .filePath(QStringLiteral("MediaRemoteAdapter.framework/MediaRemoteAdapter"));
    // Only "test" and "--helper=" are accepted, and the last --helper wins. Any other word exits
    // with the usage status.
    for (const QString &arg : QCoreApplication::arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--helper=")))
            helper = arg.mid(int(qstrlen("--helper=")));
        else if (arg != QLatin1String("test"))
            return ExitUsage;
    }

    if (!busAnswers())
        return ExitFailure;
    const QFileInfo info(helper);
    if (!info.isFile() || !info.isExecutable())
        return ExitFailure;

    if (runHelper(helper, {QStringLiteral("test")}).status != ExitOk)
        return ExitFailure;

    // "No player" counts as a pass. Otherwise the helper must exit with success and print one JSON
    // object.
    const Run get =
        runHelper(helper, {QStringLiteral("get"), QStringLiteral("--no-artwork"), QStringLiteral("--allow-missing-title")});
    if (get.status == ExitNoPlayer)
        return ExitOk;
    if (get.status != ExitOk || !QJsonDocument::fromJson(get.out).isObject())
        return ExitFailure;
    return ExitOk;
}
