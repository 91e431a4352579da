// labels: unit
// Whole-file writes: the new content in place, or the old file untouched and the reason, also on a
// real full disk (a tmpfs of this process's own).
#include "peers/PrivateMounts.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrenhold;
using platform::WriteFailure;
using platform::writeWholeFile;

namespace {
// Returns "<missing>" for a file that cannot be opened, so a QCOMPARE shows the absence.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

class WholeFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writes_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QByteArray>("content");
        // An empty optional means the write is expected to succeed.
        QTest::addColumn<std::optional<WriteFailure>>("failure");
        QTest::newRow("written") << "room" << QByteArray("{\"notes\":2}") << std::optional<WriteFailure>();
        QTest::newRow("small, on a full disk")
            << "full" << QByteArray("{\"notes\":2}") << std::optional<WriteFailure>(WriteFailure::diskFull);
        QTest::newRow("large, on a full disk")
            << "full" << QByteArray(1 << 20, 'x') << std::optional<WriteFailure>(WriteFailure::diskFull);
        // A missing parent folder is reported as failed, not as diskFull.
        QTest::newRow("no folder") << "gone" << QByteArray("{}") << std::optional<WriteFailure>(WriteFailure::failed);
    }
    void writes()
    {
        QFETCH(QString, where);
        QFETCH(QByteArray, content);
        QFETCH(std::optional<WriteFailure>, failure);
        QTemporaryDir dir;
        const QString folder = dir.filePath("data");
        QVERIFY(QDir().mkpath(folder));
        // A 256k tmpfs over the data folder; when it cannot be mounted, only the "full" rows are
        // skipped and the others run on the plain folder.
        test::Tmpfs disk(folder, "256k");
        if (where == "full" && !disk.mounted())
            QSKIP("a tmpfs cannot be mounted here (it takes root)");
        // "gone" points into a folder that is never created; the other rows write inside the tmpfs
        // folder.
        const QString path = where == "gone" ? dir.filePath("gone/notes.json") : folder + "/notes.json";
        const QByteArray old = "{\"notes\":1}";
        if (where != "gone") {
            // The old content is written first so a failed write can be checked against it; the
            // file is created readable and writable by its owner only.
            QCOMPARE(writeWholeFile(path, old, true), Status<WriteFailure>(Ok{}));
            QCOMPARE(QFile::permissions(path),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        }
        // The disk is filled after the old file exists, so only the new write runs out of space.
        if (where == "full")
            QVERIFY(disk.fill());

        const Status<WriteFailure> written = writeWholeFile(path, content, true);
        // A Status tests true on success; error() is read only when it is false, and the result is
        // turned into an optional to compare with the row.
        QCOMPARE(written ? std::optional<WriteFailure>() : std::optional<WriteFailure>(written.error()), failure);
        if (!failure)
            QCOMPARE(read(path), content);
        else if (where != "gone")
            QCOMPARE(read(path), old); // byte for byte, never an empty or cut file
        // Nothing is left beside it.
        if (where != "gone")
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                     where == "full" ? QStringList({"filler", "notes.json"}) : QStringList{"notes.json"});
    }
};

// A hand-written main calls test::enterPrivateMounts before the application object exists and
// before any test runs, ahead of the tmpfs mounts in writes().
int main(int argc, char **argv)
{
    test::enterPrivateMounts();
    QCoreApplication app(argc, argv);
    WholeFileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wholefile.moc"
