// labels: unit
// Naming the application in front from its window's GTK application ID or WM_CLASS, through the
// desktop entries of a private data folder.
#include "platform/x11/X11FrontmostApplication.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrenhold::platform;

// Checks how X11FrontmostApplication::match turns a window's GTK application ID, instance and
// class into a bundle identifier and a display name, using desktop entries written into a
// temporary folder.
class FrontmostTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;

    // Writes a desktop entry under applications/ in the temporary folder, creating any sub-folder
    // in the relative path first; each file gets the [Desktop Entry] group with Type and Exec, and
    // body adds its keys after them. A failed open is recorded as a failure and returns from this
    // helper only.
    void entry(const QString &relative, const QByteArray &body)
    {
        const QString path = m_data.filePath(QStringLiteral("applications/") + relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=/bin/true\n" + body);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any row runs, so the data folders searched hold only the entries written
        // here; the "none" folder is never created, which leaves out the system's entries.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        qputenv("XDG_DATA_DIRS", m_data.filePath(QStringLiteral("none")).toUtf8());
        entry(QStringLiteral("org.keepassxc.KeePassXC.desktop"), "Name=KeePassXC\nStartupWMClass=keepassxc\n");
        entry(QStringLiteral("org.gnome.TextEditor.desktop"), "Name=Text Editor\n");
        entry(QStringLiteral("firefox-esr.desktop"), "Name=Firefox ESR\n");
        // An entry in a sub-folder: its file ID joins the folder and the name with a dash, as the
        // row below expects ("vendor-bitwarden").
        entry(QStringLiteral("vendor/bitwarden.desktop"), "Name=Bitwarden\nStartupWMClass=Bitwarden\n");
        // This StartupWMClass sits in an action group, not in [Desktop Entry]; the "actions' keys
        // ignored" row expects the firefox-esr entry instead, found through its file ID.
        entry(QStringLiteral("mislabelled.desktop"), "Name=Other\n[Desktop Action x]\nStartupWMClass=Firefox-esr\n");
    }

    // The first three columns are the window's inputs; bundle and name are the expected result.
    void match_data()
    {
        QTest::addColumn<QString>("gtkID");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("name");
        QTest::newRow("GTK application ID") << "org.gnome.TextEditor"
                                            << "gnome-text-editor"
                                            << "Gnome-text-editor"
                                            << "org.gnome.TextEditor"
                                            << "Text Editor";
        // The class "KeePassXC" finds StartupWMClass=keepassxc although the case differs.
        QTest::newRow("StartupWMClass, any case") << ""
                                                  << "keepassxc"
                                                  << "KeePassXC"
                                                  << "org.keepassxc.KeePassXC"
                                                  << "KeePassXC";
        QTest::newRow("entry in a sub-folder") << ""
                                               << "bitwarden"
                                               << "bitwarden"
                                               << "vendor-bitwarden"
                                               << "Bitwarden";
        QTest::newRow("file ID, any case; actions' keys ignored") << ""
                                                                  << "Navigator"
                                                                  << "Firefox-esr"
                                                                  << "firefox-esr"
                                                                  << "Firefox ESR";
        // A GTK ID with no matching entry does not stop the lookup: the class still finds the
        // KeePassXC entry.
        QTest::newRow("unknown GTK ID falls back to the class") << "org.example.Gone"
                                                                << "keepassxc"
                                                                << "KeePassXC"
                                                                << "org.keepassxc.KeePassXC"
                                                                << "KeePassXC";
        // With no entry at all, both the identifier and the name come out as the class string
        // unchanged.
        QTest::newRow("no entry: the class stands in") << ""
                                                       << "xterm"
                                                       << "XTerm"
                                                       << "XTerm"
                                                       << "XTerm";
    }
    void match()
    {
        QFETCH(QString, gtkID);
        QFETCH(QString, instance);
        QFETCH(QString, wmClass);
        QFETCH(QString, bundle);
        QFETCH(QString, name);
        const RunningApplication app = x11::X11FrontmostApplication::match(gtkID, instance, wmClass);
        QCOMPARE(app.bundleIdentifier, bundle);
        QCOMPARE(app.localizedName, name);
    }
};

QTEST_GUILESS_MAIN(FrontmostTest)
#include "tst_frontmost.moc"
