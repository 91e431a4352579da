// labels: unit
#include "app/PanePreferences.h"
#include "peers/PrivateHome.h"
#include "platform/Defaults.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrenhold;
using platform::Defaults;

namespace {
// A file that cannot be opened reads as empty, so a store never written compares equal to an empty
// stored value, as in the first-launch row.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY in a void helper only returns from the helper; the test is marked failed, but the caller
// goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Unreadable text or a top-level value that is not an object gives an empty object, which
// storedList then reports as every key missing.
QJsonObject fileObject(const QString &path) { return QJsonDocument::fromJson(readFile(path)).object(); }

QString joined(const QStringList &names) { return names.join(u' '); }

// Gives "-" when the key is absent, matching the "not written" marker of setVisible_data.
// Otherwise it gives the array's entries joined by spaces, and a non-text entry becomes an empty
// word.
QString storedList(const QString &path, const QString &key)
{
    const QJsonObject file = fileObject(path);
    if (!file.contains(key))
        return QStringLiteral("-");
    QStringList names;
    for (const QJsonValue &v : file.value(key).toArray())
        names.append(v.toString());
    return joined(names);
}

// The order of all six panes when nothing usable is stored; each test row and the size check in
// loading assume these six names.
const QString kDefaultOrder = QStringLiteral("usage music clipboard notes drop focus");

// A store over a file holding `json`; kept with its folder for the test's lifetime.
struct Store {
    // Members are built in declaration order, so the folder exists before the body runs, and
    // Defaults is made only after the file is written so it reads it. An empty `json` leaves no
    // file at all. Destruction runs in reverse, so Defaults goes before the folder is removed.
    explicit Store(const QByteArray &json = {})
    {
        path = dir.filePath("defaults.json");
        if (!json.isEmpty())
            writeFile(path, json);
        defaults = std::make_unique<Defaults>(path);
    }
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Defaults> defaults;
};
} // namespace

class PanePreferencesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is the stored file, then the expected order and hidden panes as space-joined names.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("hidden");

        QTest::newRow("first launch") << QByteArray() << kDefaultOrder << "";
        // "nope" is dropped and the three panes not named follow in their default order: focus
        // music, then usage clipboard notes drop.
        QTest::newRow("unknown names dropped, missing appended")
            << QByteArray(R"({"shell.paneOrder": ["focus", "nope", "music"]})") << "focus music usage clipboard notes drop"
            << "";
        QTest::newRow("a pane named twice keeps its first place")
            << QByteArray(R"({"shell.paneOrder": ["drop", "music", "drop", "usage", "music"]})")
            << "drop music usage clipboard notes focus"
            << "";
        QTest::newRow("order not a list") << QByteArray(R"({"shell.paneOrder": "focus"})") << kDefaultOrder << "";
        // Unlike an unknown name, one non-text entry discards the whole stored order for the
        // default.
        QTest::newRow("order holds a non-text")
            << QByteArray(R"({"shell.paneOrder": ["focus", 2, "music"]})") << kDefaultOrder << "";
        // "Focus" matches no pane and is dropped like "nope"; only the lower-case name takes first
        // place.
        QTest::newRow("names are case-sensitive")
            << QByteArray(R"({"shell.paneOrder": ["Focus", "focus"]})") << "focus usage music clipboard notes drop"
            << "";
        QTest::newRow("hidden, unknown names dropped")
            << QByteArray(R"({"shell.hiddenPanes": ["notes", "usage", "nope", "notes"]})") << kDefaultOrder << "notes usage";
        QTest::newRow("hidden not a list") << QByteArray(R"({"shell.hiddenPanes": {"notes": true}})") << kDefaultOrder << "";
        // Every pane is hidden here, yet notes, first in the order, is missing from the hidden
        // result, so at least one pane stays visible.
        QTest::newRow("all hidden: the first of the order shows") << QByteArray(R"({"shell.paneOrder": ["notes"],
                              "shell.hiddenPanes": ["usage", "music", "clipboard", "notes", "drop", "focus"]})")
                                                                  << "notes usage music clipboard drop focus"
                                                                  << "clipboard drop focus music usage";
    }
    void loading()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, order);
        QFETCH(QString, hidden);
        Store store(stored);
        PanePreferences preferences(*store.defaults);

        QCOMPARE(joined(preferences.orderNames()), order);
        QCOMPARE(joined(preferences.hiddenNames()), hidden);
        // However the stored order is repaired, it always covers exactly the six panes.
        QCOMPARE(int(preferences.order().size()), 6);
        QCOMPARE(readFile(store.path), stored); // loading writes nothing, not even a repair
    }

    // Actions run in turn: "-notes" hides notes, "+music" shows music.
    void setVisible_data()
    {
        // Actions are space-separated; storedOrder "-" means the file must stay byte-identical to
        // `stored`, so storedHidden is then unused.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<QString>("storedOrder"); // "-": not written
        QTest::addColumn<QString>("storedHidden");

        QTest::newRow("hide notes and clipboard: stored sorted")
            << QByteArray() << "-notes -clipboard"
            << "clipboard notes" << 2 << kDefaultOrder << "clipboard notes";
        // Hiding an already hidden pane neither notifies nor writes.
        QTest::newRow("hiding a hidden pane writes nothing") << QByteArray(R"({"shell.hiddenPanes": ["drop"]})") << "-drop"
                                                             << "drop" << 0 << "-"
                                                             << "-";
        // Five panes are hidden, so hiding focus would leave none: the call is refused silently.
        QTest::newRow("hiding the last visible pane writes nothing")
            << QByteArray(R"({"shell.hiddenPanes": ["usage", "music", "clipboard", "notes", "drop"]})") << "-focus"
            << "clipboard drop music notes usage" << 0 << "-"
            << "-";
        // The first action succeeds and notifies; the second would hide the last pane and is
        // refused, so there is one notification.
        QTest::newRow("hiding the second to last visible pane")
            << QByteArray(R"({"shell.hiddenPanes": ["usage", "music", "clipboard", "notes"]})") << "-focus -drop"
            << "clipboard focus music notes usage" << 1 << kDefaultOrder << "clipboard focus music notes usage";
        // Nothing changes in memory, so nothing notifies, but the file is still rewritten with the
        // repaired full order and an empty hidden list.
        QTest::newRow("showing a visible pane writes both keys") << QByteArray(R"({"shell.paneOrder": ["focus"]})") << "+music"
                                                                 << "" << 0 << "focus usage music clipboard notes drop"
                                                                 << "";
        QTest::newRow("showing a hidden pane") << QByteArray(R"({"shell.hiddenPanes": ["music", "drop"]})") << "+music"
                                               << "drop" << 1 << kDefaultOrder << "drop";
    }
    void setVisible()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, actions);
        QFETCH(QString, hidden);
        QFETCH(int, notifications);
        QFETCH(QString, storedOrder);
        QFETCH(QString, storedHidden);
        Store store(stored);
        PanePreferences preferences(*store.defaults);
        QSignalSpy hiddenChanged(&preferences, &PanePreferences::hiddenChanged);
        QSignalSpy orderChanged(&preferences, &PanePreferences::orderChanged);

        for (const QString &action : actions.split(u' ')) {
            // The first character is the sign and the rest the raw name; an unknown name fails the
            // test here instead of being skipped.
            const auto pane = paneFromRaw(action.mid(1));
            QVERIFY(pane);
            preferences.setVisible(*pane, action.startsWith(u'+'));
        }

        QCOMPARE(joined(preferences.hiddenNames()), hidden);
        QCOMPARE(hiddenChanged.size(), notifications);
        // Visibility changes never touch the order signal.
        QCOMPARE(orderChanged.size(), 0);
        if (storedOrder == QLatin1String("-")) {
            QCOMPARE(readFile(store.path), stored);
        } else {
            QCOMPARE(storedList(store.path, "shell.paneOrder"), storedOrder);
            QCOMPARE(storedList(store.path, "shell.hiddenPanes"), storedHidden);
        }
    }

    void move_data()
    {
        // Offsets index the current order. toOffset is the slot before which the moved panes land,
        // counted in the order before the move. Example: {0} to 2 takes usage out and puts it
        // before clipboard, giving "music usage clipboard…".
        QTest::addColumn<QList<int>>("fromOffsets");
        QTest::addColumn<int>("toOffset");
        QTest::addColumn<QString>("order");

        QTest::newRow("first before the third") << QList<int>{0} << 2 << "music usage clipboard notes drop focus";
        QTest::newRow("first to the end") << QList<int>{0} << 6 << "music clipboard notes drop focus usage";
        QTest::newRow("last to the front") << QList<int>{5} << 0 << "focus usage music clipboard notes drop";
        // Music (1) and notes (3) go to the front in their existing order, not the order listed.
        QTest::newRow("two, keeping their order") << QList<int>{3, 1} << 0 << "music notes usage clipboard drop focus";
        QTest::newRow("two forward") << QList<int>{0, 2} << 4 << "music notes usage clipboard drop focus";
        QTest::newRow("onto itself") << QList<int>{2} << 2 << kDefaultOrder;
        QTest::newRow("before its successor") << QList<int>{2} << 3 << kDefaultOrder;
        QTest::newRow("an offset named twice") << QList<int>{1, 1} << 0 << "music usage clipboard notes drop focus";
        QTest::newRow("source past the end") << QList<int>{6, 9} << 0 << kDefaultOrder;
        // -1 is skipped, so only drop (4) moves to the front.
        QTest::newRow("negative source ignored") << QList<int>{-1, 4} << 0 << "drop usage music clipboard notes focus";
        QTest::newRow("destination past the end") << QList<int>{0} << 99 << "music clipboard notes drop focus usage";
        // A negative destination acts as the front and 99 as the end.
        QTest::newRow("negative destination") << QList<int>{3} << -4 << "notes usage music clipboard drop focus";
        QTest::newRow("no offsets") << QList<int>{} << 3 << kDefaultOrder;
    }
    void move()
    {
        QFETCH(QList<int>, fromOffsets);
        QFETCH(int, toOffset);
        QFETCH(QString, order);
        // Notes is hidden so the test can check that a move rewrites the hidden list unchanged.
        Store store(R"({"shell.hiddenPanes": ["notes"]})");
        PanePreferences preferences(*store.defaults);
        QSignalSpy orderChanged(&preferences, &PanePreferences::orderChanged);

        preferences.move(fromOffsets, toOffset);

        QCOMPARE(joined(preferences.orderNames()), order);
        // Notifies only when the order actually changed.
        QCOMPARE(orderChanged.size(), order == kDefaultOrder ? 0 : 1);
        // The file starts without an order key, so its presence shows that a move writes both keys
        // even when the order stays the same.
        QCOMPARE(storedList(store.path, "shell.paneOrder"), order);
        QCOMPARE(storedList(store.path, "shell.hiddenPanes"), QString("notes"));
    }

    // Direct assignment keeps the lists in memory only and notifies only on change; an order that
    // names a pane twice or leaves one out still holds every pane once.
    void assignmentStaysInMemory()
    {
        Store store;
        PanePreferences preferences(*store.defaults);
        QSignalSpy orderChanged(&preferences, &PanePreferences::orderChanged);
        QSignalSpy hiddenChanged(&preferences, &PanePreferences::hiddenChanged);

        // The second focus is dropped and the missing panes are appended; this is the one order
        // notification.
        preferences.setOrder({PaneID::focus, PaneID::music, PaneID::focus});
        QCOMPARE(joined(preferences.orderNames()), QString("focus music usage clipboard notes drop"));
        // Normalises to the same order as before, so it does not notify again.
        preferences.setOrder({PaneID::focus, PaneID::music});
        preferences.setHidden({PaneID::drop});
        preferences.setHidden({PaneID::drop});

        QCOMPARE(orderChanged.size(), 1);
        QCOMPARE(hiddenChanged.size(), 1);
        // No setter here writes, so the store's file is never created.
        QVERIFY(!QFile::exists(store.path));
    }

    // What views call: raw texts in and out.
    void viewFacingApi()
    {
        Store store;
        PanePreferences preferences(*store.defaults);
        // Invoking by name shows that the QString and QList<int> overloads are reachable from
        // views.
        QVERIFY(QMetaObject::invokeMethod(&preferences, "setVisible", Q_ARG(QString, "clipboard"), Q_ARG(bool, false)));
        // "Clipboard" names no pane, because names are case-sensitive, so clipboard stays hidden.
        QVERIFY(QMetaObject::invokeMethod(&preferences, "setVisible", Q_ARG(QString, "Clipboard"), Q_ARG(bool, true)));
        // Offset 5 is focus, moved to the front.
        QVERIFY(QMetaObject::invokeMethod(&preferences, "move", Q_ARG(QList<int>, QList<int>{5}), Q_ARG(int, 0)));
        QCOMPARE(preferences.property("hidden").toStringList(), QStringList{"clipboard"});
        QCOMPARE(joined(preferences.property("order").toStringList()), QString("focus usage music clipboard notes drop"));
    }
};

int main(int argc, char **argv)
{
    // Nothing here may reach the user's own settings.
    const tavrenhold::test::PrivateHome home;
    // Done before QGuiApplication is built, and `home` lives until main returns, covering the
    // whole test run.
    home.exportFolders();
    QGuiApplication app(argc, argv);
    PanePreferencesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_panepreferences.moc"
