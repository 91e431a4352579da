// labels: unit
#include "app/NotchSettings.h"
#include "peers/PrivateHome.h"
#include "platform/Defaults.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace tavrenhold;
using platform::Defaults;

namespace {
// Text that does not parse to a JSON object gives an empty object.
QJsonObject jsonObject(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

// A file that cannot be opened reads as an empty object.
QJsonObject fileObject(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// screen, widths, heights, progress, expanded width, proximity radius, in one line.
QString summary(const NotchSettings &s)
{
    // Fields in the order the loading rows spell them: the screen and both collapsed sizes go
    // through rawValue, the doubles through arg, so 520.0 prints as 520 and 501.5 as itself.
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(rawValue(s.screen()), rawValue(s.collapsedWidth()), rawValue(s.collapsedHeight()),
             s.showCollapsedProgress() ? QStringLiteral("progress") : QStringLiteral("no-progress"))
        .arg(s.expandedWidth())
        .arg(s.proximityRadius());
}

// Values JSON cannot hold, so they reach the settings only through Defaults::set in memory or
// through an assignment.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();
} // namespace

class NotchSettingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row stores at most a few keys and compares the loaded summary; the after column shows
    // the only rewrites loading makes, which are the renamed size values.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("stored"); // the file's content; empty: no file
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QByteArray>("after"); // the file after loading; empty: as stored

        // Built-in screen, compact width, standard height, progress shown, expanded width 520 and
        // proximity radius 10 when nothing usable is stored.
        const QString defaults = "builtIn compact standard progress 520 10";
        QTest::newRow("first launch") << QByteArray() << defaults << QByteArray();
        QTest::newRow("empty object") << QByteArray("{}") << defaults << QByteArray();

        QTest::newRow("screen main") << QByteArray(R"({"notch.screen": "main"})") << "main compact standard progress 520 10"
                                     << QByteArray();
        QTest::newRow("screen cursor") << QByteArray(R"({"notch.screen": "cursor"})")
                                       << "cursor compact standard progress 520 10" << QByteArray();
        // Screen names match case-sensitively and must be text; anything else keeps builtIn.
        QTest::newRow("screen other case") << QByteArray(R"({"notch.screen": "Main"})") << defaults << QByteArray();
        QTest::newRow("screen not text") << QByteArray(R"({"notch.screen": 1})") << defaults << QByteArray();

        // The old width "standard" loads as compact and the old height "compact" as standard, and
        // the file is rewritten under the new names, leaving other keys as they were.
        QTest::newRow("width standard migrates") << QByteArray(R"({"notch.collapsedWidth": "standard"})") << defaults
                                                 << QByteArray(R"({"notch.collapsedWidth": "compact"})");
        QTest::newRow("width notch") << QByteArray(R"({"notch.collapsedWidth": "notch"})")
                                     << "builtIn notch standard progress 520 10" << QByteArray();
        // Unknown or non-text width names keep the default without touching the file.
        QTest::newRow("width unknown text") << QByteArray(R"({"notch.collapsedWidth": "wide"})") << defaults << QByteArray();
        QTest::newRow("width not text") << QByteArray(R"({"notch.collapsedWidth": ["notch"]})") << defaults << QByteArray();

        QTest::newRow("height compact migrates") << QByteArray(R"({"notch.collapsedHeight": "compact"})") << defaults
                                                 << QByteArray(R"({"notch.collapsedHeight": "standard"})");
        QTest::newRow("height notch") << QByteArray(R"({"notch.collapsedHeight": "notch"})")
                                      << "builtIn compact notch progress 520 10" << QByteArray();
        QTest::newRow("height not text") << QByteArray(R"({"notch.collapsedHeight": true})") << defaults << QByteArray();
        QTest::newRow("both old names, other keys kept")
            << QByteArray(R"({"notch.collapsedWidth": "standard", "notch.collapsedHeight": "compact", "x": 1})") << defaults
            << QByteArray(R"({"notch.collapsedWidth": "compact", "notch.collapsedHeight": "standard", "x": 1})");

        const QString noProgress = "builtIn compact standard no-progress 520 10";
        // false, 0 and the text "NO" turn progress off; the text "yes", a list and null all leave
        // it on, the default.
        QTest::newRow("progress false") << QByteArray(R"({"notch.showCollapsedProgress": false})") << noProgress
                                        << QByteArray();
        QTest::newRow("progress 0") << QByteArray(R"({"notch.showCollapsedProgress": 0})") << noProgress << QByteArray();
        QTest::newRow("progress text NO") << QByteArray(R"({"notch.showCollapsedProgress": "NO"})") << noProgress
                                          << QByteArray();
        QTest::newRow("progress text yes") << QByteArray(R"({"notch.showCollapsedProgress": "yes"})") << defaults
                                           << QByteArray();
        QTest::newRow("progress list") << QByteArray(R"({"notch.showCollapsedProgress": [false]})") << defaults
                                       << QByteArray();
        QTest::newRow("progress null") << QByteArray(R"({"notch.showCollapsedProgress": null})") << defaults << QByteArray();

        // The expanded width is clamped to 440–600 on load without rewriting the file: 800 shows
        // 600, 300 shows 440, a value in between such as 501.5 stays, and text is ignored.
        QTest::newRow("expanded 800 clamps, stays stored")
            << QByteArray(R"({"notch.expandedWidth": 800})") << "builtIn compact standard progress 600 10" << QByteArray();
        QTest::newRow("expanded 300") << QByteArray(R"({"notch.expandedWidth": 300})")
                                      << "builtIn compact standard progress 440 10" << QByteArray();
        QTest::newRow("expanded 440") << QByteArray(R"({"notch.expandedWidth": 440})")
                                      << "builtIn compact standard progress 440 10" << QByteArray();
        QTest::newRow("expanded between options")
            << QByteArray(R"({"notch.expandedWidth": 501.5})") << "builtIn compact standard progress 501.5 10" << QByteArray();
        QTest::newRow("expanded text") << QByteArray(R"({"notch.expandedWidth": "560"})") << defaults << QByteArray();

        // The radius is clamped to 0–120: -5 gives 0, 500 gives 120, and an object keeps 10.
        QTest::newRow("radius -5") << QByteArray(R"({"notch.proximityRadius": -5})")
                                   << "builtIn compact standard progress 520 0" << QByteArray();
        QTest::newRow("radius 500") << QByteArray(R"({"notch.proximityRadius": 500})")
                                    << "builtIn compact standard progress 520 120" << QByteArray();
        QTest::newRow("radius object") << QByteArray(R"({"notch.proximityRadius": {"v": 40}})") << defaults << QByteArray();
    }
    void loading()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, loaded);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        // An empty row leaves no file at all.
        if (!stored.isEmpty())
            writeFile(path, stored);
        Defaults defaults(path);
        NotchSettings settings(defaults);
        QCOMPARE(summary(settings), loaded);
        // Loading alone must not create a file; otherwise the file must match the row, unchanged
        // unless a rename was rewritten.
        if (stored.isEmpty())
            QVERIFY2(!QFile::exists(path), "loading wrote the defaults");
        else
            QCOMPARE(fileObject(path), jsonObject(after.isEmpty() ? stored : after));
    }

    // A number that is not finite cannot come from the file, but can sit in the store in memory.
    void nonFiniteStoredNumbersCountAsAbsent()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath("defaults.json"));
        // An infinite width and a NaN radius fall back to 520 and 10, as an absent key would.
        defaults.set("notch.expandedWidth", infinite);
        defaults.set("notch.proximityRadius", notANumber);
        NotchSettings settings(defaults);
        QCOMPARE(settings.expandedWidth(), 520.0);
        QCOMPARE(settings.proximityRadius(), 10.0);
    }

    // Each row sets one property by name on a fresh, empty store: out-of-range numbers are clamped
    // both in memory and in the file (300 stores 440, -5 stores 0), non-finite ones are dropped
    // with no write and no signal, and a value equal to the current one is still written but emits
    // nothing.
    void assignment_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("inMemory");
        QTest::addColumn<QByteArray>("stored"); // the JSON under the key afterwards; empty: nothing written
        QTest::addColumn<bool>("notifies");

        QTest::newRow("width option") << QByteArray("expandedWidth") << QVariant(560.0) << QVariant(560.0) << QByteArray("560")
                                      << true;
        QTest::newRow("width unchanged") << QByteArray("expandedWidth") << QVariant(520.0) << QVariant(520.0)
                                         << QByteArray("520") << false;
        QTest::newRow("width below") << QByteArray("expandedWidth") << QVariant(300.0) << QVariant(440.0) << QByteArray("440")
                                     << true;
        QTest::newRow("width above") << QByteArray("expandedWidth") << QVariant(900.0) << QVariant(600.0) << QByteArray("600")
                                     << true;
        QTest::newRow("width NaN") << QByteArray("expandedWidth") << QVariant(notANumber) << QVariant(520.0) << QByteArray()
                                   << false;
        QTest::newRow("width infinite") << QByteArray("expandedWidth") << QVariant(infinite) << QVariant(520.0) << QByteArray()
                                        << false;
        QTest::newRow("radius option") << QByteArray("proximityRadius") << QVariant(80.0) << QVariant(80.0) << QByteArray("80")
                                       << true;
        QTest::newRow("radius -5") << QByteArray("proximityRadius") << QVariant(-5.0) << QVariant(0.0) << QByteArray("0")
                                   << true;
        QTest::newRow("radius unchanged") << QByteArray("proximityRadius") << QVariant(10.0) << QVariant(10.0)
                                          << QByteArray("10") << false;
        QTest::newRow("radius -infinite") << QByteArray("proximityRadius") << QVariant(-infinite) << QVariant(10.0)
                                          << QByteArray() << false;
        QTest::newRow("collapsed width notch")
            << QByteArray("collapsedWidth") << QVariant::fromValue(CollapsedWidth::notch)
            << QVariant::fromValue(CollapsedWidth::notch) << QByteArray(R"("notch")") << true;
        QTest::newRow("collapsed width unchanged")
            << QByteArray("collapsedWidth") << QVariant::fromValue(CollapsedWidth::compact)
            << QVariant::fromValue(CollapsedWidth::compact) << QByteArray(R"("compact")") << false;
        QTest::newRow("collapsed height notch")
            << QByteArray("collapsedHeight") << QVariant::fromValue(CollapsedHeight::notch)
            << QVariant::fromValue(CollapsedHeight::notch) << QByteArray(R"("notch")") << true;
        QTest::newRow("collapsed height unchanged")
            << QByteArray("collapsedHeight") << QVariant::fromValue(CollapsedHeight::standard)
            << QVariant::fromValue(CollapsedHeight::standard) << QByteArray(R"("standard")") << false;
        QTest::newRow("progress off") << QByteArray("showCollapsedProgress") << QVariant(false) << QVariant(false)
                                      << QByteArray("false") << true;
        QTest::newRow("progress unchanged")
            << QByteArray("showCollapsedProgress") << QVariant(true) << QVariant(true) << QByteArray("true") << false;
        QTest::newRow("screen cursor") << QByteArray("screen") << QVariant::fromValue(NotchScreen::cursor)
                                       << QVariant::fromValue(NotchScreen::cursor) << QByteArray(R"("cursor")") << true;
        QTest::newRow("screen unchanged") << QByteArray("screen") << QVariant::fromValue(NotchScreen::builtIn)
                                          << QVariant::fromValue(NotchScreen::builtIn) << QByteArray(R"("builtIn")") << false;
    }
    void assignment()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QVariant, inMemory);
        QFETCH(QByteArray, stored);
        QFETCH(bool, notifies);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        Defaults defaults(path);
        NotchSettings settings(defaults);
        // Finds the property by name, so the spy can listen to whatever notify signal it declares.
        const QMetaProperty meta = settings.metaObject()->property(settings.metaObject()->indexOfProperty(property));
        QVERIFY(meta.isValid());
        QSignalSpy changed(&settings, meta.notifySignal());

        QVERIFY(settings.setProperty(property, value));

        QCOMPARE(settings.property(property), inMemory);
        // The spy must have heard the signal when the row says it notifies, and nothing otherwise.
        QCOMPARE(changed.isEmpty(), !notifies);
        // Each property lives under "notch." plus its name, for example notch.expandedWidth.
        const QString key = "notch." + QString::fromLatin1(property);
        if (stored.isEmpty()) {
            QVERIFY2(!QFile::exists(path), "an ignored assignment wrote the defaults");
        } else {
            const QJsonObject file = fileObject(path);
            // The assignment writes its own key and no other, not even the untouched defaults.
            QCOMPARE(file.keys(), QStringList{key});
            // The stored fragment is wrapped as a member of an object, so that a bare value like
            // 560 or "notch" can be parsed and compared.
            QCOMPARE(file.value(key), jsonObject("{\"v\": " + stored + "}").value("v"));
            // What was written is what the next launch loads.
            Defaults reread(path);
            QCOMPARE(NotchSettings(reread).property(property), inMemory);
        }
    }

    // The file holds 800 while memory holds the clamped 600; only the next width assignment
    // replaces that stored 800.
    void clampedLoadIsWrittenByTheNextAssignmentOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        writeFile(path, R"({"notch.expandedWidth": 800})");
        Defaults defaults(path);
        NotchSettings settings(defaults);
        QCOMPARE(settings.expandedWidth(), 600.0);
        // Writing the radius saves its own key and leaves the stored 800 in place.
        settings.setProximityRadius(40);
        QCOMPARE(fileObject(path).value("notch.expandedWidth").toDouble(), 800.0);

        // Listeners hear of the clamped width once, never of the value past the bound.
        QList<double> heard;
        // The lambda reads the width when the signal fires, so it records what listeners would
        // see.
        connect(&settings, &NotchSettings::expandedWidthChanged, this, [&] { heard.append(settings.expandedWidth()); });
        // 300 clamps to 440, which is both written and announced, once.
        settings.setExpandedWidth(300);
        QCOMPARE(settings.expandedWidth(), 440.0);
        QCOMPARE(fileObject(path).value("notch.expandedWidth").toDouble(), 440.0);
        QCOMPARE(heard, QList<double>{440.0});
    }
};

int main(int argc, char **argv)
{
    // Nothing here may reach the user's own settings.
    const tavrenhold::test::PrivateHome home;
    // Exported before the application and tests exist; home, declared first, outlives them.
    home.exportFolders();
    QGuiApplication app(argc, argv);
    NotchSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notchsettings.moc"
