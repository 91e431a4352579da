// labels: unit
// The watch that wakes the program when a server's socket is made: it tells when the file is there
// after a change, through a folder made on the way, and keeps quiet for anything else made beside it.
#include "platform/PathWatch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrenhold::platform;

namespace {

// One step: "mkdir a", "rmdir a", "touch a", "rm a" or "mv a b", paths inside the test's folder.
bool perform(const QDir &root, const QString &step)
{
    const QStringList words = step.split(QLatin1Char(' '));
    const QString path = root.filePath(words.value(1));
    if (words[0] == QLatin1String("mkdir"))
        return root.mkpath(words.value(1));
    if (words[0] == QLatin1String("rmdir"))
        return QDir(path).removeRecursively();
    if (words[0] == QLatin1String("rm"))
        return QFile::remove(path);
    if (words[0] == QLatin1String("mv"))
        return QFile::rename(path, root.filePath(words.value(2)));
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class PathWatchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The watched file is "run/pulse/native". Before: steps done before the watch starts. Steps: each
    // with the number of times the file was told to be there once the change has been seen.
    void tellsWhenTheFileIsMade_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("told");
        QTest::newRow("made in its folder, beside another file")
            << QStringList{"mkdir run/pulse"} << QStringList{"touch run/pulse/pid", "touch run/pulse/native"}
            << QList<int>{0, 1};
        QTest::newRow("its folder made first")
            << QStringList{"mkdir run"} << QStringList{"mkdir run/pulse", "touch run/pulse/other", "touch run/pulse/native"}
            << QList<int>{0, 0, 1};
        QTest::newRow("its folder made with the file inside at once")
            << QStringList{"mkdir run"} << QStringList{"mkdir run/pulse&touch run/pulse/native"} << QList<int>{1};
        QTest::newRow("a folder holding it moved in") << QStringList{"mkdir run", "mkdir run/new", "touch run/new/native"}
                                                      << QStringList{"mv run/new run/pulse"} << QList<int>{1};
        QTest::newRow("moved in under its name") << QStringList{"mkdir run/pulse", "touch run/pulse/tmp"}
                                                 << QStringList{"mv run/pulse/tmp run/pulse/native"} << QList<int>{1};
        QTest::newRow("a stale file: only a new one counts")
            << QStringList{"mkdir run/pulse", "touch run/pulse/native"}
            << QStringList{"touch run/pulse/pid", "rm run/pulse/native", "touch run/pulse/native"} << QList<int>{0, 0, 1};
        QTest::newRow("its folder removed and made again")
            << QStringList{"mkdir run/pulse"} << QStringList{"rmdir run/pulse", "mkdir run/pulse", "touch run/pulse/native"}
            << QList<int>{0, 0, 1};
    }
    void tellsWhenTheFileIsMade()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, told);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir root(folder.path());
        for (const QString &step : before)
            QVERIFY2(perform(root, step), qPrintable(step));

        PathWatch watch;
        QSignalSpy appeared(&watch, &PathWatch::appeared);
        QVERIFY(watch.watch({root.filePath(QStringLiteral("run/pulse/native"))}));
        for (qsizetype i = 0; i < steps.size(); ++i) {
            for (const QString &step : steps[i].split(QLatin1Char('&')))
                QVERIFY2(perform(root, step), qPrintable(step));
            // The kernel queues the events within the calls above; one pass of the loop reads them.
            QCoreApplication::processEvents();
            QCOMPARE(appeared.count(), told[i]);
        }
    }

    // Stopped, or the file's folder and the one above both missing: nothing is told.
    void stoppedOrNothingToWatch()
    {
        QTemporaryDir folder;
        const QDir root(folder.path());
        PathWatch watch;
        QVERIFY(!watch.watch({root.filePath(QStringLiteral("a/b/native"))}));
        QVERIFY(watch.watch({root.filePath(QStringLiteral("native"))}));
        QSignalSpy appeared(&watch, &PathWatch::appeared);
        watch.stop();
        QVERIFY(perform(root, QStringLiteral("touch native")));
        QCoreApplication::processEvents();
        QCOMPARE(appeared.count(), 0);
    }
};

QTEST_GUILESS_MAIN(PathWatchTest)

#include "tst_pathwatch.moc"
