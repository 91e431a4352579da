// labels: unit
// Which socket files tell that the sound server has come up: the ones the client library would
// connect to, and none at all when it may reach the server some other way (then it is asked on a
// timer instead).
#include "platform/PulseAddress.h"

#include <QTest>

using namespace tavrenhold::platform;

// Registers std::optional<QStringList> as a data column type so QFETCH can carry "no files"
// (std::nullopt) apart from a list; std::nullopt and an empty list compare unequal in QCOMPARE.
Q_DECLARE_METATYPE(std::optional<QStringList>)

class PulseAddressTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void socketFiles_data()
    {
        // socketFiles splits each line at its first '=' only, so a value may itself contain '='.
        QTest::addColumn<QStringList>("environment"); // NAME=value lines
        QTest::addColumn<std::optional<QStringList>>("files");
        const std::optional<QStringList> none;
        QTest::newRow("the user's socket") << QStringList{"XDG_RUNTIME_DIR=/run/user/1000"}
                                           << std::optional(QStringList{"/run/user/1000/pulse/native"});
        // PULSE_RUNTIME_PATH takes the place of XDG_RUNTIME_DIR/pulse as the folder: "/tmp/pa"
        // gives "/tmp/pa/native" and the XDG folder is not listed as well.
        QTest::newRow("a runtime folder of the server's own comes first")
            << QStringList{"XDG_RUNTIME_DIR=/run/user/1000", "PULSE_RUNTIME_PATH=/tmp/pa"}
            << std::optional(QStringList{"/tmp/pa/native"});
        QTest::newRow("a named socket wins over the user's")
            << QStringList{"XDG_RUNTIME_DIR=/run/user/1000", "PULSE_SERVER=unix:/tmp/x/native"}
            << std::optional(QStringList{"/tmp/x/native"});
        // Entries are split on whitespace with the outer spaces dropped, a leading {…} prefix is
        // removed, and both "unix:/a/native" and the bare "/b/native" yield a file, in the order
        // given.
        QTest::newRow("a list of sockets, bare paths and machine ids")
            << QStringList{"PULSE_SERVER= {4f1c}unix:/a/native  /b/native "}
            << std::optional(QStringList{"/a/native", "/b/native"});
        QTest::newRow("a network server") << QStringList{"XDG_RUNTIME_DIR=/run/user/1000", "PULSE_SERVER=tcp:host:4713"}
                                          << none;
        QTest::newRow("a host name alone") << QStringList{"PULSE_SERVER=studio"} << none;
        // A single entry that is not a local socket turns the whole answer into std::nullopt, even
        // after a usable socket.
        QTest::newRow("a socket, then a network server") << QStringList{"PULSE_SERVER=unix:/a/native tcp6:[::1]"} << none;
        // Only absolute socket paths count; "unix:native" has nothing to watch.
        QTest::newRow("a relative socket path") << QStringList{"PULSE_SERVER=unix:native"} << none;
        // HOME alone gives no default socket location: neither XDG_RUNTIME_DIR nor
        // PULSE_RUNTIME_PATH is set.
        QTest::newRow("no runtime folder to look in") << QStringList{"HOME=/home/u"} << none;
    }
    void socketFiles()
    {
        QFETCH(QStringList, environment);
        QFETCH(std::optional<QStringList>, files);
        QProcessEnvironment env;
        for (const QString &line : environment)
            env.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        QCOMPARE(pulseSocketFiles(env), files);
    }
};

// No application object is created; the test only builds QProcessEnvironment values and passes
// them in.
QTEST_APPLESS_MAIN(PulseAddressTest)

#include "tst_pulseaddress.moc"
