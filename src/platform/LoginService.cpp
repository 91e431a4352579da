/*
 * Registers the installed application to start at login by writing an XDG autostart desktop entry,
 * and reports or removes that registration. registerApp quotes the binary path with execValue and
 * writes the file; status reads it back with readEntry and programOfExec and checks that the
 * program still exists. unregisterApp deletes the file, and standard() hands out one shared
 * service built from the current install layout.
 */
#include "LoginService.h"

#include "BoundedFile.h"
#include "WholeFile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace tavrenhold::platform {

namespace {
// File name of the entry inside the autostart folder; entryPath joins the two.
constexpr auto kEntryName = "app.tavrenhold.desktop";

// Finds characters below 0x20 and DEL; a path holding a newline, for one, would split the Exec
// line of the written entry.
bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// A desktop entry string value: \s \n \t \r \\ stand for their characters.
QString unescapeString(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash as the last character is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out.append(u' '); break;
        case 'n': out.append(u'\n'); break;
        case 't': out.append(u'\t'); break;
        case 'r': out.append(u'\r'); break;
        // Any other escaped character, a backslash included, is kept without the escaping
        // backslash.
        default: out.append(next); break;
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group; nothing when the file has no such group.
std::optional<QHash<QString, QString>> readEntry(const QString &path)
{
    // The user (or another program) may put anything at this path: only a regular file of a
    // sensible size is read.
    const BoundedFile content = readBoundedRegularFile(path, maxDesktopEntryBytes);
    if (!content)
        return std::nullopt;
    QHash<QString, QString> keys;
    bool inEntry = false;
    bool sawEntry = false;
    for (const QByteArray &rawLine : content.value().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            sawEntry = sawEntry || inEntry;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines outside the group and lines with no key are skipped; values stay escaped here, and
        // programOfExec undoes the escapes of Exec.
        if (!inEntry || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first occurrence of a key wins.
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    if (!sawEntry)
        return std::nullopt;
    return keys;
}
} // namespace

LoginService &LoginService::standard()
{
    // Built once, on the first call, from the layout current at that moment.
    static XdgAutostartService service(InstallLayout::current());
    return service;
}

XdgAutostartService::XdgAutostartService(InstallLayout layout) : m_layout(std::move(layout)) {}

bool XdgAutostartService::runsFromInstalledPrefix() const { return m_layout.isInstalled(); }

QString XdgAutostartService::autostartDir()
{
    // The folder need not exist yet; registerApp and openSettings create it before using it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgAutostartService::entryPath() { return autostartDir() + u'/' + QLatin1String(kEntryName); }

std::optional<QString> XdgAutostartService::execValue(const QString &program)
{
    // An empty path or one with control characters gives nothing, which registerApp reports as
    // unsafePath.
    if (program.isEmpty() || hasControlCharacters(program))
        return std::nullopt;
    // Quoting rule of the Exec key: the argument in double quotes, with " ` $ \ escaped by a backslash;
    // a literal % doubled. Then the string rule escapes every backslash once more.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted.append(u'\\');
        if (c == u'%')
            quoted.append(u'%');
        quoted.append(c);
    }
    quoted.append(u'"');
    // For example /opt/a b$c becomes "/opt/a b\$c" by the Exec rule, then "/opt/a b\\$c" once
    // every backslash is doubled; a % in the path becomes %%.
    return quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
}

std::optional<QString> XdgAutostartService::programOfExec(const QString &exec)
{
    // Undoes the string escapes first, which reverses the last step of execValue, and then the
    // Exec quoting below.
    const QString value = unescapeString(exec);
    QString program;
    qsizetype i = 0;
    if (value.startsWith(u'"')) {
        for (i = 1; i < value.size(); ++i) {
            const QChar c = value.at(i);
            if (c == u'"')
                break;
            // Inside quotes a backslash takes the next character literally.
            if (c == u'\\' && i + 1 < value.size())
                program.append(value.at(++i));
            else
                program.append(c);
        }
        // The loop ran off the end without meeting a closing '"'.
        if (i >= value.size())
            return std::nullopt; // no closing quote
    } else {
        // Unquoted, the program runs up to the first space, or to the end when there is none.
        const qsizetype end = value.indexOf(u' ');
        program = end < 0 ? value : value.left(end);
    }
    // Collapses the doubled % that execValue writes, for quoted and unquoted values alike.
    program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    if (program.isEmpty())
        return std::nullopt;
    return program;
}

LoginStatus XdgAutostartService::status() const
{
    const QString path = entryPath();
    // No file at all means notRegistered. A file that is no readable entry, or whose Exec names no
    // absolute executable regular file, is notFound; a hidden or disabled entry is
    // requiresApproval.
    if (!QFileInfo::exists(path))
        return LoginStatus::notRegistered;
    const auto entry = readEntry(path);
    if (!entry)
        return LoginStatus::notFound;
    if (entry->value(QStringLiteral("Hidden")) == QLatin1String("true")
        || entry->value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return LoginStatus::requiresApproval;
    const auto program = programOfExec(entry->value(QStringLiteral("Exec")));
    if (!program)
        return LoginStatus::notFound;
    const QFileInfo info(*program);
    // Only an absolute path to an executable regular file counts as enabled, so a binary moved or
    // deleted since registration reads as notFound.
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return LoginStatus::notFound;
    return LoginStatus::enabled;
}

Status<LoginError> XdgAutostartService::registerApp()
{
    // A layout that is not installed gives notInstalled before anything is written.
    if (!m_layout.isInstalled())
        return Status<LoginError>::failure(LoginError::notInstalled);
    const auto exec = execValue(m_layout.binary());
    if (!exec)
        return Status<LoginError>::failure(LoginError::unsafePath);
    if (!QDir().mkpath(autostartDir()))
        return Status<LoginError>::failure(LoginError::writeFailed);
    // The entry sets X-GNOME-Autostart-enabled=true and no Hidden key, so status reads it as
    // enabled as long as the binary passes its checks.
    const QString content = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Tavrenhold\n"
                                           "Exec=%1\n"
                                           "Terminal=false\n"
                                           "X-GNOME-Autostart-enabled=true\n")
                                .arg(*exec);
    if (!writeWholeFile(entryPath(), content.toUtf8(), false))
        return Status<LoginError>::failure(LoginError::writeFailed);
    return Ok{};
}

Status<LoginError> XdgAutostartService::unregisterApp()
{
    const QString path = entryPath();
    // exists() is false for a dangling symlink, so isSymLink is checked as well and the link
    // itself is removed; with neither, there is nothing to unregister.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return Ok{};
    if (!QFile::remove(path))
        return Status<LoginError>::failure(LoginError::removeFailed);
    return Ok{};
}

void XdgAutostartService::openSettings()
{
    const QString dir = autostartDir();
    // The folder is created first so there is something to open; if creation fails nothing is
    // opened.
    if (!QDir().mkpath(dir))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}

} // namespace tavrenhold::platform
