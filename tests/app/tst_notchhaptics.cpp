// labels: unit
#include "app/NotchHaptics.h"
#include "peers/PrivateHome.h"
#include "platform/Defaults.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrenhold;
using platform::Defaults;

class NotchHapticsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only JSON false and 0 turn haptics off, while true and 1 keep them on; anything that is no
    // boolean, such as 2, the text "false", a list or null, falls back to on, as does an absent
    // key.
    void isEnabled_data()
    {
        QTest::addColumn<QByteArray>("stored"); // JSON under "notch.haptics"; empty: absent
        QTest::addColumn<bool>("enabled");
        QTest::newRow("absent") << QByteArray() << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("number 0") << QByteArray("0") << false;
        QTest::newRow("number 1") << QByteArray("1") << true;
        QTest::newRow("number 2 is no boolean") << QByteArray("2") << true;
        QTest::newRow("text false is no boolean") << QByteArray("\"false\"") << true;
        QTest::newRow("list is no boolean") << QByteArray("[false]") << true;
        QTest::newRow("null is no boolean") << QByteArray("null") << true;
    }
    void isEnabled()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, enabled);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        if (!stored.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Wraps the row's value as the only member, for example {"notch.haptics": 0}.
            f.write("{\"notch.haptics\": " + stored + "}");
        }
        const Defaults defaults(path);
        QCOMPARE(NotchHaptics::isEnabled(defaults), enabled);
    }

    // The switch in the standard defaults is read on every call, as the settings window changes it.
    void followsTheStandardDefaults()
    {
        Defaults &standard = Defaults::standard();
        // PrivateHome exported XDG_CONFIG_HOME, so the standard store written below stays inside
        // the temporary folder.
        QVERIFY(standard.filePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        // Nothing is stored yet, so the default is on.
        QVERIFY(NotchHaptics::isEnabled());
        standard.set("notch.haptics", false);
        QVERIFY(!NotchHaptics::isEnabled());
        // perform is called once while off and once while on; the test asks only that both calls
        // return.
        NotchHaptics::perform(NotchHaptics::Pattern::alignment);
        standard.set("notch.haptics", true);
        QVERIFY(NotchHaptics::isEnabled());
        NotchHaptics::perform(NotchHaptics::Pattern::generic);
    }
};

int main(int argc, char **argv)
{
    // The standard defaults live in this temporary folder, never in the user's own.
    const tavrenhold::test::PrivateHome home;
    // Exported before the application exists, and home, declared first, outlives the tests.
    home.exportFolders();
    QGuiApplication app(argc, argv);
    NotchHapticsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notchhaptics.moc"
