// labels: unit
// Setting an unreadable file or folder aside: the name it gets, the names it passes over (a copy
// from earlier, a dangling link) and what happens when it cannot be moved.
#include "platform/SetAside.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using tavrenhold::platform::setAside;

namespace {
// A fixed time passed to setAside so each expected name is exact: "notes.json" becomes
// "notes.corrupt.1765000000.json".
constexpr qint64 seconds = 1765000000;

// True only when the file opened and every byte was written; used inside QVERIFY so a failed setup
// stops the row.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns "<missing>" for a file that cannot be opened, so a QCOMPARE shows absence instead of
// matching empty content.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

class SetAsideTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("dangling");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first") << "notes.json" << QStringList{} << QString() << "notes.corrupt.1765000000.json";
        // With the plain name and "-1" both taken, the counter goes on to "-2"; it sits after the
        // time and before the suffix.
        QTest::newRow("an earlier copy in the way")
            << "defaults.json" << QStringList{"defaults.corrupt.1765000000.json", "defaults.corrupt.1765000000-1.json"}
            << QString() << "defaults.corrupt.1765000000-2.json";
        // A link to nothing still holds its name: setAside passes over it to "-1" and leaves the
        // link as it was.
        QTest::newRow("a dangling link in the way")
            << "clipboard-history.json" << QStringList{} << "clipboard-history.corrupt.1765000000.json"
            << "clipboard-history.corrupt.1765000000-1.json";
        // A folder keeps no suffix, so the counter ends the name:
        // "clipboard-images.corrupt.1765000000-1".
        QTest::newRow("a folder, no suffix") << "clipboard-images" << QStringList{"clipboard-images.corrupt.1765000000"}
                                             << QString() << "clipboard-images.corrupt.1765000000-1";
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, dangling);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // ".json" rows set aside a file, the others a folder with one file inside, so the checks
        // after the move can show the content went with it.
        if (name.endsWith(".json"))
            QVERIFY(write(path, "unreadable"));
        else
            QVERIFY(QDir().mkpath(path) && write(path + "/inside", "kept"));
        for (const QString &other : taken)
            QVERIFY(write(dir.filePath(other), "earlier " + other.toUtf8()));
        if (!dangling.isEmpty())
            QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath(dangling)));

        const std::optional<QString> aside = setAside(path, seconds);
        QCOMPARE(aside, std::optional<QString>(dir.filePath(expected)));
        // The old path no longer exists: the entry was moved, not copied.
        QVERIFY(!QFileInfo::exists(path));
        if (name.endsWith(".json"))
            QCOMPARE(read(*aside), QByteArray("unreadable"));
        else
            QCOMPARE(read(*aside + "/inside"), QByteArray("kept"));
        // Nothing that was in the way changed.
        for (const QString &other : taken)
            QCOMPARE(read(dir.filePath(other)), "earlier " + other.toUtf8());
        // The link still points to "nowhere", so it was neither followed nor replaced.
        if (!dangling.isEmpty())
            QCOMPARE(QFileInfo(dir.filePath(dangling)).symLinkTarget(), dir.filePath("nowhere"));
    }

    // A file that cannot be moved (here: its folder is gone under it) is reported, not lost.
    void cannotMove()
    {
        QTemporaryDir dir;
        // The parent folder "gone" does not exist, so the move fails and setAside returns
        // std::nullopt.
        QCOMPARE(setAside(dir.filePath("gone/notes.json"), seconds), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(SetAsideTest)
#include "tst_setaside.moc"
