#pragma once

// A session bus of the test's own. It starts no services on demand: a program that asks for one the
// test did not start (the keyring, say) gets "no such service" at once instead of reaching a
// service of the machine's user. The daemon ends with the test, even when the test crashes.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

namespace tavrenhold::test {

// The address a started `dbus-daemon --print-address=1` prints; empty when it did not start or say it.
inline QString readBusAddress(QProcess &daemon)
{
    if (!daemon.waitForStarted(5000))
        return {};
    QByteArray out;
    while (!out.contains('\n')) {
        if (!daemon.waitForReadyRead(10000))
            return {};
        out += daemon.readAllStandardOutput();
    }
    return QString::fromUtf8(out.trimmed());
}

class BusDaemon {
public:
    BusDaemon() = default;
    BusDaemon(const BusDaemon &) = delete;
    BusDaemon &operator=(const BusDaemon &) = delete;
    ~BusDaemon() { stop(); }

    // False when dbus-daemon did not come up and say its address.
    bool start()
    {
        const QString config = m_folder.filePath(QStringLiteral("session-bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:tmpdir=/tmp</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        file.close();
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address=1")});
        m_address = readBusAddress(m_daemon);
        return !m_address.isEmpty();
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }

    [[nodiscard]] QString address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};

} // namespace tavrenhold::test
