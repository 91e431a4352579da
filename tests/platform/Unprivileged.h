#pragma once

// Checks of what the file system refuses need a user it refuses: root reads and writes whatever the
// modes say. Run as root, such a check runs its own test function again as "nobody", from a copy of
// the test program in a folder that user can reach (the build tree may lie in one it cannot).

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace tavrenhold::test {

// Exit status and output of the current test function run as "nobody" (uid and gid 65534, no
// supplementary groups, no capabilities).
struct UnprivilegedRun {
    bool started = false;
    int exitCode = -1;
    QByteArray output;
};

[[nodiscard]] inline UnprivilegedRun runCurrentFunctionUnprivileged()
{
    UnprivilegedRun run;
    QTemporaryDir home;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (!home.isValid() || setpriv.isEmpty())
        return run;
    const QString copy = home.filePath(QStringLiteral("program"));
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy))
        return run;
    QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QFile::setPermissions(copy,
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                            QStringLiteral("--"), copy, QString::fromLatin1(QTest::currentTestFunction())});
    run.started = process.waitForStarted(10000);
    if (!run.started)
        return run;
    process.waitForFinished(60000);
    run.output = process.readAll();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

} // namespace tavrenhold::test

// At the start of a test function that needs an unprivileged user: as root, the function runs
// again as "nobody" and passes or fails with that run; otherwise it goes on here.
#define TAVRENHOLD_RUN_UNPRIVILEGED()                                                            \
    do {                                                                                         \
        if (::geteuid() == 0) {                                                                  \
            const auto unprivileged = tavrenhold::test::runCurrentFunctionUnprivileged();        \
            QVERIFY2(unprivileged.started, "could not run the check as nobody");                 \
            QVERIFY2(unprivileged.exitCode == 0, unprivileged.output.constData());               \
            QVERIFY2(unprivileged.output.contains("PASS   :"), unprivileged.output.constData()); \
            return;                                                                              \
        }                                                                                        \
    } while (false)
