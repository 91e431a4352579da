/*
 * Tests Defaults, a key-value store kept as one JSON object in one file. The tests cover how a
 * stored value reads back as text, boolean, number, string list or base64 data, and that each real
 * change reaches the file at once while an unchanged one does not. They also cover a corrupt,
 * oversized or non-regular file and a folder that cannot be written. Each test builds the file in
 * a QTemporaryDir, constructs Defaults on its path, then checks both its readings and the bytes on
 * disk through the helpers below. Checks that need a non-root user rerun as nobody, and checks
 * against FIFOs and devices run under returnsWithin so a blocking call fails instead of hanging.
 */
#include "FileKinds.h"
#include "Unprivileged.h"

#include "platform/BoundedFile.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using tavrenhold::platform::Defaults;
using tavrenhold::platform::maxStoreFileBytes;
using namespace std::chrono_literals;

namespace {
// QVERIFY in a void helper returns only from the helper: a failed open records the failure while
// the calling test goes on. The write's result is not checked.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// A file that cannot be opened reads as empty bytes, which readObject turns into an empty object,
// so a missing file looks like a file with no keys.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
QJsonObject readObject(const QString &path) { return QJsonDocument::fromJson(readFile(path)).object(); }
// Includes hidden and system entries (FIFOs, sockets, broken links). Comparing the listings before
// and after shows that Defaults left nothing new in the folder, such as a temporary or moved-aside
// copy.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
}
// A JSON object {"k": "xx…"} of exactly size bytes.
QByteArray objectOfSize(qint64 size)
{
    const QByteArray head("{\"k\": \""), tail("\"}");
    // The head is 7 bytes and the tail 2, so objectOfSize(100) holds 91 'x' bytes: 7 + 91 + 2 =
    // 100.
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}
} // namespace

class DefaultsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readings_data()
    {
        // Each row stores its JSON as the value of "k". "-" in a QString column means the reader
        // returned no value.
        QTest::addColumn<QByteArray>("json"); // the stored value of "k"
        QTest::addColumn<QString>("text");    // "-" when absent
        QTest::addColumn<QString>("boolValue");
        QTest::addColumn<bool>("boolean");
        QTest::addColumn<QString>("number");
        QTest::newRow("absent") << QByteArray() << "-"
                                << "-" << false << "-";
        QTest::newRow("true") << QByteArray("true") << "-"
                              << "1" << true << "1";
        QTest::newRow("false") << QByteArray("false") << "-"
                               << "0" << false << "0";
        QTest::newRow("one") << QByteArray("1") << "-"
                             << "1" << true << "1";
        QTest::newRow("zero") << QByteArray("0") << "-"
                              << "0" << false << "0";
        // 2 has no boolValue, yet boolean() is true, so the two readers differ. Only 0, 1, true
        // and false count as booleans, while boolean() takes 2 and 520.5 as true.
        QTest::newRow("two") << QByteArray("2") << "-"
                             << "-" << true << "2";
        QTest::newRow("fraction") << QByteArray("520.5") << "-"
                                  << "-" << true << "520.5";
        // Strings never read as booleans or numbers, not even "true" or "520". boolean() still
        // takes the texts here as true, except "no".
        QTest::newRow("text YES") << QByteArray("\"YES\"") << "YES"
                                  << "-" << true << "-";
        QTest::newRow("text true") << QByteArray("\"true\"") << "true"
                                   << "-" << true << "-";
        QTest::newRow("text 007") << QByteArray("\" 007\"") << " 007"
                                  << "-" << true << "-";
        QTest::newRow("text no") << QByteArray("\"no\"") << "no"
                                 << "-" << false << "-";
        QTest::newRow("text number") << QByteArray("\"520\"") << "520"
                                     << "-" << true << "-";
        // null and a list read as nothing through every reader, and boolean() gives false for
        // both.
        QTest::newRow("null") << QByteArray("null") << "-"
                              << "-" << false << "-";
        QTest::newRow("list") << QByteArray("[1]") << "-"
                              << "-" << false << "-";
    }
    void readings()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(QString, boolValue);
        QFETCH(bool, boolean);
        QFETCH(QString, number);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        // The "absent" row writes "{}", so the file is valid and "k" is simply missing, and
        // nothing should be moved aside.
        writeFile(path, json.isEmpty() ? QByteArray("{}") : "{\"k\": " + json + "}");
        const Defaults d(path);
        QVERIFY(d.movedAsidePath().isEmpty());
        QCOMPARE(d.string("k").value_or("-"), text);
        // QString::number on a bool promotes it to int, so true prints as "1" and false as "0",
        // matching the boolValue column.
        QCOMPARE(d.boolValue("k").has_value() ? QString::number(*d.boolValue("k")) : QString("-"), boolValue);
        QCOMPARE(d.boolean("k"), boolean);
        // QString::number(520.5) gives "520.5" and 1.0 gives "1", which is why the "one" and
        // "true" rows both expect "1".
        QCOMPARE(d.doubleValue("k").has_value() ? QString::number(*d.doubleValue("k")) : QString("-"), number);
    }

    void stringListsAndData()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        // "mixed" holds a number, so the whole list is refused rather than filtered. "%%%" is no
        // valid base64, so data() gives nothing for "bad64".
        writeFile(path, R"({"good": ["a", "b"], "mixed": ["a", 1], "text": "a", "bad64": {"data": "%%%"}})");
        Defaults d(path);
        QCOMPARE(d.stringList("good"), std::optional(QStringList{"a", "b"}));
        QVERIFY(!d.stringList("mixed"));
        QVERIFY(!d.stringList("text"));
        QVERIFY(!d.data("bad64"));
        // The explicit length 4 keeps the leading zero byte. In base64, 00 01 FE FF encodes as
        // "AAH+/w==", the text checked in the file below.
        const QByteArray blob("\x00\x01\xfe\xff", 4);
        d.setData("blob", blob);
        QCOMPARE(d.data("blob"), std::optional(blob));
        // A second Defaults on the same path shows the blob survives the file, not only the first
        // object's memory.
        const Defaults reread(path);
        QCOMPARE(reread.data("blob"), std::optional(blob));
        QCOMPARE(readObject(path).value("blob").toObject().value("data").toString(), QString("AAH+/w=="));
    }

    void everySetIsWrittenAtOnce()
    {
        QTemporaryDir dir;
        // Neither sub nor folder exists yet, so the first write has to create the folders on the
        // way to the file.
        const QString path = dir.filePath("sub/folder/defaults.json");
        Defaults d(path);
        // Constructing on a missing file writes nothing; the file appears on the first set.
        QVERIFY(!QFile::exists(path));
        d.set("notch.expandedWidth", 480.0);
        QVERIFY(d.lastWriteSucceeded());
        QCOMPARE(readObject(path).value("notch.expandedWidth").toDouble(), 480.0);
        d.set("shell.paneOrder", QJsonArray{"focus", "music"});
        QCOMPARE(readObject(path).value("shell.paneOrder").toArray().size(), 2);
        d.remove("notch.expandedWidth");
        QVERIFY(!readObject(path).contains("notch.expandedWidth"));
        QCOMPARE(dir.path() + "/sub/folder", QFileInfo(path).absolutePath());
        // Only defaults.json is left in the folder, so no temporary or backup file stays behind
        // after the writes.
        QCOMPARE(QDir(dir.filePath("sub/folder")).entryList(QDir::Files), QStringList{"defaults.json"});
    }

    // Setting a value the file already holds does not write it again (a start sets several); after a
    // failed write the same value is written once the file can take it.
    void anUnchangedValueIsNotWrittenAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        Defaults d(path);
        d.set("k", 1.0);
        d.remove("absent");
        // A mark the program never writes tells whether the file was written since.
        writeFile(path, R"({"k": 1, "mark": true})");
        d.set("k", 1.0);
        d.remove("absent");
        QVERIFY(d.lastWriteSucceeded());
        QVERIFY(readObject(path).value("mark").toBool());
        // A real change writes Defaults' own view, which never held "mark", so the key disappears.
        // The write replaces the file rather than merging with it.
        d.set("k", 2.0);
        QVERIFY(!readObject(path).contains("mark"));
        QCOMPARE(readObject(path).value("k").toDouble(), 2.0);

        // A regular file named blocker stops the folder from being created, so the write fails
        // until the file is removed.
        writeFile(dir.filePath("blocker"), "a file where the folder should be");
        Defaults blocked(dir.filePath("blocker/defaults.json"));
        blocked.set("k", 1.0);
        QVERIFY(!blocked.lastWriteSucceeded());
        QVERIFY(QFile::remove(dir.filePath("blocker")));
        // The same 1.0 as the failed set must be written now: a value that failed to reach the
        // file is not taken as held by it.
        blocked.set("k", 1.0);
        QVERIFY(blocked.lastWriteSucceeded());
        QCOMPARE(readObject(dir.filePath("blocker/defaults.json")).value("k").toDouble(), 1.0);
    }

    void corruptFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A parse error, a top-level array, a top-level string and bytes that are not UTF-8 JSON:
        // none is an object, so each counts as corrupt.
        QTest::newRow("not json") << QByteArray("{ nope");
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("text") << QByteArray("\"hello\"");
        QTest::newRow("binary") << QByteArray("\x00\xff\x10", 3);
    }
    void corruptFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        writeFile(path, content);
        Defaults d(path);
        QVERIFY(!d.contains("anything"));
        const QString aside = d.movedAsidePath();
        // The copy is kept beside the file as defaults.corrupt.<something>.json.
        QVERIFY(aside.startsWith(dir.filePath("defaults.corrupt.")));
        QVERIFY(aside.endsWith(".json"));
        QCOMPARE(readFile(aside), content);
        QVERIFY(!QFile::exists(path));
        d.set("k", true);
        // After the set, defaults.json is a new file holding only "k", while the corrupt copy
        // keeps its bytes.
        QCOMPARE(readFile(aside), content); // the unreadable file is never overwritten
        QCOMPARE(readObject(path).value("k").toBool(), true);
    }

    void secondCorruptionGetsAUniqueName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        writeFile(path, "broken one");
        // Each temporary Defaults moves the broken file aside on construction, so the second write
        // lands on a fresh defaults.json. The two names must differ, or the second copy would
        // replace the first.
        const QString first = Defaults(path).movedAsidePath();
        writeFile(path, "broken two");
        const QString second = Defaults(path).movedAsidePath();
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QVERIFY(first != second);
        QCOMPARE(readFile(first), QByteArray("broken one"));
        QCOMPARE(readFile(second), QByteArray("broken two"));
    }

    void unwritableFolderKeepsValuesInMemory()
    {
        TAVRENHOLD_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        // Mode 0500 is then set, so the folder can be read and entered but not written and
        // defaults.json cannot be created. Mode 0700 is put back at the end so QTemporaryDir can
        // delete the folder.
        QVERIFY(QDir(dir.path()).mkdir("locked"));
        ::chmod(dir.filePath("locked").toLocal8Bit().constData(), 0500);
        Defaults d(dir.filePath("locked/defaults.json"));
        d.set("notch.screen", QStringLiteral("main"));
        QVERIFY(!d.lastWriteSucceeded());
        QCOMPARE(d.string("notch.screen"), std::optional(QString("main")));
        ::chmod(dir.filePath("locked").toLocal8Bit().constData(), 0700);
    }

    void folderBlockedByAFileKeepsValuesInMemory()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("blocker"), "a file where the folder should be");
        Defaults d(dir.filePath("blocker/defaults.json"));
        d.set("notch.screen", QStringLiteral("cursor"));
        QVERIFY(!d.lastWriteSucceeded());
        QCOMPARE(d.string("notch.screen"), std::optional(QString("cursor")));
        // The failed write neither replaces nor removes the blocking file.
        QCOMPARE(readFile(dir.filePath("blocker")), QByteArray("a file where the folder should be"));
    }

    // Something other than a regular file where the settings file should be: start from the
    // defaults at once (no wait on a FIFO, no stream from a device), keep changes in memory and
    // leave the thing as it was.
    void notARegularFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to fifo") << "link to fifo";
        QTest::newRow("link to /dev/zero") << "link to /dev/zero";
        QTest::newRow("link to /dev/null") << "link to /dev/null";
        QTest::newRow("folder") << "folder";
    }
    void notARegularFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        QVERIFY(tavrenhold::test::makeFileKind(path, kind));
        // The type and the folder listing are taken beforehand, to show later that nothing was
        // replaced, added or moved aside.
        const mode_t type = tavrenhold::test::fileType(path);
        const QStringList before = entries(dir.path());
        // Following the link to /dev/zero must not stream it into memory, so the peak may grow by
        // less than 64 MB over construction.
        const qint64 peakBefore = tavrenhold::test::peakResidentBytes();

        std::unique_ptr<Defaults> d;
        // The constructor reads the path, so it runs under returnsWithin. For the FIFO kinds the
        // path is passed so a blocked open can be released.
        QVERIFY(tavrenhold::test::returnsWithin([&] { d = std::make_unique<Defaults>(path); }, 20s,
                                                kind.contains(QLatin1String("fifo")) ? path : QString()));
        QVERIFY(tavrenhold::test::peakResidentBytes() - peakBefore < 64 * 1024 * 1024);
        QVERIFY(d->movedAsidePath().isEmpty());
        QVERIFY(!d->contains("notch.screen"));

        // The set is guarded too, since writing could open the FIFO for writing and wait for a
        // reader.
        QVERIFY(tavrenhold::test::returnsWithin([&] { d->set("notch.screen", QStringLiteral("cursor")); }, 20s,
                                                kind.contains(QLatin1String("fifo")) ? path : QString()));
        QVERIFY(!d->lastWriteSucceeded());
        QCOMPARE(d->string("notch.screen"), std::optional(QString("cursor")));
        QCOMPARE(tavrenhold::test::fileType(path), type);
        QCOMPARE(entries(dir.path()), before);
    }

    // A regular file over the bound is never read: it is set aside whole, like a corrupt one, and
    // the defaults are used; a file at the bound is still read.
    void sizeBound_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("valid, at the bound") << "at the bound" << false;
        QTest::newRow("valid, one byte past the bound") << "one past" << true;
        QTest::newRow("sparse 600 MB") << "sparse 600 MB" << true;
    }
    void sizeBound()
    {
        QFETCH(QString, kind);
        QFETCH(bool, setAside);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        if (kind == QLatin1String("at the bound"))
            writeFile(path, objectOfSize(maxStoreFileBytes));
        else if (kind == QLatin1String("one past"))
            writeFile(path, objectOfSize(maxStoreFileBytes + 1));
        else
            QVERIFY(tavrenhold::test::makeFileKind(path, kind));
        // The size is taken before construction. The sparse file reports 600 MB while taking few
        // blocks, and the set-aside copy must keep that size.
        const qint64 size = QFileInfo(path).size();
        const qint64 peakBefore = tavrenhold::test::peakResidentBytes();

        Defaults d(path);
        // The peak may grow by less than 64 MB, so neither the file one byte past
        // maxStoreFileBytes nor the 600 MB file was read into memory.
        QVERIFY(tavrenhold::test::peakResidentBytes() - peakBefore < 64 * 1024 * 1024);
        QCOMPARE(d.contains("k"), !setAside);
        QCOMPARE(!d.movedAsidePath().isEmpty(), setAside);
        if (!setAside)
            return;
        QVERIFY(d.movedAsidePath().startsWith(dir.filePath("defaults.corrupt.")));
        QCOMPARE(QFileInfo(d.movedAsidePath()).size(), size);
        QVERIFY(!QFile::exists(path));
        d.set("notch.screen", QStringLiteral("main"));
        QVERIFY(d.lastWriteSucceeded());
        // The new file holds only the key set after construction; nothing from the set-aside file
        // carries over.
        QCOMPARE(readObject(path), (QJsonObject{{"notch.screen", "main"}}));
        // The set-aside copy still has its size after the write, so the write did not touch it.
        QCOMPARE(QFileInfo(d.movedAsidePath()).size(), size);
    }

    // A byte order mark at the start is read past and written back; a file without one gets none.
    void byteOrderMark_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        // The UTF-8 byte order mark, EF BB BF.
        QTest::newRow("with mark") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("without mark") << QByteArray();
    }
    void byteOrderMark()
    {
        QFETCH(QByteArray, prefix);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        writeFile(path, prefix + R"({"notch.screen": "main"})");
        Defaults d(path);
        QVERIFY(d.movedAsidePath().isEmpty());
        QCOMPARE(d.string("notch.screen"), std::optional(QString("main")));
        d.set("notch.expandedWidth", 480.0);
        QVERIFY(d.lastWriteSucceeded());
        const QByteArray written = readFile(path);
        QCOMPARE(written.left(prefix.size()), prefix);
        // The written file starts with exactly the prefix and then '{', so with no mark nothing
        // comes before the brace.
        QCOMPARE(written.at(prefix.size()), '{');
        QCOMPARE(QJsonDocument::fromJson(written.mid(prefix.size())).object(),
                 (QJsonObject{{"notch.screen", "main"}, {"notch.expandedWidth", 480.0}}));
        // A fresh reader of the written file, mark included, still finds the original value.
        QCOMPARE(Defaults(path).string("notch.screen"), std::optional(QString("main")));
    }

    // A deeply nested value written back with indentation would grow the file by its depth squared
    // at every write; written compactly it stays the size it was.
    void deeplyNestedValueIsWrittenCompactly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        constexpr int depth = 1000;
        const QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
        // 1000 '[' then 1000 ']', a 2000-byte value under the key, which d.object() must still
        // read as an array.
        const QByteArray original = "{\"shell.paneOrder\":" + nested + "}";
        writeFile(path, original);
        Defaults d(path);
        QVERIFY(d.movedAsidePath().isEmpty());
        const QJsonValue value = d.object("shell.paneOrder");
        QVERIFY(value.isArray());
        d.set("notch.screen", QStringLiteral("main"));
        QVERIFY(d.lastWriteSucceeded());
        // Adding "notch.screen":"main" and a comma takes 22 bytes written compactly, well inside
        // the 64 allowed. Indentation at depth 1000 would need far more.
        QVERIFY2(QFileInfo(path).size() < original.size() + 64, qPrintable(QString::number(QFileInfo(path).size())));
        const Defaults reread(path);
        QVERIFY(reread.movedAsidePath().isEmpty());
        // The value reread from the rewritten file must equal the one read before, so compact
        // writing loses no nesting.
        QCOMPARE(reread.object("shell.paneOrder"), value);
    }
};

QTEST_GUILESS_MAIN(DefaultsTest)
#include "tst_defaults.moc"
