// labels: unit
#include "FileKinds.h"

#include "peers/PrivateHome.h"
#include "platform/InstallLayout.h"
#include "platform/LoginService.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace tavrenhold::platform;
using namespace std::chrono_literals;

// Registers LoginStatus with Qt's meta-type system, which QTest::addColumn<LoginStatus> and QFETCH
// in status_data/status need.
Q_DECLARE_METATYPE(tavrenhold::platform::LoginStatus)

namespace {
// Makes the parent folders, writes the bytes, and can add owner execute bits. A failing QVERIFY
// here returns only from this helper; the failure is still recorded and the calling test keeps
// running.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (executable)
        QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser));
}

// An installed prefix under `root`: bin/tavrenhold and share/tavrenhold/.
QString makePrefix(const QString &root, const QString &name)
{
    // The name is joined as is, so blanks, quotes, tabs or line breaks in it reach the file system
    // unchanged.
    const QString prefix = root + u'/' + name;
    writeFile(prefix + "/bin/tavrenhold", "#!/bin/sh\n", true);
    // share/tavrenhold is made as a folder; installLayout_data shows a plain file or a bare share/
    // there does not count as installed.
    QDir().mkpath(prefix + "/share/tavrenhold");
    return prefix;
}

// The keys of the entry's [Desktop Entry] group, as written.
QMap<QString, QString> entryKeys(const QString &path)
{
    // An unreadable file or a first non-empty line other than the group header gives an empty map.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> keys;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.value(0) != QLatin1String("[Desktop Entry]"))
        return {};
    // Each later line splits at its first '=': "Exec=a=b" gives key Exec and value "a=b". A header
    // such as "[Desktop Action x]" becomes a key with an empty value, and a repeated key keeps its
    // last value.
    for (const QString &line : lines.mid(1))
        keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    return keys;
}
} // namespace

// The slot's name matches the method name given to setUrlHandler, so opened URLs are recorded here
// instead of launched.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class LoginServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function. Replacing m_config deletes the previous temporary folder.
    void init()
    {
        // A fresh configuration folder per test: the autostart folder lies inside it.
        m_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->filePath("config")));
        // Fails unless entryPath follows the variable set just above, so no test writes outside
        // the temporary folder.
        QVERIFY(XdgAutostartService::entryPath().startsWith(m_config->path()));
    }

    void installLayout_data()
    {
        // For example, "bin/tavrenhold share/tavrenhold/" writes bin/tavrenhold with the content
        // "x" and makes share/tavrenhold as a folder.
        QTest::addColumn<QString>("setup"); // files made under the prefix; a trailing / makes a folder
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed") << "bin/tavrenhold share/tavrenhold/" << true;
        QTest::newRow("no share folder") << "bin/tavrenhold share/" << false;
        QTest::newRow("share entry is a file") << "bin/tavrenhold share/tavrenhold" << false;
        // A CMakeCache.txt in the prefix marks a build tree, which is not installed even with the
        // full layout present.
        QTest::newRow("build tree") << "bin/tavrenhold share/tavrenhold/ CMakeCache.txt" << false;
    }
    void installLayout()
    {
        QFETCH(QString, setup);
        QFETCH(bool, installed);
        QTemporaryDir root;
        const QString prefix = root.filePath("opt/tavrenhold");
        for (const QString &item : setup.split(u' ')) {
            if (item.endsWith(u'/'))
                QVERIFY(QDir().mkpath(prefix + u'/' + item));
            else
                writeFile(prefix + u'/' + item, "x");
        }
        // From opt/tavrenhold/bin/tavrenhold the prefix is two levels up, opt/tavrenhold. The
        // derived paths below are expected to be the same whether or not the layout counts as
        // installed.
        const InstallLayout layout(prefix + "/bin/tavrenhold");
        QCOMPARE(layout.isInstalled(), installed);
        QCOMPARE(layout.prefix(), prefix);
        QCOMPARE(layout.binary(), prefix + "/bin/tavrenhold");
        QCOMPARE(layout.libexecDir(), prefix + "/libexec/tavrenhold");
        QCOMPARE(layout.shareDir(), prefix + "/share/tavrenhold");
    }

    void noLayoutIsNotInstalled()
    {
        QVERIFY(!InstallLayout(QString()).isInstalled());
        // A binary at the file system's root has no prefix above bin, so it counts as not
        // installed.
        QVERIFY(!InstallLayout("/tavrenhold").isInstalled());
        // This test runs from the build tree, which is no installed prefix.
        QVERIFY(!InstallLayout::current().isInstalled());
    }

    void registerRoundTrip_data()
    {
        QTest::addColumn<QString>("prefixName");
        QTest::newRow("plain") << "usr";
        QTest::newRow("blanks") << "my apps/Tavrenhold 1";
        // The rows use names that need quoting or escaping in an Exec value: blanks, quotes, $,
        // backticks, backslashes and % field codes.
        QTest::newRow("shell characters") << R"(a "quoted" $HOME `x`)";
        QTest::newRow("backslash and percent") << R"(back\slash 100% %U)";
        QTest::newRow("non-ASCII") << "Präfix ✓";
    }
    void registerRoundTrip()
    {
        QFETCH(QString, prefixName);
        QTemporaryDir root;
        const QString prefix = makePrefix(root.path(), prefixName);
        XdgAutostartService service{InstallLayout(prefix + "/bin/tavrenhold")};
        QVERIFY(service.runsFromInstalledPrefix());
        QCOMPARE(service.status(), LoginStatus::notRegistered);

        // A fresh config folder with no entry reads as notRegistered, and after registering,
        // entryKeys must read the written entry back.
        QVERIFY(service.registerApp().ok());

        const QString path = m_config->filePath("config/autostart/app.tavrenhold.desktop");
        QCOMPARE(XdgAutostartService::entryPath(), path);
        const auto keys = entryKeys(path);
        QCOMPARE(keys.value("Type"), QString("Application"));
        QCOMPARE(keys.value("Name"), QString("Tavrenhold"));
        // Parsing the written Exec value back must give the exact binary path; this shows the
        // quoting of odd prefix names survives a round trip.
        QCOMPARE(XdgAutostartService::programOfExec(keys.value("Exec")), std::optional(prefix + "/bin/tavrenhold"));
        QCOMPARE(service.status(), LoginStatus::enabled);
        // Registering again rewrites the same entry.
        QVERIFY(service.registerApp().ok());
        // Registering twice leaves exactly one file in the autostart folder.
        QCOMPARE(QDir(m_config->filePath("config/autostart")).entryList(QDir::Files), QStringList{"app.tavrenhold.desktop"});

        QVERIFY(service.unregisterApp().ok());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(service.status(), LoginStatus::notRegistered);
        // Unregistering when no entry exists still succeeds.
        QVERIFY(service.unregisterApp().ok());
    }

    // The desktop's own validator accepts the entry, also for a path that needs quoting.
    void entryIsValid()
    {
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        // findExecutable searches PATH. Without the validator the test is skipped, not failed.
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (scripts/bootstrap installs desktop-file-utils)");
        QTemporaryDir root;
        const QString prefix = makePrefix(root.path(), R"(odd "dir" $x 50%)");
        XdgAutostartService service{InstallLayout(prefix + "/bin/tavrenhold")};
        QVERIFY(service.registerApp().ok());
        QProcess validate;
        validate.start(validator, {XdgAutostartService::entryPath()});
        QVERIFY(validate.waitForFinished(10000));
        const QByteArray output = validate.readAllStandardOutput() + validate.readAllStandardError();
        // Both streams are searched for "error". The combined output becomes the failure message.
        QVERIFY2(validate.exitCode() == 0 && !output.contains("error"), output.constData());
    }

    void refusedRegistrations_data()
    {
        QTest::addColumn<QString>("prefixName");
        QTest::addColumn<bool>("buildTree");
        QTest::addColumn<int>("error");
        // The error is carried as an int because LoginError is not declared as a meta-type here.
        QTest::newRow("build tree") << "build" << true << int(LoginError::notInstalled);
        QTest::newRow("line break in the path") << "two\nlines" << false << int(LoginError::unsafePath);
        QTest::newRow("tab in the path") << "tab\there" << false << int(LoginError::unsafePath);
    }
    void refusedRegistrations()
    {
        QFETCH(QString, prefixName);
        QFETCH(bool, buildTree);
        QFETCH(int, error);
        QTemporaryDir root;
        const QString prefix = makePrefix(root.path(), prefixName);
        // The same CMakeCache.txt marker as in the "build tree" row of installLayout_data.
        if (buildTree)
            writeFile(prefix + "/CMakeCache.txt", "");
        XdgAutostartService service{InstallLayout(prefix + "/bin/tavrenhold")};

        const auto result = service.registerApp();
        QVERIFY(!result.ok());
        QCOMPARE(int(result.error()), error);
        // A refused registration writes no entry at all.
        QVERIFY(!QFile::exists(XdgAutostartService::entryPath()));
        QCOMPARE(service.status(), LoginStatus::notRegistered);
    }

    // Entries found in the autostart folder, whoever wrote them. %BIN% stands for an existing program.
    void status_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<LoginStatus>("status");
        QTest::newRow("enabled") << QByteArray("[Desktop Entry]\nType=Application\nExec=%BIN%\n") << LoginStatus::enabled;
        QTest::newRow("with arguments") << QByteArray("[Desktop Entry]\nExec=%BIN% --quiet %U\n") << LoginStatus::enabled;
        // An entry switched off by Hidden=true or by the GNOME key is reported as
        // requiresApproval, not as enabled.
        QTest::newRow("switched off: Hidden")
            << QByteArray("[Desktop Entry]\nExec=%BIN%\nHidden=true\n") << LoginStatus::requiresApproval;
        QTest::newRow("switched off: GNOME")
            << QByteArray("[Desktop Entry]\nExec=%BIN%\nX-GNOME-Autostart-enabled=false\n") << LoginStatus::requiresApproval;
        // Only keys in the [Desktop Entry] group count.
        QTest::newRow("Hidden in another group does not count")
            << QByteArray("[Desktop Entry]\nExec=%BIN%\n[Desktop Action x]\nHidden=true\n") << LoginStatus::enabled;
        QTest::newRow("program gone") << QByteArray("[Desktop Entry]\nExec=/nonexistent/bin/tavrenhold\n")
                                      << LoginStatus::notFound;
        QTest::newRow("relative program") << QByteArray("[Desktop Entry]\nExec=tavrenhold\n") << LoginStatus::notFound;
        QTest::newRow("unclosed quote") << QByteArray("[Desktop Entry]\nExec=\"%BIN%\n") << LoginStatus::notFound;
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\n") << LoginStatus::notFound;
        // The explicit length of 9 keeps the leading zero bytes. Without it the constructor would
        // stop at the first zero byte and give an empty array.
        QTest::newRow("not a desktop entry") << QByteArray("\x00\x01garbage", 9) << LoginStatus::notFound;
    }
    void status()
    {
        QFETCH(QByteArray, content);
        QFETCH(LoginStatus, status);
        QTemporaryDir root;
        const QString program = makePrefix(root.path(), "usr") + "/bin/tavrenhold";
        // The copy gets %BIN% replaced by the UTF-8 path of a binary that exists.
        writeFile(XdgAutostartService::entryPath(), QByteArray(content).replace("%BIN%", program.toUtf8()));
        XdgAutostartService service{InstallLayout(program)};
        QCOMPARE(service.status(), status);
        // Whatever is there, unregistering removes it.
        QVERIFY(service.unregisterApp().ok());
        QCOMPARE(service.status(), LoginStatus::notRegistered);
    }

    // Something other than a regular file in the entry's place reads as no usable entry at once,
    // and unregistering removes it.
    void statusOfAnEntryThatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to /dev/zero") << "link to /dev/zero";
        QTest::newRow("folder") << "folder";
    }
    void statusOfAnEntryThatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        const QString program = makePrefix(root.path(), "usr") + "/bin/tavrenhold";
        // The autostart folder has to exist before the special file can be made inside it.
        QVERIFY(QDir().mkpath(XdgAutostartService::autostartDir()));
        const QString path = XdgAutostartService::entryPath();
        QVERIFY(tavrenhold::test::makeFileKind(path, kind));
        XdgAutostartService service{InstallLayout(program)};
        // Starts as enabled so that status() must actually assign notFound for the comparison to
        // pass.
        LoginStatus status = LoginStatus::enabled;
        // The call is bounded by 20 s. Opening a fifo for reading blocks until a writer appears,
        // so the fifo row would otherwise hang.
        QVERIFY(tavrenhold::test::returnsWithin([&] { status = service.status(); }, 20s,
                                                kind == QLatin1String("fifo") ? path : QString()));
        QCOMPARE(status, LoginStatus::notFound);
        // Removal is checked only for the fifo and the link, not the folder.
        if (kind != QLatin1String("folder")) {
            QVERIFY(service.unregisterApp().ok());
            QCOMPARE(service.status(), LoginStatus::notRegistered);
        }
    }

    void openSettingsShowsTheAutostartFolder()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        // No installed layout is needed to open the settings.
        XdgAutostartService service{InstallLayout(QString())};
        service.openSettings();
        // The handler is removed before the checks, so a failing compare does not leave it in
        // place for later tests.
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(XdgAutostartService::autostartDir())});
        // Opening the settings leaves the autostart folder existing but writes no entry.
        QVERIFY(QFileInfo(XdgAutostartService::autostartDir()).isDir());
        QVERIFY(!QFile::exists(XdgAutostartService::entryPath()));
    }

private:
    std::unique_ptr<QTemporaryDir> m_config;
};

int main(int argc, char **argv)
{
    // Nothing here may reach the user's own configuration or autostart folder.
    const tavrenhold::test::PrivateHome home;
    // Runs before QGuiApplication is built, so the application starts with the exported folders
    // already in place.
    home.exportFolders();
    // QDesktopServices, used in openSettingsShowsTheAutostartFolder, belongs to Qt GUI, so a
    // QGuiApplication is created rather than a core application.
    QGuiApplication app(argc, argv);
    LoginServiceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_loginservice.moc"
